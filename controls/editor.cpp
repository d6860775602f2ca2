/*
 * Implements the input-binding editor window on SDL's video and controller subsystems. start()
 * sets up SDL, the window and renderer, loads the saved selection and opens its device. run() then
 * alternates process_pending() and paint() until `done` is set. handle() sends hot-plug events to
 * device_changed(). While a row is being captured, capture() sees input first; otherwise clicks,
 * the wheel and keys are routed by the fixed pixel boxes below, which draw() also uses. Edits go
 * into `config`; switching devices parks it in `profiles` under its device key, and
 * save_and_close() writes every profile and then controls.ini.
 */
#include "editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "binding_text.h"
#include "font.h"

namespace vtr {
namespace {
namespace vc = vtr_controls;

// start() initialises exactly this mask and the destructor quits it, so the two stay paired.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
// Every box below is in window pixels and assumes this fixed window size.
constexpr int kWidth = 1050;
constexpr int kHeight = 770;
// Sticks rest near zero and drift; only a deliberate push past this ends a capture.
constexpr int kAxisThreshold = 23000;
// Bounds for the slower and faster buttons; a step past either is clamped.
constexpr float kMinSensitivity = 0.0001f;
constexpr float kMaxSensitivity = 0.1f;
// Rows below this index are actions; rows from it onward are stick axes, indexed as row -
// kActionRows.
constexpr int kActionRows = static_cast<int>(vc::kActionCount);

// A click region, bounds inclusive.
struct Box {
  // Bounds are inclusive, so rect() adds one: kSlower spans x 461..517, a width of 57.
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  SDL_Rect rect() const { return {x0, y0, x1 - x0 + 1, y1 - y0 + 1}; }
};

// click() tests only this bar's y range, so a click anywhere across the window's width in that
// band opens the list.
constexpr Box kDeviceBar{23, 55, 1028, 93};
constexpr int kOptionsTop = 105, kOptionsBottom = 143;
constexpr Box kMouseCamera{31, kOptionsTop, 354, kOptionsBottom};
constexpr Box kSlower{461, kOptionsTop, 517, kOptionsBottom};
constexpr Box kFaster{701, kOptionsTop, 754, kOptionsBottom};
// The pitch is two pixels more than the row height; a click in that gap still maps to the row
// above through integer division.
constexpr int kRowsTop = 193, kRowPitch = 32, kRowHeight = 30, kRowLeft = 23, kRowWidth = 1003;
// With 13 visible rows this is 193 + 13 * 32 - 1 = 608.
constexpr int kRowsBottom = kRowsTop + Editor::kVisibleRows * kRowPitch - 1;
constexpr Box kKeyboardCell{340, 0, 654, 0};  // x only; rows give y
constexpr Box kControllerCell{660, 0, 1025, 0};
constexpr int kButtonsTop = 681, kButtonsBottom = 744;
constexpr Box kSave{25, kButtonsTop, 314, kButtonsBottom};
constexpr Box kRestore{358, kButtonsTop, 642, kButtonsBottom};
constexpr Box kCancel{703, kButtonsTop, 1019, kButtonsBottom};
// The dropdown starts at the bar's bottom edge; slot = (y - 93) / 33.
constexpr int kListTop = 93, kListPitch = 33;

constexpr SDL_Color kBackground{17, 25, 39, 255};
constexpr SDL_Color kPanel{36, 52, 78, 255};
// Picked by row parity, so the stripes move with the scroll.
constexpr SDL_Color kRowShades[2] = {{26, 37, 56, 255}, {31, 44, 66, 255}};
constexpr SDL_Color kCell{41, 59, 88, 255};
constexpr SDL_Color kSaveFill{33, 84, 128, 255};

// SDL writes the GUID as 32 hex characters, plus the terminator.
std::string guid_text(SDL_JoystickGUID guid) {
  char text[33] = {};
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  return text;
}

// The key of joystick device `index`. Serial number and path need the device open, so it is
// opened for the moment it takes to read them.
std::string key_of(int index) {
  // Both stay empty when the open fails or SDL is too old; the key is still built from the GUID.
  std::string serial, path;
  if (SDL_Joystick* joystick = SDL_JoystickOpen(index)) {
#if SDL_VERSION_ATLEAST(2, 0, 14)
    if (const char* s = SDL_JoystickGetSerial(joystick)) serial = s;
#endif
#if SDL_VERSION_ATLEAST(2, 24, 0)
    if (const char* p = SDL_JoystickPath(joystick)) path = p;
#endif
    SDL_JoystickClose(joystick);
  }
  return vc::device_key(guid_text(SDL_JoystickGetDeviceGUID(index)), serial, path);
}

// Null and empty names both become "UNKNOWN".
std::string or_unknown(const char* name) { return name && *name ? name : "UNKNOWN"; }

void fill(SDL_Renderer* renderer, const SDL_Rect& rect, SDL_Color colour) {
  SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
  SDL_RenderFillRect(renderer, &rect);
}

void outline(SDL_Renderer* renderer, const SDL_Rect& rect, SDL_Color colour) {
  SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
  SDL_RenderDrawRect(renderer, &rect);
}

// Each character advances 6 * scale pixels and the gap after the last is dropped: "SAVE" at scale
// 2 is 4 * 12 - 2 = 46 wide.
int text_width(std::string_view s, int scale) { return s.empty() ? 0 : static_cast<int>(s.size()) * 6 * scale - scale; }

// Glyphs are taken as 7 * scale tall; "-" at scale 2 in the 57-wide kSlower box starts (57 - 10) /
// 2 = 23 px in.
void centred_text(SDL_Renderer* renderer, const SDL_Rect& box, std::string_view s, SDL_Color colour, int scale) {
  text(renderer, box.x + (box.w - text_width(s, scale)) / 2, box.y + (box.h - 7 * scale) / 2, s, colour, scale,
       static_cast<int>(s.size()));
}

}  // namespace

// The cast truncates toward zero, so any fraction of a hundred-thousandth is dropped, not rounded.
std::string sensitivity_text(float sensitivity) {
  // In float, as stored: 0.0001f * 100000 is 9.99... in double but 10 in float.
  return std::to_string(static_cast<int>(sensitivity * 100000.0f)) + "/100000";
}

// The editor is a local, so its destructor releases the device, renderer, window and SDL on every
// return path.
bool open_controls_editor(const std::filesystem::path& dir) {
  Editor editor(dir);
  if (!editor.start()) {
    std::fprintf(stderr, "The input-binding editor could not start: %s\n", SDL_GetError());
    return false;
  }
  const char* smoke = std::getenv("VANTOR_CONTROLS_SMOKE_TEST");
  // Only the first character is tested, so "1yes" also selects the smoke test.
  if (smoke && smoke[0] == '1') {
    editor.paint();
    return true;
  }
  return editor.run();
}

// Touches no SDL state; start() must succeed before anything else is called.
Editor::Editor(std::filesystem::path directory) : dir(std::move(directory)) {}

// The device is closed before the renderer and window, and SDL is quit only if start() got as far
// as initialising it.
Editor::~Editor() {
  close_device();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_started_) SDL_QuitSubSystem(kSubsystems);
}

bool Editor::start() {
  // Button positions, not the labels printed on them, so that a binding means the same place on
  // every controller; and the window needs no focus while the user reaches for a controller.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // On failure sdl_started_ stays false, so the destructor does not quit subsystems that were
  // never started.
  if (SDL_InitSubSystem(kSubsystems) != 0) return false;
  sdl_started_ = true;
  // Without a display SDL falls back to its invisible drivers; a window nobody can see would
  // wait forever, so such a driver is used only when asked for by name.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  // An explicitly set video driver hint lets headless runs, such as the smoke test, use those
  // drivers.
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if ((driver == "offscreen" || driver == "dummy") && !(requested && *requested)) {
    SDL_SetError("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    return false;
  }
  window_ = SDL_CreateWindow("Vantor Port - Input Bindings", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                             kHeight, SDL_WINDOW_SHOWN);
  if (!window_) return false;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Falls back to a software renderer when no accelerated one can be created.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return false;

  config = vc::load_selected(dir);
  // A false input_mode means keyboard and mouse; no joystick is opened.
  if (!config.input_mode) {
    device_key = "keyboard";
    refresh_choices();
    // With kKeyboard select_device() opens nothing and succeeds.
    select_device(kKeyboard, device_key);
    status = "KEYBOARD / MOUSE selected. Choose another device from the dropdown.";
    return true;
  }
  // Files from before device keys only name the controller's GUID.
  device_key = config.controller_key.empty() ? config.controller_guid : config.controller_key;
  refresh_choices();
  // Only connected entries can match; the disconnected placeholder carries index kDisconnected.
  const auto match = std::find_if(choices.begin(), choices.end(),
                                  [&](const Choice& c) { return c.index >= 0 && c.key == device_key; });
  if (match == choices.end()) {
    // The key is kept, so saving still writes the offline controller's layout.
    select_device(kDisconnected, device_key);
    status = "Selected controller is offline. Reconnect it or choose another device";
  } else if (select_device(match->index, device_key)) {
    status = "CONTROLLER selected. Keyboard and mouse do not override gameplay";
  } else {
    status = "Could not open selected device";
  }
  return true;
}

bool Editor::run() {
  while (!done) {
    process_pending();
    // Checked again so that a Save or Cancel handled in this batch does not paint another frame.
    if (done) break;
    paint();
    SDL_Delay(20);
  }
  return saved;
}

void Editor::process_pending() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
}

void Editor::refresh_choices() {
  // Rebuilt from scratch each time; the keyboard entry is always first.
  choices.clear();
  choices.push_back({kKeyboard, "keyboard", "KEYBOARD / MOUSE"});
  bool current_connected = false;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    const bool pad = SDL_IsGameController(i);
    const std::string name = or_unknown(pad ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i));
    Choice choice{i, key_of(i), (pad ? "GAMEPAD " : "JOYSTICK ") + std::to_string(i + 1) + " - " + name};
    // Records whether the selected key is among the connected devices.
    current_connected = current_connected || choice.key == device_key;
    choices.push_back(std::move(choice));
  }
  // The placeholder is appended last, only for a controller key that is not connected.
  if (!device_key.empty() && device_key != "keyboard" && !current_connected) {
    choices.push_back({kDisconnected, device_key, "SAVED CONTROLLER (DISCONNECTED)"});
  }
  // Keeps the scroll inside the new list: 12 choices with 9 visible allow offsets 0 to 3.
  list_offset = std::clamp(list_offset, 0, std::max(0, static_cast<int>(choices.size()) - kVisibleChoices));
}

void Editor::choose_device(int index, const std::string& key) {
  // The outgoing device's edits are parked in `profiles`, so switching back restores them unsaved.
  if (!device_key.empty()) profiles[device_key] = config;
  const bool opened = select_device(index, key);
  const auto known = profiles.find(key);
  // The cached profile wins over the file on disk.
  config = known != profiles.end() ? known->second : vc::read_profile(dir, key);
  // The mode follows the chosen entry, whatever the loaded profile stored.
  config.input_mode = index != kKeyboard;
  if (index == kKeyboard) {
    config.controller_key.clear();
    config.controller_guid.clear();
    status = "KEYBOARD / MOUSE active. Its own bindings will be saved.";
    return;
  }
  config.controller_key = key;
  // Keys shorter than 32 characters leave the GUID empty.
  config.controller_guid = key.size() >= 32 ? key.substr(0, 32) : std::string();
  if (index == kDisconnected) {
    status = "Saved controller is disconnected; other devices will not be used";
  } else if (opened) {
    status = "CONTROLLER active. Keyboard/mouse gameplay input is disabled.";
  } else {
    status = "Could not open selected device";
  }
}

// Any previous device is closed first. Negative indices open nothing and report success. An
// out-of-range index or a failed open leaves device_index at kDisconnected while device_key keeps
// the requested key.
bool Editor::select_device(int index, const std::string& key) {
  close_device();
  device_key = key;
  device_index = index;
  if (index < 0) return true;
  if (index < SDL_NumJoysticks()) {
    if (SDL_IsGameController(index)) {
      pad_ = SDL_GameControllerOpen(index);
    } else {
      joystick_ = SDL_JoystickOpen(index);
    }
  }
  if (device_open()) return true;
  device_index = kDisconnected;
  return false;
}

void Editor::close_device() {
  // Both handles are nulled afterwards, so device_open() turns false and a second call is
  // harmless.
  if (pad_) SDL_GameControllerClose(pad_);
  if (joystick_) SDL_JoystickClose(joystick_);
  pad_ = nullptr;
  joystick_ = nullptr;
}

// Gives -1 when nothing is open; capture() compares this against each event's device id.
SDL_JoystickID Editor::device_instance() const {
  if (pad_) return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_));
  if (joystick_) return SDL_JoystickInstanceID(joystick_);
  return -1;
}

void Editor::device_changed(const SDL_Event& event) {
  refresh_choices();
  // With no open device only the list is refreshed; a saved controller that comes back is not
  // reopened here.
  if (!device_open()) return;
  SDL_Joystick* joystick = pad_ ? SDL_GameControllerGetJoystick(pad_) : joystick_;
  const SDL_JoystickID instance = device_instance();
  const bool removed = (event.type == SDL_JOYDEVICEREMOVED && event.jdevice.which == instance) ||
                       (event.type == SDL_CONTROLLERDEVICEREMOVED && event.cdevice.which == instance);
  // The attachment check also catches a loss reported through an event for another device.
  if (removed || !SDL_JoystickGetAttached(joystick)) {
    close_device();
    device_index = kDisconnected;
    status = "Configured controller disconnected. Layout stays selected.";
    return;
  }
  // Device indices shift as others come and go; the instance id does not.
  for (int i = 0, count = SDL_NumJoysticks(); i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) device_index = i;
  }
}

void Editor::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: done = true; return;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: device_changed(event); return;
    default: break;
  }
  // Capture sees input first; every event it claims is kept from click(), wheel() and key().
  if (capture_row >= 0 && capture(event)) return;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: click(event.button); break;
    case SDL_MOUSEWHEEL: wheel(event.wheel); break;
    case SDL_KEYDOWN: key(event.key); break;
    default: break;
  }
}

void Editor::click(const SDL_MouseButtonEvent& button) {
  if (list_open) {
    click_list(button);
    return;
  }
  const int x = button.x, y = button.y;
  // Only the y band is tested; see kDeviceBar.
  if (y >= kDeviceBar.y0 && y <= kDeviceBar.y1) {
    refresh_choices();
    list_open = true;
    list_offset = 0;
  } else if (kMouseCamera.contains(x, y)) {
    config.mouse_camera = !config.mouse_camera;
  } else if (kSlower.contains(x, y)) {
    // Repeated presses shrink it by a fifth each time, down to kMinSensitivity; faster multiplies
    // by 1.25, so one press of each returns roughly to the start.
    config.sensitivity = std::max(kMinSensitivity, config.sensitivity * 0.8f);
  } else if (kFaster.contains(x, y)) {
    config.sensitivity = std::min(kMaxSensitivity, config.sensitivity * 1.25f);
  } else if (y >= kRowsTop && y <= kRowsBottom) {
    // Maps the click to a row through the scroll: y = 400 gives (400 - 193) / 32 = 6, plus
    // row_offset.
    const int row = (y - kRowsTop) / kRowPitch + row_offset;
    if (row < kRowCount) click_row(row, button);
  } else if (kSave.contains(x, y)) {
    save_and_close();
  } else if (kRestore.contains(x, y)) {
    restore_defaults();
  } else if (kCancel.contains(x, y)) {
    done = true;
  }
}

void Editor::click_list(const SDL_MouseButtonEvent& button) {
  // Any click closes the list; a click outside its entries only closes it.
  list_open = false;
  if (button.y < kListTop || button.x < kDeviceBar.x0 || button.x > kDeviceBar.x1) return;
  // y = 160 gives slot (160 - 93) / 33 = 2, shown at entry 2 + list_offset.
  const int slot = (button.y - kListTop) / kListPitch;
  const int entry = slot + list_offset;
  if (slot >= kVisibleChoices || entry >= static_cast<int>(choices.size())) return;
  const Choice choice = choices[entry];
  choose_device(choice.index, choice.key);
}

void Editor::click_row(int row, const SDL_MouseButtonEvent& button) {
  const int x = button.x;
  // In keyboard mode only action rows in the keyboard column start a capture; stick rows have no
  // keyboard binding.
  if (!config.input_mode) {
    if (row < kActionRows && x >= kKeyboardCell.x0 && x <= kKeyboardCell.x1) {
      capture_row = row;
      capture_kind = CaptureKind::keyboard_mouse;
      status = "Press a key or mouse button (Delete clears; Esc cancels)";
    }
    return;
  }
  if (x < kControllerCell.x0 || x > kControllerCell.x1) return;
  if (!device_open()) {
    status = "Selected controller is disconnected. Connect it to capture inputs.";
    return;
  }
  // A right click on a stick row flips the axis at once, without starting a capture.
  if (button.button == SDL_BUTTON_RIGHT && row >= kActionRows) {
    vc::StickAxis& stick = config.sticks[row - kActionRows];
    stick.invert = !stick.invert;
    status = "Stick axis direction inverted";
    return;
  }
  capture_row = row;
  capture_kind = CaptureKind::controller;
  status = "Press selected controller button / move an axis (Delete clears)";
}

void Editor::wheel(const SDL_MouseWheelEvent& wheel) {
  // Positive steps scroll up; a flipped wheel is negated first.
  const int steps = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
  const int entries = static_cast<int>(choices.size());
  // When the open list has nothing to scroll, the rows scroll instead.
  if (list_open && entries > kVisibleChoices) {
    list_offset = std::clamp(list_offset - steps, 0, entries - kVisibleChoices);
  } else {
    row_offset = std::clamp(row_offset - steps, 0, kMaxRowOffset);
  }
}

void Editor::key(const SDL_KeyboardEvent& key) {
  const SDL_Keycode symbol = key.keysym.sym;
  // Escape closes the list first, and the editor only when no list is open.
  if (symbol == SDLK_ESCAPE) {
    // The Escape that cancelled a capture, held a moment too long, must not close the editor.
    if (key.repeat) return;
    if (list_open) {
      list_open = false;
    } else {
      done = true;
    }
    return;
  }
  if (list_open) {
    const int last = std::max(0, static_cast<int>(choices.size()) - kVisibleChoices);
    if (symbol == SDLK_DOWN) list_offset = std::min(list_offset + 1, last);
    if (symbol == SDLK_UP) list_offset = std::max(list_offset - 1, 0);
    return;
  }
  // Page keys move a full screen of rows, clamped to the scroll range.
  if (symbol == SDLK_PAGEDOWN) row_offset = std::min(row_offset + kVisibleRows, kMaxRowOffset);
  if (symbol == SDLK_PAGEUP) row_offset = std::max(row_offset - kVisibleRows, 0);
}

bool Editor::capture(const SDL_Event& event) {
  // The row decides the target: a binding for action rows, a stick axis otherwise; exactly one of
  // the two pointers is non-null.
  const bool action = capture_row < kActionRows;
  vc::Binding* binding = action ? &config.bindings[capture_row] : nullptr;
  vc::StickAxis* stick = action ? nullptr : &config.sticks[capture_row - kActionRows];
  const bool keyboard = capture_kind == CaptureKind::keyboard_mouse;
  const SDL_JoystickID instance = device_instance();
  // Clearing capture_row ends the capture; draw() drops the outline on the next frame.
  auto finish = [&](const char* message) {
    status = message;
    capture_row = -1;
  };
  switch (event.type) {
    // Escape and Delete work in both kinds of capture; other keys bind only in keyboard capture
    // and are otherwise swallowed.
    case SDL_KEYDOWN: {
      const SDL_Scancode scancode = event.key.keysym.scancode;
      if (scancode == SDL_SCANCODE_ESCAPE) {
        finish("Capture cancelled");
      } else if (scancode == SDL_SCANCODE_BACKSPACE || scancode == SDL_SCANCODE_DELETE) {
        clear_capture_row();
        finish("Binding cleared");
      } else if (keyboard && binding) {
        binding->key = scancode;
        binding->mouse = 0;
        finish("Keyboard binding updated");
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
      // During a controller capture a click is swallowed, so Save and Cancel need the capture to
      // end first.
      if (keyboard && binding) {
        binding->key = 0;
        binding->mouse = event.button.button;
        finish("Mouse binding updated");
      }
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      // Buttons bind only action rows; stick rows accept axis motion only.
      if (!keyboard && pad_ && event.cbutton.which == instance && binding) {
        binding->pad_button = event.cbutton.button;
        binding->pad_axis = -1;
        finish("Gamepad button updated");
      }
      return true;
    case SDL_CONTROLLERAXISMOTION:
      // Only a push past kAxisThreshold counts, in either direction; its sign is kept, so a value
      // of -30000 stores pad_sign -1.
      if (!keyboard && pad_ && event.caxis.which == instance && std::abs(event.caxis.value) > kAxisThreshold) {
        if (binding) {
          binding->pad_button = -1;
          binding->pad_axis = event.caxis.axis;
          binding->pad_sign = event.caxis.value < 0 ? -1 : 1;
        } else {
          stick->axis = event.caxis.axis;
        }
        finish("Gamepad axis updated");
      }
      return true;
    case SDL_JOYBUTTONDOWN:
      if (!keyboard && joystick_ && event.jbutton.which == instance && binding) {
        binding->joy_button = event.jbutton.button;
        binding->joy_axis = -1;
        binding->joy_hat = -1;
        finish("Joystick button updated");
      }
      return true;
    case SDL_JOYAXISMOTION:
      if (!keyboard && joystick_ && event.jaxis.which == instance && std::abs(event.jaxis.value) > kAxisThreshold) {
        if (binding) {
          binding->joy_axis = event.jaxis.axis;
          binding->joy_sign = event.jaxis.value < 0 ? -1 : 1;
          binding->joy_button = -1;
          binding->joy_hat = -1;
        } else {
          stick->joy_axis = event.jaxis.axis;
        }
        finish("Joystick axis updated");
      }
      return true;
    case SDL_JOYHATMOTION:
      // A centred hat is a release and is ignored.
      if (!keyboard && joystick_ && event.jhat.which == instance && event.jhat.value != SDL_HAT_CENTERED && binding) {
        binding->joy_hat = event.jhat.hat;
        binding->joy_hat_value = event.jhat.value;
        binding->joy_button = -1;
        binding->joy_axis = -1;
        finish("Joystick hat updated");
      }
      return true;
    // Everything else, including wheel and key-up events, falls through to normal handling.
    default: return false;
  }
}

// The fields cleared follow the open device: raw-joystick fields when a joystick is open,
// game-controller fields otherwise.
void Editor::clear_capture_row() {
  if (capture_row >= kActionRows) {
    vc::StickAxis& stick = config.sticks[capture_row - kActionRows];
    (joystick_ ? stick.joy_axis : stick.axis) = -1;
    return;
  }
  vc::Binding& binding = config.bindings[capture_row];
  if (capture_kind == CaptureKind::keyboard_mouse) {
    binding.key = 0;
    binding.mouse = 0;
  } else if (joystick_) {
    binding.joy_button = binding.joy_axis = binding.joy_hat = -1;
  } else {
    binding.pad_button = binding.pad_axis = -1;
  }
}

void Editor::save_and_close() {
  // The active config is stored first, so it is written with the other profiles.
  if (!device_key.empty()) profiles[device_key] = config;
  // A fixed order, so that of several failing profiles the same one is named every time.
  std::vector<std::string> keys;
  for (const auto& entry : profiles) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    const std::filesystem::path path = vc::profile_path(dir, key);
    // An empty profile path counts as a failure. The loop stops at the first failure with the
    // editor still open, and files written before it stay on disk.
    if (path.empty() || !vc::save(path, profiles[key])) {
      status = "Could not save device profile: " + key;
      return;
    }
  }
  // controls.ini, the active selection, is written only after every profile succeeded.
  if (!vc::save(dir / "controls.ini", config)) {
    status = "Could not save active input device";
    return;
  }
  status = "Saved active device and profiles";
  saved = true;
  done = true;
}

// Only the device identity and mode survive; all other settings come from the defaults. Nothing
// reaches disk until saved.
void Editor::restore_defaults() {
  vc::Config fresh = vc::defaults();
  fresh.controller_guid = config.controller_guid;
  fresh.controller_key = config.controller_key;
  fresh.input_mode = config.input_mode;
  config = fresh;
  status = "Restored current device defaults (save to apply)";
}

std::string Editor::device_label() const {
  if (pad_) return "GAMEPAD: " + or_unknown(SDL_GameControllerName(pad_));
  if (joystick_) return "JOYSTICK: " + or_unknown(SDL_JoystickName(joystick_));
  return config.input_mode ? "SAVED CONTROLLER (DISCONNECTED)" : "KEYBOARD / MOUSE";
}

void Editor::paint() {
  draw();
  SDL_RenderPresent(renderer_);
}

// Painted back to front, so the dropdown, drawn last, covers the rows beneath it.
void Editor::draw() {
  SDL_Renderer* r = renderer_;
  SDL_SetRenderDrawColor(r, kBackground.r, kBackground.g, kBackground.b, kBackground.a);
  SDL_RenderClear(r);
  text(r, 25, 18, "VANTOR PORT / INPUT BINDINGS", fg, 3, 40);

  fill(r, kDeviceBar.rect(), kPanel);
  text(r, 35, 68, "DEVICE:", accent, 2, 7);
  text(r, 131, 68, device_label(), fg, 2, 71);
  text(r, 995, 68, "V", fg, 2, 1);

  const int options_y = 116;
  fill(r, kMouseCamera.rect(), kPanel);
  text(r, 43, options_y, std::string("MOUSE CAMERA: ") + (config.mouse_camera ? "ON" : "OFF"), fg, 2, 26);
  text(r, 395, options_y, "SENS", fg, 2, 4);
  fill(r, kSlower.rect(), kPanel);
  centred_text(r, kSlower.rect(), "-", fg, 2);
  const std::string sensitivity = sensitivity_text(config.sensitivity);
  // Centred in the gap between the two buttons: x from 518, width 701 - 517 - 1 = 183.
  centred_text(r, {kSlower.x1 + 1, kOptionsTop, kFaster.x0 - kSlower.x1 - 1, kOptionsBottom - kOptionsTop + 1},
               sensitivity, fg, 2);
  fill(r, kFaster.rect(), kPanel);
  centred_text(r, kFaster.rect(), "+", fg, 2);
  text(r, 770, options_y + 4, "RIGHT CLICK STICK AXIS TO FLIP", muted, 1, 30);

  const bool pad_mode = config.input_mode;
  text(r, 35, 163, "WII U ACTION", muted, 2, 20);
  text(r, kKeyboardCell.x0 + 10, 163, "KEYBOARD / MOUSE", pad_mode ? muted : accent, 2, 25);
  text(r, kControllerCell.x0 + 10, 163, "SELECTED CONTROLLER", pad_mode ? accent : muted, 2, 29);

  // Chooses the fields by which handle is open, and `either` when none is.
  const ControllerFields fields = pad_        ? ControllerFields::game_controller
                                  : joystick_ ? ControllerFields::raw_joystick
                                              : ControllerFields::either;
  for (int slot = 0; slot < kVisibleRows; ++slot) {
    const int row = row_offset + slot;
    if (row >= kRowCount) break;
    const int y = kRowsTop + slot * kRowPitch;
    fill(r, {kRowLeft, y, kRowWidth, kRowHeight}, kRowShades[row % 2]);
    const bool action = row < kActionRows;
    const std::string label =
        action ? std::string(vc::names[row]) : std::string(vc::axis_ids[row - kActionRows]) + " axis";
    const std::string keys = action ? keyboard_text(config.bindings[row]) : "-";
    const std::string pad =
        action ? controller_text(config.bindings[row], fields) : stick_text(config.sticks[row - kActionRows], fields);
    // Only the active column gets a cell background, and stick rows get it only in controller
    // mode.
    const Box& active = pad_mode ? kControllerCell : kKeyboardCell;
    const SDL_Rect cell{active.x0, y, active.x1 - active.x0 + 1, kRowHeight};
    if (action || pad_mode) fill(r, cell, kCell);
    const bool capturing = capture_row == row;
    if (capturing) outline(r, cell, accent);
    text(r, 35, y + 8, label, fg, 2, 25);
    text(r, kKeyboardCell.x0 + 10, y + 8, keys, capturing && !pad_mode ? accent : pad_mode ? muted : fg, 2, 25);
    text(r, kControllerCell.x0 + 10, y + 8, pad, capturing && pad_mode ? accent : pad_mode ? fg : muted, 2, 29);
  }

  text(r, 25, 620,
       pad_mode ? "CONTROLLER-ONLY GAMEPLAY / MOUSE CAMERA OPTIONAL" : "KEYBOARD AND MOUSE ONLY / CONTROLLERS DISABLED",
       muted, 2, 83);
  text(r, 25, 649, status, accent, 2, 83);

  const struct {
    Box box;
    const char* label;
    SDL_Color colour;
  } buttons[] = {
      {kSave, "SAVE AND CLOSE", kSaveFill}, {kRestore, "RESTORE DEFAULTS", kPanel}, {kCancel, "CANCEL", kPanel}};
  for (const auto& button : buttons) {
    const SDL_Rect rect{button.box.x0, 682, button.box.x1 - button.box.x0 + 1, 51};
    fill(r, rect, button.colour);
    centred_text(r, rect, button.label, fg, 2);
  }

  if (list_open) {
    const int entries = static_cast<int>(choices.size());
    // Fewer than kVisibleChoices entries are drawn when the list is short or scrolled near its
    // end.
    const int shown = std::min(kVisibleChoices, entries - list_offset);
    const int width = kDeviceBar.x1 - kDeviceBar.x0 + 1;
    for (int slot = 0; slot < shown; ++slot) {
      const Choice& choice = choices[list_offset + slot];
      const SDL_Rect rect{kDeviceBar.x0, kListTop + slot * kListPitch, width, kListPitch};
      fill(r, rect, kRowShades[slot % 2]);
      // Marks the current device; both index and key must match, so a disconnected saved key is
      // highlighted only on its placeholder entry.
      if (choice.index == device_index && choice.key == device_key) outline(r, rect, accent);
      text(r, 35, rect.y + 10, choice.label, fg, 2, 80);
    }
    // A hint row is added under the list whenever some entries cannot be shown.
    if (entries > kVisibleChoices) {
      const SDL_Rect rect{kDeviceBar.x0, kListTop + kVisibleChoices * kListPitch, width, kListPitch};
      fill(r, rect, kPanel);
      text(r, 35, rect.y + 10, "SCROLL TO SEE OTHER CONNECTED DEVICES", muted, 2, 80);
    }
    // The outline covers only the drawn entries, not the hint row.
    outline(r, {kDeviceBar.x0, kListTop, width, shown * kListPitch}, accent);
  }
}

}  // namespace vtr
