// What the setup window decides without GTK: which status a run's output earns, what text the
// view can take, and which controls are usable when.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "process.h"

namespace vtr {

// `text` as GTK's text buffer accepts it: valid UTF-8 without NUL. Each byte that does not
// belong to a well-formed character (and each NUL) becomes U+FFFD; valid text is unchanged.
std::string displayable(std::string_view text);

// The status one tick of output earns, if any. A progress stage wins ("<stage>..." while the
// percentage is unknown, "<stage> (<n>%)" otherwise); else the first keyword of the chunk:
// "Downloading", "Validated supported", "recompile", "[100%]".
std::optional<std::string> status_for(std::string_view chunk, const SetupProgress& progress);

// Which controls are usable (the file and folder choosers always are).
struct Sensitivity {
  bool run = false;       // "Install / Rebuild", "Validate dump"
  bool launch = false;    // "Launch installed game"
  bool cancel = false;    // "Cancel setup"
  bool controls = false;  // "Controls..."
  bool open_log = false;  // "Open full log"
  bool inputs = false;    // the four entries and the launch check button
};

Sensitivity sensitivity(bool running, bool installed, bool output_given, bool log_available);

}  // namespace vtr
