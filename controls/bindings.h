// The input-binding files: "controls.ini" in the installation directory names the active input
// device, and one profile per device in "input_profiles" beside it holds that device's bindings.
// The binding editor writes them and the installed game reads them, both through these
// functions, so both apply the same rules. No SDL here: numbers follow SDL2's numbering
// (scancodes, mouse buttons, game-controller buttons and axes), but nothing needs SDL to read
// them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vtr_controls {

// One action's inputs; "none" values: key 0, mouse 0, indices -1, hat value 0, signs +1.
struct Binding {
  std::int32_t key = 0;            // SDL scancode, 0..511
  std::int32_t mouse = 0;          // SDL mouse button, 0..8
  std::int32_t pad_button = -1;    // game-controller button, -1..20
  std::int32_t pad_axis = -1;      // game-controller axis, -1..5
  std::int32_t pad_sign = 1;       // -1 or +1: which half of pad_axis
  std::int32_t joy_button = -1;    // raw joystick button, -1..255
  std::int32_t joy_axis = -1;      // raw joystick axis, -1..255
  std::int32_t joy_sign = 1;       // -1 or +1
  std::int32_t joy_hat = -1;       // raw joystick hat, -1..63
  std::int32_t joy_hat_value = 0;  // SDL hat bits (1 up, 2 right, 4 down, 8 left), 0..15
  friend bool operator==(const Binding&, const Binding&) = default;
};

// One analog stick axis.
struct StickAxis {
  std::int32_t axis = -1;  // game-controller axis, -1..5
  bool invert = false;
  std::int32_t joy_axis = -1;  // raw joystick axis, -1..255
  friend bool operator==(const StickAxis&, const StickAxis&) = default;
};

inline constexpr std::size_t kActionCount = 25;
inline constexpr std::size_t kStickCount = 4;

// File key prefixes and editor labels of the actions, in file order.
inline constexpr std::array<std::string_view, kActionCount> ids = {
    "a",         "b",         "x",          "y",      "up",       "down",     "left",     "right", "zl",
    "zr",        "l",         "r",          "plus",   "minus",    "home",     "l3",       "r3",    "move_up",
    "move_down", "move_left", "move_right", "aim_up", "aim_down", "aim_left", "aim_right"};
inline constexpr std::array<std::string_view, kActionCount> names = {"A",
                                                                     "B",
                                                                     "X",
                                                                     "Y",
                                                                     "DPad Up",
                                                                     "DPad Down",
                                                                     "DPad Left",
                                                                     "DPad Right",
                                                                     "ZL",
                                                                     "ZR",
                                                                     "L",
                                                                     "R",
                                                                     "Plus",
                                                                     "Minus",
                                                                     "Home",
                                                                     "Left Stick Click",
                                                                     "Right Stick Click",
                                                                     "Move Up",
                                                                     "Move Down",
                                                                     "Move Left",
                                                                     "Move Right",
                                                                     "Aim Up",
                                                                     "Aim Down",
                                                                     "Aim Left",
                                                                     "Aim Right"};
inline constexpr std::array<std::string_view, kStickCount> axis_ids = {"left_x", "left_y", "right_x", "right_y"};

// One device's bindings and the device selection.
struct Config {
  std::array<Binding, kActionCount> bindings{};
  std::array<StickAxis, kStickCount> sticks{};
  bool mouse_camera = true;
  float sensitivity = 0.005f;   // mouse camera; files may only set 0.0001..0.1
  std::string controller_guid;  // empty or 32 hex digits (an SDL joystick GUID string)
  std::string controller_key;   // the selected controller's device key
  bool input_mode = false;      // true: controller only; false: keyboard and mouse only
  friend bool operator==(const Config&, const Config&) = default;
};

Config defaults();

// The key of a controller: its SDL GUID string, extended by "-" and the 16-digit FNV-1a hash of
// its serial number (or, without one, of its device path) when it reports either. The keyboard's
// key is "keyboard".
std::string device_key(std::string_view guid, std::string_view serial, std::string_view device_path);

// dir/input_profiles/<key>.ini for "keyboard" and well-formed controller keys; empty otherwise.
std::filesystem::path profile_path(const std::filesystem::path& dir, std::string_view key);

// The defaults with the valid lines of a file's text applied.
Config parse(std::string_view text);

// The whole file's text for `config`, every field in file order.
std::string serialise(const Config& config);

// `parse` of the file's text; a missing file gives the defaults.
Config load(const std::filesystem::path& path);

// Writes the whole configuration beside `path` and renames it into place, so a failed save
// never leaves a half-written file; true on success.
bool save(const std::filesystem::path& path, const Config& config);

// A device's profile, with the selection fields forced to that device.
Config read_profile(const std::filesystem::path& dir, std::string_view key);

// What "controls.ini" selects: the selected controller's own profile when it has one.
Config load_selected(const std::filesystem::path& dir);

}  // namespace vtr_controls
