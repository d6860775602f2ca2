// The editor in a private X server, driven by real SDL events: mouse clicks, wheel and keys
// pushed into SDL's queue, and controllers attached as SDL virtual joysticks whose buttons,
// axes and hats the tests move.
#include "editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>

#include "font.h"
#include "test_display.h"
#include "test_pixels.h"

namespace vtr_controls {
// Failures name the fields instead of dumping bytes.
void PrintTo(const Config& c, std::ostream* out) {
  *out << "{mode " << (c.input_mode ? "controller" : "keyboard") << ", key " << c.controller_key << ", guid "
       << c.controller_guid << ", mouse_camera " << c.mouse_camera << ", sensitivity " << c.sensitivity;
  // Each action prints its ten binding fields in a fixed order, keyboard key and mouse button
  // first, then the game-controller fields, then the raw-joystick fields, so a mismatch shows
  // which binding and which kind of input differ.
  for (std::size_t i = 0; i < kActionCount; ++i) {
    const Binding& b = c.bindings[i];
    *out << ", " << ids[i] << " [" << b.key << " " << b.mouse << " " << b.pad_button << " " << b.pad_axis << " "
         << b.pad_sign << " " << b.joy_button << " " << b.joy_axis << " " << b.joy_sign << " " << b.joy_hat << " "
         << b.joy_hat_value << "]";
  }
  // Each stick entry prints its game-controller axis, its invert flag and its raw-joystick axis.
  // These are the three fields the stick-row tests change.
  for (std::size_t i = 0; i < kStickCount; ++i) {
    *out << ", " << axis_ids[i] << " [" << c.sticks[i].axis << " " << c.sticks[i].invert << " " << c.sticks[i].joy_axis
         << "]";
  }
  *out << "}";
}
}  // namespace vtr_controls

namespace {
namespace fs = std::filesystem;
namespace vc = vtr_controls;
using vtr::Choice;
using vtr::Editor;

::testing::Environment* const x_server = ::testing::AddGlobalTestEnvironment(new vtr::testing::XServerEnvironment);

// Window coordinates of the editor's controls.
constexpr int kDeviceBarY = 70;
// The mouse-camera toggle and the slower/faster sensitivity buttons share this row.
// MouseCameraAndSensitivity shows that a click at y 105 also reaches the toggle.
constexpr int kOptionsY = 124;
// The sensitivity buttons' edges are probed at x 754/755 and 460/461 in MouseCameraAndSensitivity.
// These centres sit well inside them.
constexpr int kMouseCameraX = 100, kSlowerX = 489, kFasterX = 727;
// Column x positions double as the device bar's hit point (kControllerX) and as the
// keyboard/controller capture columns in the binding rows.
constexpr int kKeyboardX = 500, kControllerX = 800;
// The y of the bottom button row, where SAVE, RESTORE and CANCEL are clicked.
constexpr int kButtonsY = 707;
constexpr int kSaveX = 150, kRestoreX = 500, kCancelX = 850;
// slot_y gives the vertical middle of a visible binding slot, 32 pixels apart. Slot 0 is at 193 +
// 15 = 208 and slot 8 is at 193 + 256 + 15 = 464. A slot is a visible position, so the row it
// shows depends on the editor's row_offset.
int slot_y(int slot) { return 193 + 32 * slot + 15; }
// list_y gives the middle of a visible dropdown entry, 33 pixels apart. Entry 0 is at 109 and
// entry 5 at 274. The entry number is counted from the list's current scroll position, not from
// the start of choices.
int list_y(int slot) { return 93 + 33 * slot + 16; }

// The device names appear in the editor's labels, e.g. "GAMEPAD 1 - Vantor Test Pad".
const char* const kPadName = "Vantor Test Pad";
const char* const kStickName = "Vantor Test Stick";

// Paths are relative to dir, and directories get a trailing "/". That lets the save tests tell a
// folder named controls.ini ("controls.ini/") from a file of that name.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The iterator recurses, so files inside input_profiles appear as
    // "input_profiles/keyboard.ini".
    files.insert(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
  }
  return files;
}

// The file is read whole in binary mode, so the comparison after a failed save is byte for byte.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a fresh settings directory and its own SDL joystick/controller reference. It
// drives the editor only through real SDL events, each followed by process_pending, so every check
// sees the editor's state after that event.
class EditorTest : public ::testing::Test {
 public:  // the cases' tables call these with the fixture
  void SetUp() override {
    // The directory name joins the process id and the test name, so parallel runs and different
    // tests never share files. remove_all first clears anything left by an earlier run that had
    // the same pid.
    dir = fs::temp_directory_path() / ("vtr-editor-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The test's own reference keeps virtual controllers attached while editors come and go.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }

  void TearDown() override {
    // The editor goes first. Once it is null, unplug skips process_pending, and the editor has let
    // go of its own device handles before the virtual devices are detached.
    editor.reset();
    while (!devices.empty()) unplug(devices.back());
    // This balances the SDL_InitSubSystem in SetUp, which drops the test's reference after all
    // virtual devices are gone.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    fs::remove_all(dir);
  }

  // A virtual controller: a game controller (SDL maps its 15 buttons and 6 axes in SDL's own
  // order) or a raw joystick with 3 axes, 4 buttons and a hat. Returns the test's handle.
  SDL_Joystick* plug(bool game_controller, const char* name) {
    // Zero-initialising leaves every descriptor field this code does not set at SDL's zero
    // defaults.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = game_controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = game_controller ? 6 : 3;
    desc.nbuttons = game_controller ? 15 : 4;
    desc.nhats = game_controller ? 0 : 1;
    desc.name = name;
    // The returned value is a device index among all joysticks, valid only until the next attach
    // or detach.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    // The test checks that SDL maps the device as a game controller exactly when one was asked
    // for, because the editor labels and captures the two kinds differently.
    EXPECT_EQ(SDL_IsGameController(index) == SDL_TRUE, game_controller);
    // The opened handle is the test's own, used for setting buttons, axes and hats. It also keeps
    // the device alive until unplug closes it.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    // Tracking every handle lets TearDown detach whatever a test left plugged in, last first.
    devices.push_back(joystick);
    // A running editor is handed the device-added event at once, so its choices list is current
    // when plug returns.
    if (editor) editor->process_pending();
    return joystick;
  }

  void unplug(SDL_Joystick* joystick) {
    // The instance id is read before the close, because the handle is not used after
    // SDL_JoystickClose.
    const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    std::erase(devices, joystick);
    // Device indices shift as devices come and go, so the virtual device is found again by its
    // instance id before it is detached.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
    if (editor) editor->process_pending();
  }

  // Virtual devices report neither serial number nor path: the key is the GUID.
  static std::string key_of(SDL_Joystick* joystick) {
    // A GUID string is 32 hex characters plus the terminator. DeviceListAndInitialSelection checks
    // the 32-character key length.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
    return guid;
  }

  // controls.ini as the editor writes it when `key` is selected.
  void select_in_file(const std::string& key) {
    // The temporary stream is flushed and closed at the end of the statement, before the editor
    // reads the file. For a 32-character GUID key, controller_guid equals controller_key.
    std::ofstream(dir / "controls.ini") << "input_mode=controller\ncontroller_key=" << key
                                        << "\ncontroller_guid=" << key.substr(0, 32) << "\n";
  }

  Editor& start() {
    // The editor reads and writes its settings under dir. start() opens the window and renderer,
    // and its failure is reported with SDL's error text.
    editor = std::make_unique<Editor>(dir);
    EXPECT_TRUE(editor->start()) << SDL_GetError();
    return *editor;
  }

  void push(SDL_Event event) {
    // SDL_PushEvent returns 1 when the event was queued. Processing straight away means the
    // caller's next assertion sees its effect.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    editor->process_pending();
  }

  void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    // Only the button-down event is sent, with a single click count. The editor is expected to act
    // on the press alone.
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = SDL_GetWindowID(editor->window());
    event.button.button = button;
    event.button.state = SDL_PRESSED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    push(event);
  }

  // repeat marks a key held down, as SDL reports auto-repeat. EscapeCancelsTheCaptureThenCloses
  // checks that a repeated Escape does not close the editor.
  void press(SDL_Scancode scancode, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(editor->window());
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat;
    event.key.keysym.scancode = scancode;
    // The key symbol is derived from the scancode through the current keyboard layout, as a real
    // key event would carry both.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    push(event);
  }

  // A positive y moves the wheel away from the user and scrolls up. A negative y scrolls down:
  // scroll(-20) takes RowsScroll to its last offset, 16.
  void scroll(int steps) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = SDL_GetWindowID(editor->window());
    event.wheel.y = steps;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(event);
  }

  // Scrolls `row` into view with Page Up / Page Down and clicks it at x.
  void click_row(int row, int x, Uint8 button = SDL_BUTTON_LEFT) {
    // Two Page Ups reach offset 0 from anywhere, since one page is 13 rows and the largest offset
    // is 16. For rows past the first screen, two Page Downs then reach offset 16. Row 27 then
    // lands in visible slot 27 - 16 = 11.
    press(SDL_SCANCODE_PAGEUP);
    press(SDL_SCANCODE_PAGEUP);
    if (row >= Editor::kVisibleRows) {
      press(SDL_SCANCODE_PAGEDOWN);
      press(SDL_SCANCODE_PAGEDOWN);
    }
    // The slot comes from the editor's actual row_offset, so the click hits the row even if the
    // paging above stopped short.
    click(x, slot_y(row - editor->row_offset), button);
  }

  // entry is an index into choices as it stands: 0 is always the keyboard and 1 the first
  // controller. This needs the list not to be scrolled.
  void choose(int entry) {
    click(kControllerX, kDeviceBarY);
    ASSERT_TRUE(editor->list_open);
    click(kControllerX, list_y(entry));
  }

  // Each virtual input change is followed by process_pending, so the editor handles the matching
  // joystick or controller event before the next step.
  void set_button(SDL_Joystick* joystick, int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    editor->process_pending();
  }
  void set_axis(SDL_Joystick* joystick, int axis, int value) {
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(value));
    editor->process_pending();
  }
  void set_hat(SDL_Joystick* joystick, int hat, Uint8 value) {
    SDL_JoystickSetVirtualHat(joystick, hat, value);
    editor->process_pending();
  }

  // One capture: click `row` in the active column, act, and compare the whole configuration
  // with the one before plus `change`. A capture still running afterwards is cancelled.
  struct Capture {
    const char* what;
    int row;
    std::function<void(EditorTest&)> act;
    std::function<void(vc::Config&)> change;  // null: nothing changes and the capture goes on
    const char* status;
  };
  // column_x picks the keyboard or controller column. Each capture starts from the configuration
  // left by the one before, so a later case can depend on an earlier change, as with row 8 in
  // KeyboardAndMouseCaptures.
  void run_captures(const std::vector<Capture>& captures, int column_x) {
    for (const Capture& c : captures) {
      SCOPED_TRACE(c.what);
      // The snapshot is taken before the click, so the final comparison covers everything the
      // click and the action changed.
      vc::Config expected = editor->config;
      click_row(c.row, column_x);
      ASSERT_EQ(editor->capture_row, c.row);
      // The prompt is read after the click. An input the capture should ignore must then leave
      // this exact text.
      const std::string prompt = editor->status;
      c.act(*this);
      // An Escape case passes an empty change. The capture ends, the status says it was cancelled,
      // and the configuration stays equal to the snapshot.
      if (c.change) {
        c.change(expected);
        EXPECT_EQ(editor->capture_row, -1);
        EXPECT_EQ(editor->status, c.status);
      } else {
        EXPECT_EQ(editor->capture_row, c.row);
        EXPECT_EQ(editor->status, prompt);
        // Escape cancels the capture that is still running, so the next case begins with no
        // capture. The assertion on done below checks that this Escape did not close the editor.
        press(SDL_SCANCODE_ESCAPE);
      }
      EXPECT_EQ(editor->config, expected);
      EXPECT_FALSE(editor->done);
    }
  }

  // The per-test settings directory, removed in both SetUp and TearDown.
  fs::path dir;
  // Null between a reset and the next start(). plug and unplug look at it to decide whether to
  // process events.
  std::unique_ptr<Editor> editor;
  // The test's open virtual-device handles, in plug order.
  std::vector<SDL_Joystick*> devices;
};

// Only the label of each choice is kept, so a test can compare the whole visible list in one
// expectation.
std::vector<std::string> labels(const std::vector<Choice>& choices) {
  std::vector<std::string> out;
  for (const Choice& choice : choices) out.push_back(choice.label);
  return out;
}

// The test X server's screen is 1280 by 1024, so a centred 1050 by 770 window lands at x 115 and y
// 127.
TEST_F(EditorTest, OpensItsWindowCentredAtItsSize) {
  start();
  EXPECT_STREQ(SDL_GetWindowTitle(editor->window()), "Vantor Port - Input Bindings");
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(editor->window(), &w, &h);
  SDL_GetWindowPosition(editor->window(), &x, &y);
  EXPECT_EQ(w, 1050);
  EXPECT_EQ(h, 770);
  EXPECT_EQ(x, (1280 - 1050) / 2);
  EXPECT_EQ(y, (1024 - 770) / 2);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS), "0");
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
}

// Each case sets up devices and a controls.ini, starts the editor, and checks its choices, the
// selected index and the status.
TEST_F(EditorTest, DeviceListAndInitialSelection) {
  const struct {
    const char* what;
    bool pad, stick;
    const char* selected;  // controls.ini selects: "" keyboard, "pad" the pad, else that key
    std::vector<std::string> labels;
    int device_index;
    const char* status;
  } cases[] = {
      {"nothing connected",
       false,
       false,
       "",
       {"KEYBOARD / MOUSE"},
       Editor::kKeyboard,
       "KEYBOARD / MOUSE selected. Choose another device from the dropdown."},
      {"a pad and a raw joystick",
       true,
       true,
       "",
       {"KEYBOARD / MOUSE", "GAMEPAD 1 - Vantor Test Pad", "JOYSTICK 2 - Vantor Test Stick"},
       Editor::kKeyboard,
       "KEYBOARD / MOUSE selected. Choose another device from the dropdown."},
      {"the selected pad connected",
       true,
       false,
       "pad",
       {"KEYBOARD / MOUSE", "GAMEPAD 1 - Vantor Test Pad"},
       0,
       "CONTROLLER selected. Keyboard and mouse do not override gameplay"},
      {"the selected controller missing",
       true,
       false,
       "0300dead5e0400008e02000010010000",
       {"KEYBOARD / MOUSE", "GAMEPAD 1 - Vantor Test Pad", "SAVED CONTROLLER (DISCONNECTED)"},
       Editor::kDisconnected,
       "Selected controller is offline. Reconnect it or choose another device"},
  };
  // Every case ends by destroying the editor, unplugging its devices and deleting controls.ini, so
  // the next case starts from an empty directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_Joystick* pad = c.pad ? plug(true, kPadName) : nullptr;
    SDL_Joystick* stick = c.stick ? plug(false, kStickName) : nullptr;
    // The "pad" placeholder is replaced by the pad's real GUID key, which is only known once the
    // pad is plugged in.
    const std::string selected = c.selected == std::string("pad") ? key_of(pad) : c.selected;
    if (!selected.empty()) select_in_file(selected);
    start();
    EXPECT_EQ(labels(editor->choices), c.labels);
    EXPECT_EQ(editor->device_index, c.device_index);
    EXPECT_EQ(editor->status, c.status);
    // The test expects device_open to be true exactly when device_index is zero or more, that is,
    // when a live joystick is selected.
    EXPECT_EQ(editor->device_open(), c.device_index >= 0);
    // Whatever is connected, the first choice is the keyboard, with key "keyboard".
    EXPECT_EQ(editor->choices[0], (Choice{Editor::kKeyboard, "keyboard", "KEYBOARD / MOUSE"}));
    if (pad) {
      EXPECT_EQ(editor->choices[1].key, key_of(pad));
      EXPECT_EQ(editor->choices[1].key.size(), 32u);
    }
    if (stick) {
      EXPECT_EQ(editor->choices[2].key, key_of(stick));
    }
    // A saved key with no matching device gets one extra entry at the end of the list that carries
    // the saved key, so it can still be chosen and saved.
    if (c.device_index == Editor::kDisconnected) {
      EXPECT_EQ(editor->choices.back(), (Choice{Editor::kDisconnected, selected, "SAVED CONTROLLER (DISCONNECTED)"}));
    }
    editor.reset();
    if (pad) unplug(pad);
    if (stick) unplug(stick);
    fs::remove(dir / "controls.ini");
  }
}

// The keyboard and the pad each keep their own bindings in memory while the user switches between
// them, and SAVE writes one profile per device plus controls.ini.
TEST_F(EditorTest, ChoosingDevicesKeepsEachDevicesBindings) {
  SDL_Joystick* pad = plug(true, kPadName);
  start();
  // The keyboard is active first, so this capture edits the keyboard profile in the keyboard
  // column.
  run_captures({{"B to X", 1, [](EditorTest& t) { t.press(SDL_SCANCODE_X); },
                 [](vc::Config& c) { c.bindings[1].key = SDL_SCANCODE_X; }, "Keyboard binding updated"}},
               kKeyboardX);

  // Escape and a click beside the entries close the list without choosing.
  click(kControllerX, kDeviceBarY);
  EXPECT_TRUE(editor->list_open);
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(editor->list_open);
  EXPECT_FALSE(editor->done);
  click(kControllerX, kDeviceBarY);
  // With two choices, entry 5 lies below the list. The click closes the list and leaves the
  // keyboard selected.
  click(kControllerX, list_y(5));
  EXPECT_FALSE(editor->list_open);
  EXPECT_EQ(editor->device_index, Editor::kKeyboard);

  // Entry 1 is the pad. Its device_index is 0 because it is the first joystick.
  choose(1);
  EXPECT_FALSE(editor->list_open);
  EXPECT_EQ(editor->status, "CONTROLLER active. Keyboard/mouse gameplay input is disabled.");
  EXPECT_EQ(editor->device_index, 0);
  EXPECT_TRUE(editor->device_open());
  EXPECT_FALSE(editor->raw_joystick_open());
  // The pad has no profile yet, so it starts from defaults with controller mode and its key set.
  // The keyboard's X binding does not carry over.
  vc::Config pad_config = vc::defaults();
  pad_config.input_mode = true;
  pad_config.controller_key = pad_config.controller_guid = key_of(pad);
  EXPECT_EQ(editor->config, pad_config);
  run_captures({{"A to the Y button", 0,
                 [pad](EditorTest& t) {
                   t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, true);
                   t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, false);
                 },
                 [](vc::Config& c) { c.bindings[0].pad_button = SDL_CONTROLLER_BUTTON_Y; }, "Gamepad button updated"}},
               kControllerX);

  // Back on the keyboard, its captured X binding returns and controller_key is cleared.
  choose(0);
  EXPECT_EQ(editor->status, "KEYBOARD / MOUSE active. Its own bindings will be saved.");
  EXPECT_FALSE(editor->device_open());
  EXPECT_FALSE(editor->config.input_mode);
  EXPECT_EQ(editor->config.controller_key, "");
  EXPECT_EQ(editor->config.bindings[1].key, SDL_SCANCODE_X);
  // Choosing the pad again brings back its captured Y button, so neither switch lost the other
  // device's edit.
  choose(1);
  EXPECT_EQ(editor->config.bindings[0].pad_button, SDL_CONTROLLER_BUTTON_Y);

  // A successful save both marks the editor as saved and closes it.
  click(kSaveX, kButtonsY);
  EXPECT_EQ(editor->status, "Saved active device and profiles");
  EXPECT_TRUE(editor->saved);
  EXPECT_TRUE(editor->done);
  // The keyboard profile on disk keeps its X binding even though the pad was active at save time.
  EXPECT_EQ(vc::load(vc::profile_path(dir, "keyboard")).bindings[1].key, SDL_SCANCODE_X);
  EXPECT_EQ(vc::load(vc::profile_path(dir, key_of(pad))), editor->config);
  EXPECT_EQ(vc::load(dir / "controls.ini"), editor->config);
}

// Nine raw joysticks plus the keyboard give 10 entries. Only 9 are visible, so the list scrolls
// between offsets 0 and 1.
TEST_F(EditorTest, DeviceListScrolls) {
  for (int i = 0; i < 9; ++i) plug(false, kStickName);
  start();
  click(kControllerX, kDeviceBarY);
  ASSERT_EQ(editor->choices.size(), 10u);
  const struct {
    std::function<void(EditorTest&)> act;
    int offset;
  } steps[] = {
      {[](EditorTest& t) { t.scroll(-3); }, 1},  // wheel towards the user: later entries, at most 10 - 9
      {[](EditorTest& t) { t.scroll(2); }, 0},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_DOWN); }, 1},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_DOWN); }, 1},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_UP); }, 0},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_UP); }, 0},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_DOWN); }, 1},
  };
  for (const auto& step : steps) {
    step.act(*this);
    EXPECT_EQ(editor->list_offset, step.offset);
    // row_offset stays 0 throughout, so the open list takes the wheel and the arrow keys away from
    // the binding rows.
    EXPECT_EQ(editor->row_offset, 0);
    EXPECT_TRUE(editor->list_open);
  }
  // At offset 1, visible slot 8 shows entry 9, the ninth joystick, which has device index 8.
  click(kControllerX, list_y(8));  // the last visible slot is entry 9
  EXPECT_EQ(editor->device_index, 8);
  EXPECT_TRUE(editor->raw_joystick_open());
}

// The largest row offset is 16. A wheel step moves one row (16 + 3 steps up = 13), and Page
// Up/Down move 13 rows and clamp at 0 and 16.
TEST_F(EditorTest, RowsScroll) {
  start();
  const struct {
    std::function<void(EditorTest&)> act;
    int offset;
  } steps[] = {
      {[](EditorTest& t) { t.scroll(-20); }, 16},
      {[](EditorTest& t) { t.scroll(3); }, 13},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_PAGEUP); }, 0},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_PAGEDOWN); }, 13},
      {[](EditorTest& t) { t.press(SDL_SCANCODE_PAGEDOWN); }, 16},
      {[](EditorTest& t) { t.scroll(-1); }, 16},
  };
  for (const auto& step : steps) {
    step.act(*this);
    EXPECT_EQ(editor->row_offset, step.offset);
  }
  // At offset 16, slot 8 is row 16 + 8 = 24.
  click(kKeyboardX, slot_y(8));  // row 24, Aim Right
  EXPECT_EQ(editor->capture_row, 24);
}

// With the keyboard active, keys and mouse buttons captured in the keyboard column replace each
// other. Delete and Backspace clear the key instead of being bound.
TEST_F(EditorTest, KeyboardAndMouseCaptures) {
  start();
  run_captures(
      {
          {"a key", 1, [](EditorTest& t) { t.press(SDL_SCANCODE_X); },
           [](vc::Config& c) { c.bindings[1].key = SDL_SCANCODE_X; }, "Keyboard binding updated"},
          {"a key replaces a mouse button", 8, [](EditorTest& t) { t.press(SDL_SCANCODE_LSHIFT); },
           [](vc::Config& c) { c.bindings[8].key = SDL_SCANCODE_LSHIFT, c.bindings[8].mouse = 0; },
           "Keyboard binding updated"},
          {"a mouse button, even over CANCEL", 11,
           [](EditorTest& t) { t.click(kCancelX, kButtonsY, SDL_BUTTON_MIDDLE); },
           [](vc::Config& c) { c.bindings[11].key = 0, c.bindings[11].mouse = SDL_BUTTON_MIDDLE; },
           "Mouse binding updated"},
          {"a row further down", 17, [](EditorTest& t) { t.press(SDL_SCANCODE_UP); },
           [](vc::Config& c) { c.bindings[17].key = SDL_SCANCODE_UP; }, "Keyboard binding updated"},
          {"Delete", 12, [](EditorTest& t) { t.press(SDL_SCANCODE_DELETE); },
           [](vc::Config& c) { c.bindings[12].key = 0; }, "Binding cleared"},
          {"Backspace", 8, [](EditorTest& t) { t.press(SDL_SCANCODE_BACKSPACE); },
           [](vc::Config& c) { c.bindings[8].key = 0; }, "Binding cleared"},
          {"Escape", 2, [](EditorTest& t) { t.press(SDL_SCANCODE_ESCAPE); }, [](vc::Config&) {}, "Capture cancelled"},
      },
      kKeyboardX);
}

// The first Escape only ends the capture, a held repeat of it is ignored, and only a fresh press
// closes the editor. Nothing is written.
TEST_F(EditorTest, EscapeCancelsTheCaptureThenCloses) {
  start();
  click_row(3, kKeyboardX);
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(editor->capture_row, -1);
  EXPECT_EQ(editor->status, "Capture cancelled");
  EXPECT_FALSE(editor->done);
  press(SDL_SCANCODE_ESCAPE, true);  // the same press, held
  EXPECT_FALSE(editor->done);
  press(SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(editor->done);
  EXPECT_FALSE(editor->saved);
  EXPECT_TRUE(files_in(dir).empty());
}

// With the keyboard active, clicks in the controller column, on the action label and on a stick
// row (25) start nothing. Once a controller is chosen, only the controller column starts captures.
TEST_F(EditorTest, CapturesStartOnlyInTheActiveColumn) {
  plug(true, kPadName);
  start();
  const struct {
    const char* what;
    int row, x;
  } keyboard_mode[] = {{"controller column", 0, kControllerX}, {"label", 0, 100}, {"stick row", 25, kKeyboardX}};
  for (const auto& c : keyboard_mode) {
    SCOPED_TRACE(c.what);
    click_row(c.row, c.x);
    EXPECT_EQ(editor->capture_row, -1);
  }
  choose(1);
  ASSERT_TRUE(editor->device_open());
  click_row(0, kKeyboardX);
  EXPECT_EQ(editor->capture_row, -1);
  // x 1025 lies near the right edge of the 1050-pixel window and still counts as the controller
  // column.
  click_row(0, 1025);
  EXPECT_EQ(editor->capture_row, 0);
  EXPECT_EQ(editor->status, "Press selected controller button / move an axis (Delete clears)");
}

TEST_F(EditorTest, GameControllerCaptures) {
  SDL_Joystick* pad = plug(true, kPadName);
  select_in_file(key_of(pad));
  start();
  ASSERT_TRUE(editor->device_open());
  // Each axis action moves the axis to a value and back to 0, processing events after each step,
  // as a real stick would.
  auto axis = [pad](int a, int value) {
    return [pad, a, value](EditorTest& t) {
      t.set_axis(pad, a, value);
      t.set_axis(pad, a, 0);
    };
  };
  run_captures(
      {
          {"button", 0,
           [pad](EditorTest& t) {
             t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, true);
             t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, false);
           },
           [](vc::Config& c) { c.bindings[0].pad_button = SDL_CONTROLLER_BUTTON_Y; }, "Gamepad button updated"},
          {"axis at +23000", 1, axis(SDL_CONTROLLER_AXIS_LEFTX, 23000), nullptr, ""},
          {"axis at -23000", 1, axis(SDL_CONTROLLER_AXIS_LEFTX, -23000), nullptr, ""},
          {"axis past +23000", 2, axis(SDL_CONTROLLER_AXIS_RIGHTX, 23001),
           [](vc::Config& c) { c.bindings[2].pad_button = -1, c.bindings[2].pad_axis = SDL_CONTROLLER_AXIS_RIGHTX; },
           "Gamepad axis updated"},
          {"axis past -23000", 3, axis(SDL_CONTROLLER_AXIS_LEFTY, -32768),
           [](vc::Config& c) {
             c.bindings[3].pad_button = -1, c.bindings[3].pad_axis = SDL_CONTROLLER_AXIS_LEFTY;
             c.bindings[3].pad_sign = -1;
           },
           "Gamepad axis updated"},
          {"stick axis", 26, axis(SDL_CONTROLLER_AXIS_RIGHTY, 30000),
           [](vc::Config& c) { c.sticks[1].axis = SDL_CONTROLLER_AXIS_RIGHTY; }, "Gamepad axis updated"},
          {"button on a stick row", 27,
           [pad](EditorTest& t) {
             t.set_button(pad, SDL_CONTROLLER_BUTTON_A, true);
             t.set_button(pad, SDL_CONTROLLER_BUTTON_A, false);
           },
           nullptr, ""},
          {"keyboard key", 5, [](EditorTest& t) { t.press(SDL_SCANCODE_X); }, nullptr, ""},
          {"Delete", 9, [](EditorTest& t) { t.press(SDL_SCANCODE_DELETE); },
           [](vc::Config& c) { c.bindings[9].pad_button = c.bindings[9].pad_axis = -1; }, "Binding cleared"},
          {"Delete on a stick row", 28, [](EditorTest& t) { t.press(SDL_SCANCODE_DELETE); },
           [](vc::Config& c) { c.sticks[3].axis = -1; }, "Binding cleared"},
          {"Escape", 4, [](EditorTest& t) { t.press(SDL_SCANCODE_ESCAPE); }, [](vc::Config&) {}, "Capture cancelled"},
      },
      kControllerX);
}

// A raw joystick fills the joy_* fields instead of the pad_* ones. Hats bind with their direction,
// and the same ±23000 threshold applies.
TEST_F(EditorTest, RawJoystickCaptures) {
  SDL_Joystick* stick = plug(false, kStickName);
  select_in_file(key_of(stick));
  start();
  ASSERT_TRUE(editor->raw_joystick_open());
  run_captures(
      {
          {"button", 0,
           [stick](EditorTest& t) {
             t.set_button(stick, 2, true);
             t.set_button(stick, 2, false);
           },
           [](vc::Config& c) { c.bindings[0].joy_button = 2; }, "Joystick button updated"},
          {"axis at -23000", 1, [stick](EditorTest& t) { t.set_axis(stick, 1, -23000), t.set_axis(stick, 1, 0); },
           nullptr, ""},
          {"axis past -23000", 1, [stick](EditorTest& t) { t.set_axis(stick, 1, -30000), t.set_axis(stick, 1, 0); },
           [](vc::Config& c) { c.bindings[1].joy_axis = 1, c.bindings[1].joy_sign = -1; }, "Joystick axis updated"},
          {"hat", 2,
           [stick](EditorTest& t) { t.set_hat(stick, 0, SDL_HAT_LEFT), t.set_hat(stick, 0, SDL_HAT_CENTERED); },
           [](vc::Config& c) { c.bindings[2].joy_hat = 0, c.bindings[2].joy_hat_value = SDL_HAT_LEFT; },
           "Joystick hat updated"},
          {"a button replaces the hat", 2,
           [stick](EditorTest& t) {
             t.set_button(stick, 3, true);
             t.set_button(stick, 3, false);
           },
           [](vc::Config& c) { c.bindings[2].joy_button = 3, c.bindings[2].joy_hat = -1; }, "Joystick button updated"},
          {"stick axis", 25, [stick](EditorTest& t) { t.set_axis(stick, 2, 30000), t.set_axis(stick, 2, 0); },
           [](vc::Config& c) { c.sticks[0].joy_axis = 2; }, "Joystick axis updated"},
          {"Delete", 0, [](EditorTest& t) { t.press(SDL_SCANCODE_DELETE); },
           [](vc::Config& c) { c.bindings[0].joy_button = -1; }, "Binding cleared"},
          {"Delete on a stick row", 25, [](EditorTest& t) { t.press(SDL_SCANCODE_BACKSPACE); },
           [](vc::Config& c) { c.sticks[0].joy_axis = -1; }, "Binding cleared"},
      },
      kControllerX);
}

// A right click on a stick row toggles that stick's invert flag without starting a capture. Row 27
// is sticks[2], which starts not inverted.
TEST_F(EditorTest, RightClickFlipsAStickAxis) {
  SDL_Joystick* pad = plug(true, kPadName);
  select_in_file(key_of(pad));
  start();
  for (const bool inverted : {false, true}) {  // right_x starts upright
    click_row(27, kControllerX, SDL_BUTTON_RIGHT);
    EXPECT_EQ(editor->config.sticks[2].invert, !inverted);
    EXPECT_EQ(editor->status, "Stick axis direction inverted");
    EXPECT_EQ(editor->capture_row, -1);
  }
  // On an action row a right click behaves like a left click and starts a capture.
  click_row(3, kControllerX, SDL_BUTTON_RIGHT);  // on an action row it starts a capture
  EXPECT_EQ(editor->capture_row, 3);
}

// Each click multiplies sensitivity by 1.25 (faster) or 0.8 (slower), clamped to 0.0001 to 0.1.
// The text shows the value times 100000, cut to a whole number: 0.005 × 1.25^5 ≈ 0.015259 shows as
// 1525.
TEST_F(EditorTest, MouseCameraAndSensitivity) {
  start();
  const struct {
    int x, clicks;
    float sensitivity;
    std::string shown;
  } cases[] = {
      {kFasterX, 5, 0.005f * 1.25f * 1.25f * 1.25f * 1.25f * 1.25f, "1525/100000"},
      {kFasterX, 30, 0.1f, "10000/100000"},
      {kSlowerX, 40, 0.0001f, "10/100000"},
      {754, 1, 0.005f * 1.25f, "624/100000"},  // the edges of the buttons; as a float this is just below 0.00625
      {461, 1, 0.005f * 0.8f, "400/100000"},
      {755, 1, 0.005f, "500/100000"},
      {460, 1, 0.005f, "500/100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Each case starts from the default sensitivity, so click counts are independent of earlier
    // cases.
    editor->config.sensitivity = vc::defaults().sensitivity;
    for (int i = 0; i < c.clicks; ++i) click(c.x, kOptionsY);
    EXPECT_EQ(editor->config.sensitivity, c.sensitivity);
    EXPECT_EQ(vtr::sensitivity_text(editor->config.sensitivity), c.shown);
  }
  // The mouse camera starts on. Clicks at y 124 and at y 105 each toggle it, off and then on
  // again.
  click(kMouseCameraX, kOptionsY);
  EXPECT_FALSE(editor->config.mouse_camera);
  click(kMouseCameraX, 105);
  EXPECT_TRUE(editor->config.mouse_camera);
}

// After the selected pad is unplugged, its edited layout and key remain selected through a
// disconnected entry, and SAVE still writes them.
TEST_F(EditorTest, UnpluggedControllerKeepsItsLayout) {
  SDL_Joystick* pad = plug(true, kPadName);
  const std::string key = key_of(pad);
  select_in_file(key);
  start();
  run_captures({{"A to the Y button", 0,
                 [pad](EditorTest& t) {
                   t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, true);
                   t.set_button(pad, SDL_CONTROLLER_BUTTON_Y, false);
                 },
                 [](vc::Config& c) { c.bindings[0].pad_button = SDL_CONTROLLER_BUTTON_Y; }, "Gamepad button updated"}},
               kControllerX);
  const vc::Config edited = editor->config;

  unplug(pad);
  EXPECT_EQ(editor->status, "Configured controller disconnected. Layout stays selected.");
  EXPECT_EQ(editor->device_index, Editor::kDisconnected);
  EXPECT_FALSE(editor->device_open());
  EXPECT_EQ(editor->config, edited);
  EXPECT_EQ(editor->choices, (std::vector<Choice>{{Editor::kKeyboard, "keyboard", "KEYBOARD / MOUSE"},
                                                  {Editor::kDisconnected, key, "SAVED CONTROLLER (DISCONNECTED)"}}));
  // Captures are refused while the selected controller is disconnected, with a status telling the
  // user to reconnect it.
  click_row(0, kControllerX);
  EXPECT_EQ(editor->capture_row, -1);
  EXPECT_EQ(editor->status, "Selected controller is disconnected. Connect it to capture inputs.");

  // Choosing the saved entry keeps the layout too.
  choose(1);
  EXPECT_EQ(editor->status, "Saved controller is disconnected; other devices will not be used");
  EXPECT_EQ(editor->config, edited);

  // Saving while disconnected writes the profile under the saved key and controls.ini.
  // load_selected then returns the same layout.
  click(kSaveX, kButtonsY);
  EXPECT_TRUE(editor->saved);
  EXPECT_EQ(vc::load(vc::profile_path(dir, key)), edited);
  EXPECT_EQ(vc::load(dir / "controls.ini"), edited);
  EXPECT_EQ(vc::load_selected(dir), edited);
}

// The list follows hot-plugging, and labels are numbered by the devices' current positions. When
// an earlier device goes away, the chosen pad keeps its selection at its new index.
TEST_F(EditorTest, HotPlugUpdatesTheList) {
  start();
  SDL_Joystick* stick = plug(false, kStickName);
  EXPECT_EQ(labels(editor->choices), (std::vector<std::string>{"KEYBOARD / MOUSE", "JOYSTICK 1 - Vantor Test Stick"}));
  SDL_Joystick* pad = plug(true, kPadName);
  // Entry 2 is the pad, plugged second, after the stick.
  choose(2);
  ASSERT_TRUE(editor->device_open());
  unplug(stick);  // the pad moves up to device index 0 and stays selected
  EXPECT_EQ(editor->device_index, 0);
  EXPECT_TRUE(editor->device_open());
  EXPECT_EQ(labels(editor->choices), (std::vector<std::string>{"KEYBOARD / MOUSE", "GAMEPAD 1 - Vantor Test Pad"}));
  EXPECT_EQ(editor->status, "CONTROLLER active. Keyboard/mouse gameplay input is disabled.");
  unplug(pad);
}

// A failed save leaves the editor open and not saved. Profiles are written before controls.ini, so
// a failure at controls.ini leaves only the keyboard profile, and an existing controls.ini keeps
// its bytes.
TEST_F(EditorTest, FailedSavesKeepTheEditorOpenAndWriteNothingHalfway) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string status;
    std::set<std::string> files_after;
  } cases[] = {
      {"input_profiles is a file",
       [](const fs::path& d) { std::ofstream(d / "input_profiles") << "mine"; },
       "Could not save device profile: keyboard",
       {"input_profiles"}},
      {"controls.ini is a folder",
       [](const fs::path& d) { fs::create_directory(d / "controls.ini"); },
       "Could not save active input device",
       {"controls.ini/", "input_profiles/", "input_profiles/keyboard.ini"}},
      {"the selected key has no profile name",
       [](const fs::path& d) { std::ofstream(d / "controls.ini") << "input_mode=controller\ncontroller_key=abc\n"; },
       "Could not save device profile: abc",
       {"controls.ini"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.prepare(dir);
    // The original controls.ini contents are kept only when it is a regular file. The folder case
    // then skips the byte comparison.
    const std::string controls_before = fs::is_regular_file(dir / "controls.ini") ? read(dir / "controls.ini") : "";
    start();
    click(kSaveX, kButtonsY);
    EXPECT_EQ(editor->status, c.status);
    EXPECT_FALSE(editor->done);
    EXPECT_FALSE(editor->saved);
    EXPECT_EQ(files_in(dir), c.files_after);
    if (!controls_before.empty()) {
      EXPECT_EQ(read(dir / "controls.ini"), controls_before);
    }
    editor.reset();
  }
}

// RESTORE resets bindings, the mouse camera, sensitivity and stick inversion to defaults. It keeps
// controller mode and the selected key and writes nothing.
TEST_F(EditorTest, RestoreDefaultsKeepsTheDevice) {
  SDL_Joystick* pad = plug(true, kPadName);
  select_in_file(key_of(pad));
  start();
  click_row(0, kControllerX);
  press(SDL_SCANCODE_DELETE);
  click(kMouseCameraX, kOptionsY);
  click(kFasterX, kOptionsY);
  // A right click on row 25 flips sticks[0].invert, which RESTORE must reset too.
  click_row(25, kControllerX, SDL_BUTTON_RIGHT);
  ASSERT_NE(editor->config.bindings[0], vc::defaults().bindings[0]);
  click(kRestoreX, kButtonsY);
  vc::Config expected = vc::defaults();
  expected.input_mode = true;
  expected.controller_key = expected.controller_guid = key_of(pad);
  EXPECT_EQ(editor->config, expected);
  EXPECT_EQ(editor->status, "Restored current device defaults (save to apply)");
  EXPECT_FALSE(editor->done);
  EXPECT_TRUE(files_in(dir) == std::set<std::string>{"controls.ini"});
}

// CANCEL, Escape and a quit event each close the editor without writing anything, after a
// sensitivity change that would otherwise be saved.
TEST_F(EditorTest, CancelQuitAndEscapeCloseWithoutSaving) {
  const struct {
    const char* what;
    std::function<void(EditorTest&)> act;
  } cases[] = {
      {"CANCEL", [](EditorTest& t) { t.click(kCancelX, kButtonsY); }},
      {"Escape", [](EditorTest& t) { t.press(SDL_SCANCODE_ESCAPE); }},
      {"window closed",
       [](EditorTest& t) {
         SDL_Event quit{};
         quit.type = SDL_QUIT;
         t.push(quit);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    click(kFasterX, kOptionsY);
    c.act(*this);
    EXPECT_TRUE(editor->done);
    EXPECT_FALSE(editor->saved);
    // run() returns at once once done is set, and it returns false because nothing was saved.
    EXPECT_FALSE(editor->run());  // returns at once: already done
    EXPECT_TRUE(files_in(dir).empty());
    editor.reset();
  }
}

// The frame as drawn: texts in the font at their places and colours. With
// VANTOR_EDITOR_SCREENSHOT set to a path, the frame is also written there as a BMP file.
TEST_F(EditorTest, DrawsTheSelectedController) {
  // The pad gets Y on row 0, sensitivity goes up once, and a capture is left running on row 2, so
  // the frame shows both a just-bound cell and a capturing cell.
  SDL_Joystick* pad = plug(true, kPadName);
  select_in_file(key_of(pad));
  start();
  click_row(0, kControllerX);
  set_button(pad, SDL_CONTROLLER_BUTTON_Y, true);
  set_button(pad, SDL_CONTROLLER_BUTTON_Y, false);
  click(kFasterX, kOptionsY);
  click_row(2, kControllerX);
  // The frame is drawn explicitly and read back from the renderer before any further event changes
  // it.
  editor->draw();
  const vtr::testing::Pixels pixels = vtr::testing::read_pixels(editor->renderer());
  ASSERT_EQ(pixels.width, 1050);
  if (const char* path = std::getenv("VANTOR_EDITOR_SCREENSHOT")) {
    // The surface wraps the pixel vector without copying. The const_cast is there only because
    // SDL's signature is not const, and the surface is freed before the pixels go out of scope.
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Uint32*>(pixels.data.data()), pixels.width,
                                                           pixels.height, 32, pixels.width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_SaveBMP(shot, path);
    SDL_FreeSurface(shot);
  }
  using vtr::testing::colour_at;
  using vtr::testing::text_at;
  // Binding rows alternate between the two shades: row 0 uses shades[0] and row 1 uses shades[1].
  // Cells in the active column use cell.
  const SDL_Color background{17, 25, 39, 255}, panel{36, 52, 78, 255}, cell{41, 59, 88, 255};
  const SDL_Color shades[] = {{26, 37, 56, 255}, {31, 44, 66, 255}};
  EXPECT_TRUE(colour_at(pixels, 5, 5, background));
  EXPECT_TRUE(text_at(pixels, 25, 18, "VANTOR PORT / INPUT BINDINGS", vtr::fg, background, 3));
  EXPECT_TRUE(text_at(pixels, 35, 68, "DEVICE:", vtr::accent, panel, 2));
  EXPECT_TRUE(text_at(pixels, 131, 68, "GAMEPAD: Vantor Test Pad", vtr::fg, panel, 2));
  EXPECT_TRUE(text_at(pixels, 995, 68, "V", vtr::fg, panel, 2));
  EXPECT_TRUE(text_at(pixels, 43, 116, "MOUSE CAMERA: ON", vtr::fg, panel, 2));
  EXPECT_TRUE(text_at(pixels, 770, 120, "RIGHT CLICK STICK AXIS TO FLIP", vtr::muted, background, 1));
  EXPECT_TRUE(text_at(pixels, 35, 163, "WII U ACTION", vtr::muted, background, 2));
  EXPECT_TRUE(text_at(pixels, 350, 163, "KEYBOARD / MOUSE", vtr::muted, background, 2));
  EXPECT_TRUE(text_at(pixels, 670, 163, "SELECTED CONTROLLER", vtr::accent, background, 2));
  // Row text baselines are 32 pixels apart starting at 201. Row 1 is at 233, row 2 at 265, and row
  // 12 ("Plus") at 585.
  EXPECT_TRUE(text_at(pixels, 35, 201, "A", vtr::fg, shades[0], 2));
  EXPECT_TRUE(text_at(pixels, 670, 201, "y", vtr::fg, cell, 2));  // just bound
  EXPECT_TRUE(text_at(pixels, 350, 233, "Space", vtr::muted, shades[1], 2));
  EXPECT_TRUE(text_at(pixels, 670, 265, "y", vtr::accent, cell, 2));  // capturing
  EXPECT_TRUE(colour_at(pixels, 660, 257, vtr::accent));              // the capture cell's frame
  EXPECT_TRUE(text_at(pixels, 35, 585, "Plus", vtr::fg, shades[0], 2));
  EXPECT_TRUE(text_at(pixels, 25, 620, "CONTROLLER-ONLY GAMEPLAY / MOUSE CAMERA OPTIONAL", vtr::muted, background, 2));
  EXPECT_TRUE(text_at(pixels, 25, 649, editor->status, vtr::accent, background, 2));
  EXPECT_TRUE(colour_at(pixels, 30, 690, {33, 84, 128, 255}));  // SAVE AND CLOSE
  EXPECT_TRUE(colour_at(pixels, 1015, 690, panel));             // CANCEL

  // Escape ends the capture on row 2 first, so the next click opens the device list and is not
  // taken by the capture.
  press(SDL_SCANCODE_ESCAPE);
  click(kControllerX, kDeviceBarY);  // the list over the rows
  editor->draw();
  const vtr::testing::Pixels list = vtr::testing::read_pixels(editor->renderer());
  // List entries are 33 pixels apart, matching list_y, and take the row shades in turn.
  EXPECT_TRUE(text_at(list, 35, 103, "KEYBOARD / MOUSE", vtr::fg, shades[0], 2));
  EXPECT_TRUE(text_at(list, 35, 136, "GAMEPAD 1 - Vantor Test Pad", vtr::fg, shades[1], 2));
  EXPECT_TRUE(colour_at(list, 23, 126, vtr::accent));  // the current device's frame
}

}  // namespace
