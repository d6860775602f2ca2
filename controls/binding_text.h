// What the editor shows for a binding, from SDL's own names for keys, buttons and axes, so the
// texts match what other SDL programs show for the same device.
#pragma once

#include <string>

#include "bindings.h"

namespace vtr {

// Which of a binding's controller fields describe the current device: an open game controller
// uses only the game-controller fields and an open raw joystick only the raw ones; for a device
// that is not connected the game-controller fields come first and the raw ones stand in when
// those are unbound.
enum class ControllerFields { game_controller, raw_joystick, either };

std::string keyboard_text(const vtr_controls::Binding& binding);
std::string controller_text(const vtr_controls::Binding& binding, ControllerFields fields);
std::string stick_text(const vtr_controls::StickAxis& stick, ControllerFields fields);

}  // namespace vtr
