// What the harnesses of the pipeline's input files share: the lines of an input as getline
// gives them, and a stop that says which rule broke.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::fuzz {

inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

[[noreturn]] inline void fail(const char* harness, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", harness, why.c_str());
  std::abort();
}

// An error must name the file and a line that exists, and quote that line.
inline void check_line_error(const char* harness, const std::string& error, const std::string& path,
                             const std::vector<std::string>& lines) {
  const std::string prefix = "invalid hint in " + path + " line ";
  if (error.rfind(prefix, 0) != 0) fail(harness, "an error in another form: " + error);
  const std::size_t number = std::stoul(error.substr(prefix.size()));
  if (number == 0 || number > lines.size()) fail(harness, "an error naming no line: " + error);
  if (error != prefix + std::to_string(number) + ": " + lines[number - 1]) {
    fail(harness, "an error quoting another line: " + error);
  }
}

}  // namespace tessel::fuzz
