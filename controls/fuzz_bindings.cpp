// libFuzzer harness: the binding files on any text. Whatever loads must save, and saving what
// that save loads must give the same bytes: load(input) -> save A -> load(A) -> save B, A == B
// (the first save may round the sensitivity, so the input itself need not come back). The first
// line also names a device: a key either has no profile or one file right in input_profiles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings.h"

namespace {

namespace fs = std::filesystem;
using namespace vtr_controls;

void check(bool condition) {
  if (!condition) std::abort();
}

// What the header promises of any loaded configuration, beyond the field ranges that the
// round trip already holds to (a value out of range would not load back).
void check_loaded(const Config& config) {
  check(config.sensitivity >= 0.0001f && config.sensitivity <= 0.1f);
  check(config.controller_guid.empty() || config.controller_guid.size() == 32);
}

void check_round_trip(std::string_view text) {
  const Config loaded = parse(text);
  check_loaded(loaded);
  const std::string first = serialise(loaded);
  const Config reloaded = parse(first);
  check(serialise(reloaded) == first);
}

void check_profile_path(std::string_view key) {
  const fs::path dir = "/installation";
  const fs::path path = profile_path(dir, key);
  if (path.empty()) return;
  check(path.parent_path() == dir / "input_profiles");
  check(path.filename() == std::string(key) + ".ini");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip(text);
  check_profile_path(text.substr(0, text.find('\n')));
  return 0;
}
