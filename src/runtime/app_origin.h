#pragma once
// Where the page is served from: the window host serves its custom scheme there, and the
// servers accept requests from that origin as the application's own.
namespace qv::runtime {

// The custom scheme of the page ("qv://localhost/index.html") and its origin.
inline constexpr const char* kAppScheme = "qv";
inline constexpr const char* kAppOrigin = "qv://localhost";

}  // namespace qv::runtime
