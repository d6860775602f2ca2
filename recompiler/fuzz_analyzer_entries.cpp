// libFuzzer harness: the analyzer-entries parser on any text. A refused file keeps nothing and
// names the line (and quotes it); an accepted one keeps exactly one hint per hint line, and its
// hints read back the same when printed in the documented form.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_pipeline_inputs.h"
#include "pipeline_inputs.h"

namespace {

constexpr const char* kHarness = "fuzz_analyzer_entries";

// A line counts as a hint line when its first whitespace-separated word is exactly hint and it
// holds no " at " anywhere, so a line in the printed "fn at 0x10" form never counts.
bool is_hint_line(const std::string& line) {
  if (line.rfind(" at ") != std::string::npos) return false;
  std::istringstream words(line);
  std::string first;
  return (words >> first) && first == "hint";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  // The name passed here is the one that check_line_error expects in the error's prefix.
  const tessel::AnalyzerEntries parsed = tessel::parse_analyzer_entries(in, "fuzz.entries");
  const std::vector<std::string> lines = tessel::fuzz::lines_of(text);
  if (!parsed.error.empty()) {
    if (!parsed.entries.empty() || !parsed.hints.empty()) tessel::fuzz::fail(kHarness, "a refused file kept entries");
    tessel::fuzz::check_line_error(kHarness, parsed.error, "fuzz.entries", lines);
    return 0;
  }
  std::size_t hint_lines = 0;
  // Each hint line adds 1 through the bool, and the count must equal the number of parsed hints.
  for (const std::string& line : lines) hint_lines += is_hint_line(line);
  if (parsed.hints.size() != hint_lines) tessel::fuzz::fail(kHarness, "hint lines and hints differ in number");

  // Hints are printed first, then entries, so each kind reads back in its own order.
  std::string printed;
  for (const tessel::analysis::FunctionHint& hint : parsed.hints) {
    char address[16];
    // Lowercase hex without leading zeros: address 0x1234 prints "hint 0x1234", followed by "
    // name=..." only when a name exists and " forced" only when force is set.
    std::snprintf(address, sizeof address, "%x", hint.address);
    printed += std::string("hint 0x") + address + (hint.name.empty() ? "" : " name=" + hint.name) +
               (hint.force ? " forced" : "") + "\n";
  }
  for (const std::uint32_t entry : parsed.entries) {
    char line[32];
    std::snprintf(line, sizeof line, "fn at 0x%x\n", entry);
    printed += line;
  }
  std::istringstream again(printed);
  const tessel::AnalyzerEntries reread = tessel::parse_analyzer_entries(again, "printed.entries");
  // Entries compare as whole vectors, so their order and repeats must survive the round trip;
  // hints are compared only by count here and field by field below.
  if (!reread.error.empty() || reread.entries != parsed.entries || reread.hints.size() != parsed.hints.size()) {
    tessel::fuzz::fail(kHarness, "the entries do not read back: " + reread.error);
  }
  // Indexing reread.hints stays in range because a size mismatch has already stopped the run
  // through fail.
  for (std::size_t i = 0; i < parsed.hints.size(); ++i) {
    const tessel::analysis::FunctionHint& a = parsed.hints[i];
    const tessel::analysis::FunctionHint& b = reread.hints[i];
    if (a.address != b.address || a.name != b.name || a.force != b.force) {
      tessel::fuzz::fail(kHarness, "a hint does not read back");
    }
  }
  return 0;
}
