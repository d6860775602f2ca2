// libFuzzer harness: the progress-line protocol. A line the parser accepts carries a percent in
// -1..100 and a label without tabs or line ends within the length limit, and writing that
// progress again gives a line that reads back the same. A line the writer makes from any label
// and percent (the input's first four bytes) always parses, to the clamped percent and, when the
// label could travel as it is, to that label.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "process.h"

namespace {

using namespace vtr;

void check(bool condition) {
  if (!condition) std::abort();
}

bool carried_as_is(std::string_view label) {
  return label.size() <= kMaxStageLabel && label.find_first_of("\t\r\n") == std::string_view::npos;
}

void check_accepted(const SetupProgress& progress) {
  check(progress.percent >= -1 && progress.percent <= 100);
  check(carried_as_is(progress.stage));
  SetupProgress again;
  check(parse_progress(progress_line(progress.stage, progress.percent), again));
  check(again.stage == progress.stage && again.percent == progress.percent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  SetupProgress parsed;
  if (parse_progress(line, parsed)) check_accepted(parsed);

  if (size < 4) return 0;
  std::int32_t percent = 0;
  std::memcpy(&percent, data, sizeof percent);
  const std::string_view label(line.data() + 4, size - 4);
  SetupProgress written;
  check(parse_progress(progress_line(label, percent), written));
  check(written.percent == std::clamp(percent, -1, 100));
  if (carried_as_is(label)) check(written.stage == label);
  check_accepted(written);
  return 0;
}
