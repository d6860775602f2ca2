// The graphical setup: one GTK 3 window in which the user picks the dump and the installation
// directory, starts a setup or a validation, watches its progress and log, cancels it, launches
// the installed game, opens the full log and opens the input-binding editor. The setup itself
// runs in a worker child managed by SetupSession; the window polls it from a 120 ms timer.
// Every GTK call goes through GtkApi and happens on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "gtk_api.h"
#include "options.h"
#include "session.h"

namespace vtr {

// Shows the window until it is closed: 0. When it cannot open (GTK 3 missing or incomplete, no
// display) it writes "Graphical setup unavailable: <reason>" and a hint to the terminal setup
// to standard error: 2.
int run_gui(const Options& options, const std::filesystem::path& self);

class Window {
 public:
  // Loads GTK (throws as GtkApi does) and creates the session; GTK is not initialised yet.
  Window(const Options& options, const std::filesystem::path& self);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates every widget with its signals; `installed` picks the first status.
  void build();
  // Shows the window, starts the timer and runs the main loop until the window closes (or the
  // smoke test's first tick).
  void run();
  void refresh_sensitivity();
  void begin(bool validate);
  void launch_installed();
  bool tick();

  // Destruction order matters: the session (which cancels and joins a worker) goes before the
  // GTK table, whose library is closed last.
  GtkApi api;
  Options options;
  SetupSession session;

  void* window = nullptr;
  void* dump_entry = nullptr;
  void* output_entry = nullptr;
  void* java_entry = nullptr;
  void* jwud_entry = nullptr;
  void* status_label = nullptr;
  void* progress_bar = nullptr;
  void* text_view = nullptr;
  void* install_button = nullptr;
  void* validate_button = nullptr;
  void* launch_button = nullptr;
  void* cancel_button = nullptr;
  void* log_button = nullptr;
  void* controls_button = nullptr;
  void* launch_check = nullptr;

  bool installed = false;
  bool validating = false;
  std::int32_t last_percent = -1;
  std::string log;

 private:
  void set_status(const std::string& text);
  std::string entry_text(void* entry) const;
  void append_log(const std::string& chunk);
  void choose(void* entry, const char* title, int action, const char* accept);

  static void file_cb(void* button, void* self);
  static void folder_cb(void* button, void* self);
  static void output_cb(void* button, void* self);
  static void java_cb(void* button, void* self);
  static void jwud_cb(void* button, void* self);
  static void output_changed_cb(void* entry, void* self);
  static void controls_cb(void* button, void* self);
  static void start_cb(void* button, void* self);
  static void verify_cb(void* button, void* self);
  static void launch_cb(void* button, void* self);
  static void cancel_cb(void* button, void* self);
  static void log_cb(void* button, void* self);
  static int delete_cb(void* widget, void* event, void* self);
  static int tick_cb(void* self);

  void connect(void* widget, const char* signal, void (*handler)(void*, void*));
  template <typename Body>
  static void guarded(void* self, Body&& body);

  bool window_destroyed_ = false;  // GTK destroyed it after the delete handler
};

}  // namespace vtr
