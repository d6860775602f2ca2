// The input-binding editor: a window, drawn with SDL's 2D renderer, in which the user picks the
// gameplay input device (keyboard and mouse, or one controller) and rebinds every action for
// it. It writes the binding files of bindings.h into an installation directory, and only when
// the user saves.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bindings.h"

namespace vtr {

// Opens the editor for the installation directory `dir` and returns once it closes: true when
// the user saved. With VANTOR_CONTROLS_SMOKE_TEST=1 it draws one frame and returns true
// without saving.
bool open_controls_editor(const std::filesystem::path& dir);

// The sensitivity as the editor shows it: whole hundred-thousandths, "1525/100000".
std::string sensitivity_text(float sensitivity);

// An entry of the device list.
struct Choice {
  int index = -1;  // SDL joystick device index; kKeyboard, or kDisconnected for a saved controller
  std::string key;
  std::string label;
  friend bool operator==(const Choice&, const Choice&) = default;
};

class Editor {
 public:
  static constexpr int kKeyboard = -1;
  static constexpr int kDisconnected = -2;
  static constexpr int kRowCount = 29;  // 25 actions, then the 4 stick axes
  static constexpr int kVisibleRows = 13;
  static constexpr int kMaxRowOffset = kRowCount - kVisibleRows;
  static constexpr int kVisibleChoices = 9;

  enum class CaptureKind { keyboard_mouse, controller };

  explicit Editor(std::filesystem::path dir);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // SDL, the window and renderer, the bindings and the initial device; false when SDL, the
  // window or the renderer cannot be had.
  bool start();
  // Handles events until the editor is done; the result is `saved`.
  bool run();
  // Handles every pending SDL event.
  void process_pending();
  void handle(const SDL_Event& event);
  // Draws one frame; paint() also presents it.
  void draw();
  void paint();

  void refresh_choices();
  void choose_device(int index, const std::string& key);

  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }
  // Whether the current device is open, as a game controller or as a raw joystick.
  bool device_open() const { return pad_ != nullptr || joystick_ != nullptr; }
  bool raw_joystick_open() const { return joystick_ != nullptr; }

  std::filesystem::path dir;
  vtr_controls::Config config;
  std::unordered_map<std::string, vtr_controls::Config> profiles;
  std::vector<Choice> choices;
  int device_index = kKeyboard;
  std::string device_key;
  bool list_open = false;
  int list_offset = 0;
  int row_offset = 0;
  int capture_row = -1;
  CaptureKind capture_kind = CaptureKind::keyboard_mouse;
  std::string status;
  bool done = false;
  bool saved = false;

 private:
  bool select_device(int index, const std::string& key);
  void close_device();
  SDL_JoystickID device_instance() const;
  void device_changed(const SDL_Event& event);
  void click(const SDL_MouseButtonEvent& button);
  void click_list(const SDL_MouseButtonEvent& button);
  void click_row(int row, const SDL_MouseButtonEvent& button);
  void wheel(const SDL_MouseWheelEvent& wheel);
  void key(const SDL_KeyboardEvent& key);
  // True when the event was input for the running capture (taken or ignored by it).
  bool capture(const SDL_Event& event);
  void clear_capture_row();
  void save_and_close();
  void restore_defaults();
  std::string device_label() const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_GameController* pad_ = nullptr;
  SDL_Joystick* joystick_ = nullptr;
  bool sdl_started_ = false;
};

}  // namespace vtr
