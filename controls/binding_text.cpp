#include "binding_text.h"

#include <SDL.h>

#include <vector>

namespace vtr {
namespace {

// Zero counts as positive, so an axis with sign 0 would read "leftx+".
const char* sign(int s) { return s < 0 ? "-" : "+"; }

std::string joined(const std::vector<std::string>& parts) {
  // Example: {"Q", "Mouse 1"} gives "Q / Mouse 1", and an empty list gives "Unbound" rather than
  // an empty string.
  if (parts.empty()) return "Unbound";
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += " / " + parts[i];
  return out;
}

std::vector<std::string> pad_parts(const vtr_controls::Binding& b) {
  std::vector<std::string> parts;
  // A negative index means the field is unbound; a null name from SDL falls back to "Button N".
  if (b.pad_button >= 0) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b.pad_button));
    parts.push_back(name ? name : "Button " + std::to_string(b.pad_button));
  }
  if (b.pad_axis >= 0) {
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(b.pad_axis));
    // The sign is appended straight after the name with no space, e.g. axis 4 with sign -1 gives
    // "lefttrigger-".
    parts.push_back((name ? std::string(name) : "Axis " + std::to_string(b.pad_axis)) + sign(b.pad_sign));
  }
  return parts;
}

std::vector<std::string> raw_parts(const vtr_controls::Binding& b) {
  std::vector<std::string> parts;
  if (b.joy_button >= 0) parts.push_back("Button " + std::to_string(b.joy_button));
  if (b.joy_axis >= 0) parts.push_back("Axis " + std::to_string(b.joy_axis) + sign(b.joy_sign));
  // A hat is shown as its index and value, so hat 0 with value 4 reads "Hat 0:4".
  if (b.joy_hat >= 0) parts.push_back("Hat " + std::to_string(b.joy_hat) + ":" + std::to_string(b.joy_hat_value));
  return parts;
}

}  // namespace

std::string keyboard_text(const vtr_controls::Binding& binding) {
  std::vector<std::string> parts;
  // Here 0, not -1, means no key, and an empty SDL name also falls back, so key 511 reads "Key
  // 511".
  if (binding.key > 0) {
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(binding.key));
    parts.push_back(name && *name ? name : "Key " + std::to_string(binding.key));
  }
  if (binding.mouse > 0) parts.push_back("Mouse " + std::to_string(binding.mouse));
  return joined(parts);
}

std::string controller_text(const vtr_controls::Binding& binding, ControllerFields fields) {
  switch (fields) {
    case ControllerFields::game_controller: return joined(pad_parts(binding));
    case ControllerFields::raw_joystick: return joined(raw_parts(binding));
    // The either case leaves the switch so it can fall back between the two sets of fields below.
    case ControllerFields::either: break;
  }
  std::vector<std::string> parts = pad_parts(binding);
  // Raw fields are shown only when no game-controller field is bound, so a binding with both shows
  // only the pad part.
  return joined(parts.empty() ? raw_parts(binding) : parts);
}

std::string stick_text(const vtr_controls::StickAxis& stick, ControllerFields fields) {
  std::string out = "Unbound";
  // When both are allowed, the game-controller axis wins; with neither bound, the flip suffix
  // still goes onto "Unbound".
  const bool pad = stick.axis >= 0 && fields != ControllerFields::raw_joystick;
  const bool raw = stick.joy_axis >= 0 && fields != ControllerFields::game_controller;
  if (pad) {
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(stick.axis));
    out = name ? name : "Axis " + std::to_string(stick.axis);
  } else if (raw) {
    out = "Joystick axis " + std::to_string(stick.joy_axis);
  }
  if (stick.invert) out += " (flipped)";
  return out;
}

}  // namespace vtr
