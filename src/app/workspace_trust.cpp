/*
 * Computes SHA-256 digests of workspace files and keeps the list of trusted ones in the
 * preferences. The check and add commands get their digest through digest_of, from the given bytes
 * or from the file, and compare it as text with the stored list. Adding and removing load the
 * preferences document, edit its list in place and save the document whole. A digest failure
 * returns before the preferences are loaded.
 */
#include "app/workspace_trust.h"

#include "base/system_error.h"
#include "fs/posix_file.h"
#include "prefs/prefs.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace qv::app::workspace_trust {
namespace {

Error unreadable(int error_number) { return errorf("Cannot read workspace file: {}", system_error_text(error_number)); }

std::string to_hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // The high half of each byte comes first: 0xaf gives "af".
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& hash) {
  return std::find(list.begin(), list.end(), hash) != list.end();
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

Result<DigestContext> start_sha256() {
  DigestContext digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The null test must come first, since the initialisation needs a context; the smart pointer
  // frees it on the error return.
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return error("Cannot read workspace file: SHA-256 is unavailable");
  }
  return digest;
}

std::string finish_hex(EVP_MD_CTX* digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> value;
  // The buffer fits the largest digest OpenSSL has; the call below sets size to the 32 bytes of
  // SHA-256, hence 64 characters.
  unsigned size = 0;
  EVP_DigestFinal_ex(digest, value.data(), &size);
  return to_hex(value.data(), size);
}

// The digest of the bytes the caller read and parsed when it sends them, else of the file now.
Result<std::string> digest_of(const std::string& file_path, const std::optional<std::string>& content) {
  // Tests presence, not length: empty content is hashed as zero bytes and the file is not read.
  return content ? hash_bytes(*content) : hash_file(file_path);
}

}  // namespace

Result<std::string> hash_file(const std::string& path) {
  auto file = fs::PosixFile::open_regular_for_reading(path);
  if (!file) return errorf("Cannot read workspace file: {}", file.error());
  QV_TRY_ASSIGN(DigestContext digest, start_sha256());
  std::array<unsigned char, 64 * 1024> buffer;
  for (;;) {
    // Reading in pieces keeps memory use the same for any file size; an interrupting signal only
    // repeats the read, and zero marks the end.
    const ssize_t n = ::read(file->fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(errno);
    if (n == 0) break;
    EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<size_t>(n));
  }
  return finish_hex(digest.get());
}

Result<std::string> hash_bytes(std::string_view bytes) {
  QV_TRY_ASSIGN(DigestContext digest, start_sha256());
  EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size());
  return finish_hex(digest.get());
}

nlohmann::ordered_json to_json(const TrustCheck& check) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["hash"] = check.hash;
  out["isTrusted"] = check.is_trusted;
  return out;
}

Result<TrustCheck> workspace_check_trust_command(const std::string& file_path,
                                                 const std::optional<std::string>& content) {
  QV_TRY_ASSIGN(std::string hash, digest_of(file_path, content));
  // Must run before the return below moves hash away.
  const bool trusted = contains(prefs::load().workspace.trusted_qvbatch_hashes, hash);
  return TrustCheck{std::move(hash), trusted};
}

Result<std::string> workspace_add_trust_command(const std::string& file_path,
                                                const std::optional<std::string>& content) {
  QV_TRY_ASSIGN(std::string hash, digest_of(file_path, content));
  prefs::Preferences document = prefs::load();
  // A reference into document, so that push_back changes what save writes.
  std::vector<std::string>& trusted = document.workspace.trusted_qvbatch_hashes;
  // Already trusted: the digest is answered without a save.
  if (contains(trusted, hash)) return hash;
  trusted.push_back(hash);
  QV_TRY_STATUS(prefs::save(document));
  return hash;
}

std::vector<std::string> workspace_list_trusted_command() { return prefs::load().workspace.trusted_qvbatch_hashes; }

Status workspace_remove_trust_command(const std::string& hash) {
  prefs::Preferences document = prefs::load();
  std::vector<std::string>& trusted = document.workspace.trusted_qvbatch_hashes;
  const auto removed = std::erase(trusted, hash);
  if (removed == 0) return success();
  return prefs::save(document);
}

}  // namespace qv::app::workspace_trust
