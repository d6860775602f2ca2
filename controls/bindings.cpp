#include "bindings.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <system_error>

namespace vtr_controls {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "# Vantor Port input bindings v2";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";
constexpr std::size_t kGuidLength = 32;
constexpr std::size_t kKeyLength = 49;  // GUID, "-", 16 hash digits
constexpr std::size_t kMaxKeyLength = 72;
constexpr float kMinSensitivity = 0.0001f;
constexpr float kMaxSensitivity = 0.1f;

// A binding field as the file names it, with the values a file may give it. Signs accept only
// -1 and +1, so a zero there would not silently disable half of an axis.
struct BindingField {
  std::string_view name;
  std::int32_t Binding::*member;
  std::int32_t min;
  std::int32_t max;
  bool sign;
};

// In file order: `save` writes them in this order, and `load` looks names up here.
constexpr std::array<BindingField, 10> kBindingFields = {{
    {"key", &Binding::key, 0, 511, false},
    {"mouse", &Binding::mouse, 0, 8, false},
    {"pad_button", &Binding::pad_button, -1, 20, false},
    {"pad_axis", &Binding::pad_axis, -1, 5, false},
    {"pad_sign", &Binding::pad_sign, -1, 1, true},
    {"joy_button", &Binding::joy_button, -1, 255, false},
    {"joy_axis", &Binding::joy_axis, -1, 255, false},
    {"joy_sign", &Binding::joy_sign, -1, 1, true},
    {"joy_hat", &Binding::joy_hat, -1, 63, false},
    {"joy_hat_value", &Binding::joy_hat_value, 0, 15, false},
}};

bool in_range(const BindingField& field, std::int32_t value) {
  if (field.sign) return value == -1 || value == 1;
  return value >= field.min && value <= field.max;
}

bool valid(const Binding& binding) {
  for (const BindingField& field : kBindingFields) {
    if (!in_range(field, binding.*field.member)) return false;
  }
  return true;
}

bool all_of(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

bool is_hex(std::string_view text, std::size_t length) { return text.size() == length && all_of(text, kHexDigits); }

// Only these count as blanks: other control characters stay in the value and make it fail.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// An optional "-" and decimal digits, nothing else: "+5", " 5" (inside the value) and "5x" are
// refused rather than read as 5.
std::optional<std::int32_t> parse_integer(std::string_view text) {
  const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
  if (text.size() == digits || !all_of(text.substr(digits), "0123456789")) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars rather than strtof: the editor may run after a toolkit has switched the C locale to
// one with a decimal comma, and the game must read the file the same way the editor wrote it.
// A leading number is enough ("0.01x" reads as 0.01); range errors only happen far outside the
// accepted interval.
std::optional<float> parse_sensitivity(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end == text.data() || error != std::errc{}) return std::nullopt;
  if (!std::isfinite(value) || value < kMinSensitivity || value > kMaxSensitivity) return std::nullopt;
  return value;
}

// The stream's default notation with six significant digits, as the file has always had it;
// more digits only for a value that six would not bring back exactly, so that saving and loading
// never drifts the sensitivity the editor scaled.
std::string format_sensitivity(float value) {
  std::string text;
  for (int precision = 6; precision <= std::numeric_limits<float>::max_digits10; ++precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    text = out.str();
    float back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    if (error == std::errc{} && end == text.data() + text.size() && back == value) break;
  }
  return text;
}

// The rest of `name` after "<prefix>.", or nothing when `name` does not start that way. The dot
// is looked at first: every line of a file is tried against every action, and that rules out
// nearly all of them without comparing text.
std::optional<std::string_view> field_after(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name[prefix.size()] != '.' || name.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  return name.substr(prefix.size() + 1);
}

// True when `name` belongs to an action, whether or not the value was taken.
bool apply_binding(Config& config, std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const std::optional<std::string_view> field_name = field_after(name, ids[i]);
    if (!field_name) continue;
    const std::optional<std::int32_t> number = parse_integer(value);
    if (!number) return true;
    Binding copy = config.bindings[i];
    for (const BindingField& field : kBindingFields) {
      if (field.name == *field_name) copy.*field.member = *number;
    }
    if (valid(copy)) config.bindings[i] = copy;
    return true;
  }
  return false;
}

void apply_stick(Config& config, std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i < kStickCount; ++i) {
    const std::optional<std::string_view> field = field_after(name, axis_ids[i]);
    if (!field) continue;
    const std::optional<std::int32_t> number = parse_integer(value);
    if (!number) return;
    StickAxis& stick = config.sticks[i];
    if (*field == "axis" && *number >= -1 && *number <= 5) {
      stick.axis = *number;
    } else if (*field == "joy_axis" && *number >= -1 && *number <= 255) {
      stick.joy_axis = *number;
    } else if (*field == "invert" && (*number == 0 || *number == 1)) {
      stick.invert = *number == 1;
    }
    return;
  }
}

// Applies one line; true when it was a valid "input_mode" line.
bool apply_line(Config& config, std::string_view line) {
  line = line.substr(0, line.find('#'));
  const std::size_t equals = line.find('=');
  if (line.empty() || equals == std::string_view::npos) return false;
  const std::string_view name = trim(line.substr(0, equals));
  const std::string_view value = trim(line.substr(equals + 1));

  if (name == "input_mode") {
    if (value != "controller" && value != "keyboard") return false;
    config.input_mode = value == "controller";
    return true;
  }
  if (name == "sensitivity") {
    if (const std::optional<float> sensitivity = parse_sensitivity(value)) config.sensitivity = *sensitivity;
  } else if (name == "mouse_camera") {
    if (value == "0" || value == "1") config.mouse_camera = value == "1";
  } else if (name == "controller_key") {
    if (value.size() <= kMaxKeyLength && all_of(value, "0123456789abcdefABCDEF-")) config.controller_key = value;
  } else if (name == "controller_guid") {
    if (is_hex(value, kGuidLength)) config.controller_guid = value;
  } else if (!apply_binding(config, name, value)) {
    apply_stick(config, name, value);
  }
  return false;
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool is_controller_key(std::string_view key) {
  if (key.size() == kGuidLength) return is_hex(key, kGuidLength);
  return key.size() == kKeyLength && is_hex(key.substr(0, kGuidLength), kGuidLength) && key[kGuidLength] == '-' &&
         is_hex(key.substr(kGuidLength + 1), kKeyLength - kGuidLength - 1);
}

}  // namespace

Config defaults() {
  Config config;
  struct Default {
    std::int32_t key;
    std::int32_t mouse;
    std::int32_t pad_button;
    std::int32_t pad_axis;
  };
  // In `ids` order; SDL scancodes, mouse buttons and game-controller buttons and axes.
  constexpr std::array<Default, kActionCount> kDefaults = {{
      {0, 0, 1, -1},    // a: pad B, the right-hand face button like the Wii U's A
      {44, 0, 0, -1},   // b: Space; pad A
      {20, 0, 3, -1},   // x: Q; pad Y
      {8, 0, 2, -1},    // y: E; pad X
      {0, 0, 11, -1},   // up
      {0, 0, 12, -1},   // down
      {0, 0, 13, -1},   // left
      {0, 0, 14, -1},   // right
      {0, 3, -1, 4},    // zl: right mouse button; left trigger
      {0, 1, -1, 5},    // zr: left mouse button; right trigger
      {0, 0, 9, -1},    // l
      {21, 0, 10, -1},  // r: R
      {9, 0, 6, -1},    // plus: F; start
      {10, 0, 4, -1},   // minus: G; back
      {41, 0, 5, -1},   // home: Escape; guide
      {0, 0, 7, -1},    // l3
      {0, 0, 8, -1},    // r3
      {26, 0, -1, -1},  // move_up: W
      {22, 0, -1, -1},  // move_down: S
      {4, 0, -1, -1},   // move_left: A
      {7, 0, -1, -1},   // move_right: D
      {0, 0, -1, -1},   // aim_up
      {0, 0, -1, -1},   // aim_down
      {0, 0, -1, -1},   // aim_left
      {0, 0, -1, -1},   // aim_right
  }};
  for (std::size_t i = 0; i < kActionCount; ++i) {
    Binding& binding = config.bindings[i];
    binding.key = kDefaults[i].key;
    binding.mouse = kDefaults[i].mouse;
    binding.pad_button = kDefaults[i].pad_button;
    binding.pad_axis = kDefaults[i].pad_axis;
  }
  // SDL reports stick Y as positive downwards; the game wants up positive.
  config.sticks = {{{0, false, -1}, {1, true, -1}, {2, false, -1}, {3, true, -1}}};
  return config;
}

std::string device_key(std::string_view guid, std::string_view serial, std::string_view device_path) {
  constexpr std::string_view kLower = "0123456789abcdef";
  std::string key;
  for (const char c : guid) key += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  // Two identical pads share a GUID; the serial, or failing that the port they sit in, keeps
  // their profiles apart.
  const std::string_view identity = !serial.empty() ? serial : device_path;
  if (identity.empty()) return key;
  const std::uint64_t hash = fnv1a(identity);
  key += '-';
  for (int shift = 60; shift >= 0; shift -= 4) key += kLower[(hash >> shift) & 0xf];
  return key;
}

fs::path profile_path(const fs::path& dir, std::string_view key) {
  // The key becomes a file name, so nothing but these fixed forms may reach the file system.
  if (key != "keyboard" && !is_controller_key(key)) return {};
  return dir / "input_profiles" / (std::string(key) + ".ini");
}

Config parse(std::string_view text) {
  Config config = defaults();
  bool mode_seen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (apply_line(config, text.substr(0, end))) mode_seen = true;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  // Files from before the mode line chose a controller just by naming one, and had no mouse
  // camera while playing on it.
  if (!mode_seen && !config.controller_guid.empty()) {
    config.input_mode = true;
    config.mouse_camera = false;
  }
  return config;
}

std::string serialise(const Config& config) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << kHeader << '\n'
      << "input_mode=" << (config.input_mode ? "controller" : "keyboard") << '\n'
      << "controller_key=" << config.controller_key << '\n'
      << "mouse_camera=" << (config.mouse_camera ? 1 : 0) << '\n'
      << "sensitivity=" << format_sensitivity(config.sensitivity) << '\n'
      << "controller_guid=" << config.controller_guid << '\n';
  for (std::size_t i = 0; i < kActionCount; ++i) {
    for (const BindingField& field : kBindingFields) {
      out << ids[i] << '.' << field.name << '=' << config.bindings[i].*field.member << '\n';
    }
  }
  for (std::size_t i = 0; i < kStickCount; ++i) {
    const StickAxis& stick = config.sticks[i];
    out << axis_ids[i] << ".axis=" << stick.axis << '\n'
        << axis_ids[i] << ".joy_axis=" << stick.joy_axis << '\n'
        << axis_ids[i] << ".invert=" << (stick.invert ? 1 : 0) << '\n';
  }
  return out.str();
}

Config load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

bool save(const fs::path& path, const Config& config) {
  std::error_code error;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), error);
    if (error) return false;
  }
  // Beside the target, so the rename stays on one file system and cannot be half done.
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << serialise(config);
    out.flush();
    out.close();
    if (!out.fail()) {
      fs::rename(temporary, path, error);
      if (!error) return true;
    }
  }
  fs::remove(temporary, error);
  return false;
}

Config read_profile(const fs::path& dir, std::string_view key) {
  const fs::path path = profile_path(dir, key);
  Config config = path.empty() ? defaults() : load(path);
  if (key == "keyboard") {
    config.input_mode = false;
    config.controller_key.clear();
    config.controller_guid.clear();
  } else {
    config.input_mode = true;
    config.controller_key = key;
    if (key.size() >= kGuidLength) config.controller_guid = key.substr(0, kGuidLength);
  }
  return config;
}

Config load_selected(const fs::path& dir) {
  Config config = load(dir / "controls.ini");
  if (!config.input_mode || !is_controller_key(config.controller_key)) return config;
  std::error_code error;
  if (!fs::is_regular_file(profile_path(dir, config.controller_key), error)) return config;
  return read_profile(dir, config.controller_key);
}

}  // namespace vtr_controls
