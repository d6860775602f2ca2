/*
 * Builds and drives the graphical setup window through the GTK entry points in its api member,
 * while a SetupSession does the work in the background. run_gui loads GTK, checks for a display,
 * fills in the default installation directory and whether one is installed, then calls build and
 * run. While gtk_main runs, a 120 ms timer calls tick, which moves session output into the log
 * view, progress bar and status line. Button handlers start, validate, cancel or launch through
 * begin and launch_installed. Every handler runs inside guarded, and refresh_sensitivity
 * recomputes the enabled controls after each change of state.
 */
#include "window.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "editor.h"
#include "process.h"
#include "window_rules.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

// GTK's and GLib's constants, as the public headers number them.
constexpr int kToplevel = 0;
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;
constexpr int kPolicyAutomatic = 1;
constexpr int kWrapWord = 2;
constexpr int kActionOpen = 0;
constexpr int kActionSelectFolder = 2;
// These are the response ids gtk_dialog_run reports; choose compares only against kResponseAccept.
constexpr int kResponseCancel = -6;
constexpr int kResponseAccept = -3;

// This is the period of the timer that run sets up for tick_cb. Each tick drains whatever output
// arrived since the last one, and pulses the bar once while no percent is known.
constexpr unsigned kTickMs = 120;

// This text shows in the log view until begin empties the view at the start of each run.
const char* const kWelcome =
    "No game files or generated code are included in the release.\nDownloads require an internet connection.\n";

// Recovers the Window from the user-data pointer that connect, build and run pass to GTK as this.
Window& of(void* self) { return *static_cast<Window*>(self); }

// Only the first character is tested, so "1" or "10" turn the smoke test on and "true" does not.
// When it is on, the first tick quits the main loop, so the window closes without a user.
bool smoke_test() {
  const char* value = std::getenv("VANTOR_GUI_SMOKE_TEST");
  return value != nullptr && value[0] == '1';
}

// The error_code overload makes a missing or unreadable path read as false instead of throwing
// into a GTK handler. An empty path is refused before any lookup.
bool regular_file(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// An empty entry names no installation: without this, "Vantor" in the current directory would
// count as one.
bool can_launch_at(const std::string& output) { return !output.empty() && SetupSession::can_launch(output); }

}  // namespace

// The api member is default-constructed here, which loads GTK and can throw; run_gui catches that
// and reports the runtime as missing.
Window::Window(const Options& options, const fs::path& self) : options(options), session(self) {}

// For the two-argument signals used here, clicked and changed, whose handlers receive the widget
// and this. No destroy notifier is given and the flags are zero.
void Window::connect(void* widget, const char* signal, void (*handler)(void*, void*)) {
  api.g_signal_connect_data(widget, signal, reinterpret_cast<void (*)()>(handler), this, nullptr, 0);
}

// Must run after gtk_init_check and after installed is set, because the status line's first text
// depends on installed. The entries start from options, which run_gui has already completed.
void Window::build() {
  const auto& g = api;
  window = g.gtk_window_new(kToplevel);
  g.gtk_window_set_title(window, "Vantor Port - Setup");
  g.gtk_window_set_default_size(window, 790, 665);
  g.gtk_window_set_resizable(window, 1);
  // Connected directly rather than through connect, because delete-event handlers take three
  // arguments and return a value.
  g.g_signal_connect_data(window, "delete-event", reinterpret_cast<void (*)()>(&Window::delete_cb), this, nullptr, 0);

  void* box = g.gtk_box_new(kVertical, 12);
  g.gtk_container_set_border_width(box, 20);
  g.gtk_container_add(window, box);

  // Labels are left-aligned and packed without expanding, so extra height goes to the log view
  // below.
  const auto label = [&](const char* text) {
    void* widget = g.gtk_label_new(text);
    g.gtk_label_set_xalign(widget, 0.0f);
    g.gtk_box_pack_start(box, widget, 0, 0, 0);
    return widget;
  };
  const auto row = [&] {
    void* widget = g.gtk_box_new(kHorizontal, 8);
    g.gtk_box_pack_start(box, widget, 0, 0, 0);
    return widget;
  };
  // Entries expand to fill their row, which leaves the buttons after them at their natural width.
  const auto entry = [&](void* parent, const fs::path& initial) {
    void* widget = g.gtk_entry_new();
    g.gtk_entry_set_text(widget, initial.string().c_str());
    g.gtk_box_pack_start(parent, widget, 1, 1, 0);
    return widget;
  };
  const auto button = [&](void* parent, const char* text, void (*handler)(void*, void*)) {
    void* widget = g.gtk_button_new_with_label(text);
    g.gtk_box_pack_start(parent, widget, 0, 0, 0);
    connect(widget, "clicked", handler);
    return widget;
  };

  label("VANTOR 1  /  PC PORT");
  // Only this long line wraps; the other labels stay on single lines.
  g.gtk_label_set_line_wrap(
      label("Select a dump of the supported EUR v16 game. Setup recompiles it only on this computer."), 1);

  label("Game dump (source: raw folder, ZIP, WUD, or WUX)");
  void* dump_row = row();
  dump_entry = entry(dump_row, options.rom);
  button(dump_row, "Choose file", &Window::file_cb);
  button(dump_row, "Choose folder", &Window::folder_cb);

  label("Installation directory (destination for compiled game)");
  void* output_row = row();
  output_entry = entry(output_row, options.output);
  connect(output_entry, "changed", &Window::output_changed_cb);
  button(output_row, "Browse", &Window::output_cb);

  label("Java executable for encrypted WUD/WUX (optional)");
  void* java_row = row();
  java_entry = entry(java_row, options.java);
  button(java_row, "Browse", &Window::java_cb);

  label("JWUDTool.jar for encrypted WUD/WUX (optional)");
  void* jwud_row = row();
  jwud_entry = entry(jwud_row, options.jwud);
  button(jwud_row, "Browse", &Window::jwud_cb);

  void* launch_row = row();
  launch_check = g.gtk_check_button_new_with_label("Launch game when setup completes");
  // The box is checked unless the options asked for no launch; tick reads it when an install ends.
  g.gtk_toggle_button_set_active(launch_check, options.no_launch ? 0 : 1);
  g.gtk_box_pack_start(launch_row, launch_check, 1, 1, 0);
  controls_button = g.gtk_button_new_with_label("Controls...");
  g.gtk_box_pack_end(launch_row, controls_button, 0, 0, 0);
  connect(controls_button, "clicked", &Window::controls_cb);

  void* actions = row();
  install_button = button(actions, "Install / Rebuild", &Window::start_cb);
  validate_button = button(actions, "Validate dump", &Window::verify_cb);
  launch_button = button(actions, "Launch installed game", &Window::launch_cb);
  cancel_button = button(actions, "Cancel setup", &Window::cancel_cb);
  log_button = button(actions, "Open full log", &Window::log_cb);

  progress_bar = g.gtk_progress_bar_new();
  g.gtk_box_pack_start(box, progress_bar, 0, 0, 0);

  status_label =
      label(installed ? "Existing installation found. You can launch it or select a new dump." : "Ready to set up.");

  void* scrolled = g.gtk_scrolled_window_new(nullptr, nullptr);
  g.gtk_scrolled_window_set_policy(scrolled, kPolicyAutomatic, kPolicyAutomatic);
  // The log view is at least 170 pixels high and is the only widget packed to expand, so it takes
  // all the height the window gains.
  g.gtk_widget_set_size_request(scrolled, -1, 170);
  g.gtk_box_pack_start(box, scrolled, 1, 1, 0);
  text_view = g.gtk_text_view_new();
  g.gtk_text_view_set_editable(text_view, 0);
  g.gtk_text_view_set_cursor_visible(text_view, 0);
  g.gtk_text_view_set_wrap_mode(text_view, kWrapWord);
  // A length of -1 lets GTK take the text up to its terminating NUL.
  g.gtk_text_buffer_set_text(g.gtk_text_view_get_buffer(text_view), kWelcome, -1);
  g.gtk_container_add(scrolled, text_view);
}

// refresh_sensitivity runs before the window is shown, so no button is briefly enabled. gtk_main
// returns after gtk_main_quit, from delete_cb or a smoke-test tick. Only after a smoke-test tick
// does the window still exist, and it is then destroyed here.
void Window::run() {
  refresh_sensitivity();
  api.gtk_widget_show_all(window);
  api.g_timeout_add(kTickMs, &Window::tick_cb, this);
  api.gtk_main();
  if (!window_destroyed_) {
    api.gtk_widget_destroy(window);
    window_destroyed_ = true;
  }
}

// GTK may return null here; callers get an empty string instead, which begin and can_launch_at
// treat as unset.
std::string Window::entry_text(void* entry) const {
  const char* text = api.gtk_entry_get_text(entry);
  return text != nullptr ? text : "";
}

void Window::set_status(const std::string& text) { api.gtk_label_set_text(status_label, text.c_str()); }

// Recomputed from current state rather than tracked: whether the session runs, whether the output
// entry names a launchable installation, whether that entry is non-empty, and whether a log file
// exists. Install and Validate share one flag, and the check box and four entries share another.
void Window::refresh_sensitivity() {
  const std::string output = entry_text(output_entry);
  const Sensitivity s =
      sensitivity(session.running(), can_launch_at(output), !output.empty(), regular_file(session.log_path()));
  const auto set = [&](void* widget, bool sensitive) { api.gtk_widget_set_sensitive(widget, sensitive ? 1 : 0); };
  set(install_button, s.run);
  set(validate_button, s.run);
  set(launch_button, s.launch);
  set(cancel_button, s.cancel);
  set(controls_button, s.controls);
  set(log_button, s.open_log);
  for (void* input : {launch_check, dump_entry, output_entry, java_entry, jwud_entry}) set(input, s.inputs);
}

// The button list is variadic, so its end marker must be a typed null pointer.
void Window::choose(void* entry, const char* title, int action, const char* accept) {
  void* dialog = api.gtk_file_chooser_dialog_new(title, window, action, "_Cancel", kResponseCancel, accept,
                                                 kResponseAccept, static_cast<const char*>(nullptr));
  const std::string current = entry_text(entry);
  if (!current.empty()) api.gtk_file_chooser_set_filename(dialog, current.c_str());
  // gtk_dialog_run blocks until the dialog is answered. Only Accept copies the chosen name, which
  // GTK allocates and g_free releases. A null name or Cancel leaves the entry unchanged, and the
  // dialog is destroyed on every path.
  if (api.gtk_dialog_run(dialog) == kResponseAccept) {
    if (char* chosen = api.gtk_file_chooser_get_filename(dialog)) {
      api.gtk_entry_set_text(entry, chosen);
      api.g_free(chosen);
    }
  }
  api.gtk_widget_destroy(dialog);
}

// The entries are copied into options first, so a later run or launch uses what the user typed. An
// empty dump or output, or a dump that does not exist, only sets a status and starts nothing.
void Window::begin(bool validate) {
  options.rom = entry_text(dump_entry);
  options.output = entry_text(output_entry);
  options.java = entry_text(java_entry);
  options.jwud = entry_text(jwud_entry);
  if (options.rom.empty() || options.output.empty()) {
    set_status("Please select a dump and installation directory.");
    return;
  }
  std::error_code error;
  if (!fs::exists(options.rom, error)) {
    set_status("The selected dump does not exist.");
    return;
  }
  // Resets the bar to pulsing, since tick pulses while last_percent is negative, and empties the
  // log before starting. These resets happen even when start then throws.
  last_percent = -1;
  validating = validate;
  api.gtk_progress_bar_set_fraction(progress_bar, 0.0);
  log.clear();
  api.gtk_text_buffer_set_text(api.gtk_text_view_get_buffer(text_view), "", 0);
  try {
    // If start throws, its message becomes the status and the controls keep their previous state.
    session.start(options, validate);
  } catch (const std::exception& e) {
    set_status(e.what());
    return;
  }
  set_status(validate ? "Validating dump..." : "Setting up (this may take time)...");
  refresh_sensitivity();
}

// While the whole log stays within kOutputCap, only the new chunk is converted and appended. Once
// the log exceeds the cap, it is trimmed and the view is replaced with all of it, so the view
// never holds more than log does.
void Window::append_log(const std::string& chunk) {
  void* buffer = api.gtk_text_view_get_buffer(text_view);
  log += chunk;
  if (log.size() <= kOutputCap) {
    const std::string shown = displayable(chunk);
    api.gtk_text_buffer_insert_at_cursor(buffer, shown.data(), static_cast<int>(shown.size()));
  } else {
    trim_output(log, true);  // a character cut in two would show as a replacement mark
    const std::string shown = displayable(log);
    api.gtk_text_buffer_set_text(buffer, shown.data(), static_cast<int>(shown.size()));
  }
  // Scrolling to the insert mark keeps the newest text in view.
  api.gtk_text_view_scroll_mark_onscreen(text_view, api.gtk_text_buffer_get_insert(buffer));
}

// Returns whether the timer should keep running; only the smoke test stops it.
bool Window::tick() {
  std::string chunk;
  int exit_status = -1;
  SetupProgress progress;
  const bool ended = session.consume(chunk, exit_status, &progress);
  if (!chunk.empty()) append_log(chunk);
  if (const auto status = status_for(chunk, progress)) set_status(*status);
  // A non-empty stage marks a progress line in this tick. Percent 40 sets the bar to 0.4, while
  // percent -1 leaves last_percent negative so the bar keeps pulsing below.
  if (!progress.stage.empty()) {
    last_percent = progress.percent;
    if (progress.percent >= 0) api.gtk_progress_bar_set_fraction(progress_bar, progress.percent / 100.0);
  }
  if (session.running() && last_percent < 0) api.gtk_progress_bar_pulse(progress_bar);
  // On the session's end, success fills the bar and failure empties it. The game starts by itself
  // only after an install, not a validation, and only when the output holds a launchable
  // installation and the check box is set.
  if (ended) {
    const bool success = exit_status == 0;
    api.gtk_progress_bar_set_fraction(progress_bar, success ? 1.0 : 0.0);
    set_status(success ? "Operation completed successfully." : "Setup failed or was cancelled; review the log.");
    refresh_sensitivity();
    if (success && !validating && can_launch_at(entry_text(output_entry)) &&
        api.gtk_toggle_button_get_active(launch_check)) {
      launch_installed();
    }
  }
  if (smoke_test()) {
    api.gtk_main_quit();
    return false;
  }
  return true;
}

void Window::launch_installed() {
  const std::string output = entry_text(output_entry);
  if (!can_launch_at(output)) {
    set_status("No installed game executable found.");
    return;
  }
  // Absolute, since the game is started after changing into the directory.
  const fs::path directory = absolute_path(output);
  // Started by path, never searched in PATH, with the installation as its working directory.
  // started only says that a process was created, not that the game ran.
  const bool started = start_detached(directory / "Vantor", {}, directory, false);
  set_status(started ? "Launched installed game." : "Unable to launch game.");
}

// Each GTK handler runs its body through here with the Window taken from the user-data pointer. A
// std::exception becomes the status text; other exception types are not caught.
template <typename Body>
void Window::guarded(void* self, Body&& body) {
  // GTK calls the handlers from C: nothing may unwind through its frames.
  Window& w = of(self);
  try {
    body(w);
  } catch (const std::exception& e) {
    w.set_status(e.what());
  }
}

void Window::file_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.choose(w.dump_entry, "Select file", kActionOpen, "_Open"); });
}

void Window::folder_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.choose(w.dump_entry, "Select directory", kActionSelectFolder, "_Select"); });
}

void Window::output_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.choose(w.output_entry, "Select directory", kActionSelectFolder, "_Select"); });
}

void Window::java_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.choose(w.java_entry, "Select file", kActionOpen, "_Open"); });
}

void Window::jwud_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.choose(w.jwud_entry, "Select file", kActionOpen, "_Open"); });
}

void Window::output_changed_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.refresh_sensitivity(); });
}

// The editor works on the output directory; its result only chooses which status message is shown.
void Window::controls_cb(void*, void* self) {
  guarded(self, [](Window& w) {
    const std::string output = w.entry_text(w.output_entry);
    if (output.empty()) {
      w.set_status("Select the installation directory first.");
      return;
    }
    w.set_status(open_controls_editor(output) ? "Controls saved. Restart the game to apply bindings."
                                              : "Controls editor closed without saving.");
  });
}

void Window::start_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.begin(false); });
}

void Window::verify_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.begin(true); });
}

void Window::launch_cb(void*, void* self) {
  guarded(self, [](Window& w) { w.launch_installed(); });
}

// Only asks the session to stop; a later tick reports the end with its failure status.
void Window::cancel_cb(void*, void* self) {
  guarded(self, [](Window& w) {
    w.session.cancel();
    w.set_status("Cancelling setup...");
  });
}

// xdg-open is searched in PATH and keeps the current directory. The message appears only when no
// process could be created, not when the opener itself fails.
void Window::log_cb(void*, void* self) {
  guarded(self, [](Window& w) {
    const fs::path path = w.session.log_path();
    if (!regular_file(path)) {
      w.set_status("No setup log is available yet.");
      return;
    }
    if (!start_detached("xdg-open", {path.string()}, {}, true)) w.set_status("Unable to open setup log.");
  });
}

// Cancels the session and leaves the main loop. Returning 0 lets GTK go on to destroy the window,
// and the flag records this so run does not destroy it a second time.
int Window::delete_cb(void*, void*, void* self) {
  guarded(self, [](Window& w) {
    w.session.cancel();
    w.api.gtk_main_quit();
    w.window_destroyed_ = true;  // returning false lets GTK destroy it
  });
  return 0;
}

// GLib keeps the timeout while this returns 1 and removes it on 0. If tick throws, again stays
// true and the timer keeps firing.
int Window::tick_cb(void* self) {
  bool again = true;
  guarded(self, [&](Window& w) { again = w.tick(); });
  return again ? 1 : 0;
}

// Returns 0 after the window closes. Returns 2, with the message on standard error, when GTK
// cannot be loaded, lacks an entry, or finds no display.
int run_gui(const Options& options, const fs::path& self) {
  try {
    auto window = std::make_unique<Window>(options, self);
    if (!window->api.gtk_init_check(nullptr, nullptr)) {
      throw std::runtime_error("No graphical Linux session found (use --cli for headless mode)");
    }
    // An unset installation directory defaults to Game under options.repo before installed is
    // computed from it.
    if (window->options.output.empty()) window->options.output = window->options.repo / "Game";
    window->installed = SetupSession::can_launch(window->options.output);
    window->build();
    window->run();
    // Releases the Window, and with its api member the GTK library, before returning.
    window.reset();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "Graphical setup unavailable: " << e.what() << "\nUse VantorSetup --cli to run the terminal setup.\n";
    return 2;
  }
}

}  // namespace vtr
