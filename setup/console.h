// Where the setup's own output goes. On a pipe (the graphical setup's worker, scripts, tests)
// progress is the exact line protocol and tool lines pass through unchanged. On a terminal a
// person reads it: each stage is one redrawn line (label, bar, percent), and tool lines are
// printed above the stage being drawn. Which of the two is decided once, from isatty.
#pragma once

#include <string_view>

namespace vtr::console {

void progress(std::string_view label, int percent);  // percent already clamped to -1..100
void line(std::string_view text);                    // one line of output, a line break added
void fragment(std::string_view text);                // output without a line break
void finish();  // ends a stage line still open on a terminal, before the program's last words

}  // namespace vtr::console
