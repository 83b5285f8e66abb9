#pragma once
// Trust of workspace files, whose shell commands run only once the user trusts the file. A file
// is identified by the SHA-256 digest of its bytes alone, so any edit withdraws trust and an
// identical copy elsewhere shares it. The digests live in the preferences, read anew each call.
#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app::workspace_trust {

// 64 lower-case hexadecimal characters, or "Cannot read workspace file: <system error>".
Result<std::string> hash_file(const std::string& path);
Result<std::string> hash_bytes(std::string_view bytes);

struct TrustCheck {
  std::string hash;
  bool is_trusted = false;
};
// {"hash", "isTrusted"}, in that order.
nlohmann::ordered_json to_json(const TrustCheck& check);

// With `content` (the exact text the caller read from the file and parsed), trust is decided on
// those bytes, so a file changed after it was read can neither borrow nor receive trust; without
// it the file is read now.
Result<TrustCheck> workspace_check_trust_command(const std::string& file_path,
                                                 const std::optional<std::string>& content);
// Appends the digest to the trusted list (once) and answers it; `content` as above.
Result<std::string> workspace_add_trust_command(const std::string& file_path,
                                                const std::optional<std::string>& content);
std::vector<std::string> workspace_list_trusted_command();
// Removes every entry equal to `hash`; writes nothing when none is.
Status workspace_remove_trust_command(const std::string& hash);

}  // namespace qv::app::workspace_trust
