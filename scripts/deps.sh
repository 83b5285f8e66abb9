#!/usr/bin/env bash
# Installs every system package that the build, the tests, the benchmarks and the application need,
# then the web user interface's npm packages. Returns at once when everything is present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev
  libfmt-dev nlohmann-json3-dev libboost-dev libtbb-dev
  libre2-dev libpcre2-dev libvectorscan-dev libutf8proc-dev libgmp-dev
  libssl-dev uuid-dev libcurl4-openssl-dev libcpp-httplib-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libmd4c-dev libstb-dev fonts-liberation fonts-noto-color-emoji
  fonts-wqy-microhei fonts-symbola
  # xvfb: the display of the end-to-end tests, and of a --batch launch where none is set.
  xvfb xauth xclip ripgrep ugrep libx11-dev libxtst-dev iproute2
  clang-format clang-tidy
  poppler-utils qpdf python3 pngquant optipng
  librsvg2-bin icoutils icnsutils desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node.js and npm may come from another distribution channel than Debian's; take them from Debian only when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "[deps] installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web user interface, and the outside MCP client that the tool server's tests run.
for project in "$here/ui" "$here/tests/mcp/client"; do
  [[ -f "$project/package-lock.json" ]] || continue
  stamp="$project/node_modules/.qv-lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$project/package-lock.json" "$stamp"; then
    (cd "$project" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$project/package-lock.json" "$stamp"
  fi
done
