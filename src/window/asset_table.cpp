/*
 * Finds an embedded asset for a request path, unpacks it and determines its MIME type. find_asset
 * turns the path into a series of candidate keys, looks each up by binary search and decompresses
 * the first hit. The type then comes from the key's extension or, failing that, from the unpacked
 * bytes. The table must be sorted by key for the search to work.
 */
#include "window/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qv::window {
namespace {

const AssetEntry* lookup(AssetTable table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  // lower_bound gives the first key not less than the wanted one, which may be a different key or
  // the end, so equality is tested too.
  return it != table.end() && it->key == key ? &*it : nullptr;
}

// A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension, while
// "/app.min.js" gives "js".
std::string_view extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return error("asset decompression failed: out of memory");
  std::string out;
  std::array<uint8_t, 64 * 1024> buffer;
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result;
  // Each pass refills the same 64 KiB buffer and appends just the part written. The decoder
  // advances next_in and available_in itself, so the next pass continues where this one stopped.
  do {
    std::size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is examined, so the error return does not leak the decoder. A
  // truncated stream ends the loop asking for more input and is reported as corrupt.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return error("asset decompression failed: corrupt brotli stream");
  return out;
}

std::string mime_type_for(std::string_view key, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
  }};
  // The comparison is case-sensitive, so "/LOGO.PNG" misses the table and is recognised by its
  // signature bytes instead.
  const std::string_view ext = extension_of(key);
  for (const auto& [known, type] : kByExtension) {
    if (ext == known) return std::string(type);
  }
  if (bytes.starts_with("\x89PNG")) return "image/png";
  const auto first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '<') return "text/html";
  return "application/octet-stream";
}

Result<Asset> find_asset(AssetTable table, std::string_view request_path) {
  std::string path(request_path);
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  const std::string base = "/" + path;
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and finally "/index.html".
  // The last one answers unknown paths with the start page, so the not-found error requires a
  // table without it.
  for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    const AssetEntry* entry = lookup(table, key);
    if (!entry) continue;
    QV_TRY_ASSIGN(std::string bytes, brotli_decompress(entry->compressed, entry->compressed_size));
    // The type follows the key that was found, not the request: "/docs" answered by "/docs.html"
    // is text/html.
    std::string mime = mime_type_for(entry->key, bytes);
    return Asset{std::string(entry->key), std::move(mime), std::move(bytes)};
  }
  return errorf("asset not found: {}", request_path);
}

}  // namespace qv::window
