// The values a release pins, compiled into each VantorSetup program from its own generated
// file (setup/cmake/write_release_constants.cmake): the supported executable's digest, the
// compiler archive's digest and download base URL, and the smallest number of recompiled
// functions a complete game has.
#pragma once

#include <cstdint>

namespace vtr::release {

extern const char* const kSupportedRpxSha256;  // empty when the build was given none
extern const char* const kZigArchiveSha256;
extern const char* const kZigBaseUrl;          // https, ending in "/"
extern const std::uint64_t kMinFunctionCount;  // a complete game registers more than this

// The CMake setting that supplies kSupportedRpxSha256, named where a build without it refuses.
inline constexpr const char* kSupportedRpxSetting = "VANTOR_SUPPORTED_RPX_SHA256";

}  // namespace vtr::release
