#pragma once
// A status as tests compare it: "ok", or the error it carries.
#include "base/result.h"

#include <string>

inline std::string outcome(const qv::Status& status) { return status.ok() ? "ok" : status.error(); }
