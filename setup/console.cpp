/*
 * Writes progress either as protocol lines or, on a terminal, as one redrawn line per stage. The
 * open stage is held in a file-level Drawn record that progress, line, fragment and finish all
 * share.
 */
#include "console.h"

#include <unistd.h>

#include <iostream>
#include <string>

#include "process.h"

namespace vtr::console {
namespace {

bool on_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

// The stage line being drawn on a terminal; empty when none is open.
struct Drawn {
  std::string label;
  int percent = -1;
};
Drawn drawn;

void draw() {
  constexpr int kWidth = 30;
  std::string text = "\r\033[K" + drawn.label;
  if (drawn.percent < 0) {
    text += " ...";
  } else {
    // At 50%, 15 of the 30 columns are filled.
    const int filled = drawn.percent * kWidth / 100;
    text += " [" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " + std::to_string(drawn.percent) +
            "%";
  }
  std::cout << text << std::flush;
}

void close_stage() {
  if (drawn.label.empty()) return;
  std::cout << "\n";
  drawn = {};
}

}  // namespace

void progress(std::string_view label, int percent) {
  if (!on_terminal()) {
    std::cout << progress_line(label, percent) << '\n' << std::flush;
    return;
  }
  // A new label ends the previous stage's line, so earlier stages stay visible above.
  if (!drawn.label.empty() && drawn.label != label) close_stage();
  drawn = {std::string(label), percent};
  draw();
  if (percent == 100) close_stage();
}

void line(std::string_view text) {
  if (on_terminal() && !drawn.label.empty()) {
    std::cout << "\r\033[K" << text << '\n';
    // The tool line replaces the stage line, and the stage is then drawn again beneath it.
    draw();
    return;
  }
  std::cout << text << '\n';
}

void finish() {
  if (on_terminal()) close_stage();
  std::cout.flush();
}

void fragment(std::string_view text) {
  if (on_terminal()) close_stage();
  std::cout << text;
}

}  // namespace vtr::console
