#pragma once
// Trust of workspace files, whose shell commands run only once the user trusts the file. A file
// is identified by the SHA-256 digest of its bytes alone, so any edit withdraws trust and an
// identical copy elsewhere shares it. The digests live in the preferences, read anew each call.
#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace qv::app::workspace_trust {

// 64 lower-case hexadecimal characters, or "Cannot read workspace file: <system error>".
Result<std::string> hash_file(const std::string& path);

struct TrustCheck {
  std::string hash;
  bool is_trusted = false;
};
// {"hash", "isTrusted"}, in that order.
nlohmann::ordered_json to_json(const TrustCheck& check);

Result<TrustCheck> workspace_check_trust_command(const std::string& file_path);
// Appends the file's digest to the trusted list (once) and answers it.
Result<std::string> workspace_add_trust_command(const std::string& file_path);
std::vector<std::string> workspace_list_trusted_command();
// Removes every entry equal to `hash`; writes nothing when none is.
Status workspace_remove_trust_command(const std::string& hash);

}  // namespace qv::app::workspace_trust
