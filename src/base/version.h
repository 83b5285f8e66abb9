#pragma once
// The product version, the one set by the project() call of the top-level CMakeLists.txt. The
// manifest, the tool server's banner, handshake and OpenAPI document and the About dialog all read
// it from here.

namespace qv {

const char* product_version();

}  // namespace qv
