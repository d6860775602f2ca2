// What the setup's tests share: standard output captured while a step runs, and the file
// helpers of tests/support/test_files.h.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_files.h"

namespace vtr::testing {

// Standard output (progress lines, echoed tool lines, messages) while it lives. Progress comes
// as protocol lines because the test runner's standard output is not a terminal.
class CapturedOutput {
 public:
  CapturedOutput() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(saved_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string text() const { return text_.str(); }

  // The percentages written for `label`, in order.
  std::vector<int> percents(const std::string& label) const {
    std::vector<int> found;
    std::istringstream lines(text_.str());
    const std::string prefix = std::string(kProgressMarker) + label + "\t";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) found.push_back(std::stoi(line.substr(prefix.size())));
    }
    return found;
  }

 private:
  std::stringstream text_;
  std::streambuf* saved_;
};

}  // namespace vtr::testing
