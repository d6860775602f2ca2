// What the setup's unit tests pin: the supported executable is a file holding exactly
// kSupportedRpxBytes.
#pragma once

namespace vtr::release::testing {

inline constexpr const char* kSupportedRpxBytes = "tessel test executable\n";
inline constexpr const char* kSupportedRpxSha256 = "38c614cbd6711bf4ed7d04ccb667671c13c9086e7cb5ea64ed1983fd3dc8e6f0";

}  // namespace vtr::release::testing
