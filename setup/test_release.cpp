// Release constants of the setup's unit tests (see release.h).
#include "test_release.h"
#include "release.h"

namespace vtr::release {
const char* const kSupportedRpxSha256 = testing::kSupportedRpxSha256;
const char* const kZigArchiveSha256 = "0000000000000000000000000000000000000000000000000000000000000000";
const char* const kZigBaseUrl = "https://127.0.0.1:9/";
const std::uint64_t kMinFunctionCount = 96299;
}  // namespace vtr::release
