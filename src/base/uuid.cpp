/*
 * Draws random UUIDs from libuuid and returns them as lower-case text.
 */
#include "base/uuid.h"

#include <uuid/uuid.h>

namespace qv {

std::string random_uuid_v4() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37];
  uuid_unparse_lower(bytes, text);
  return std::string(text, 36);
}

}  // namespace qv
