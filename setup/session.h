// The graphical setup's session: runs the terminal setup as a worker child (this program again,
// with "--cli", leader of its own process group), reads its merged output on a background
// thread, keeps progress lines apart from ordinary output, writes the ordinary output to
// build/logs/setup-latest.log, and reports the child's exit status once. The window polls it
// from its timer; the session never calls into the window. Cancelling signals the whole process
// group, so the tools the child started stop too.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "options.h"
#include "process.h"

namespace vtr {

// A path as the UTF-8 text passed on a command line.
std::string utf8(const std::filesystem::path& path);

class SetupSession {
 public:
  explicit SetupSession(std::filesystem::path self);
  ~SetupSession();  // cancels a running worker and waits for it
  SetupSession(const SetupSession&) = delete;
  SetupSession& operator=(const SetupSession&) = delete;

  // Starts a worker for the options' repo, rom, output, java and jwud. Throws "Setup is already
  // running" or "Could not create full setup log: <path>".
  void start(const Options& options, bool validate_only);

  // Swaps the ordinary output received since the last call into `text_out` (pass an empty
  // string). `progress`, when given, gets the last progress line accepted since the last call,
  // or {"", -1}. True exactly once per worker, when it has finished, with its status in
  // `exit_status_out` (-1: it could not run or was killed by a signal).
  bool consume(std::string& text_out, int& exit_status_out, SetupProgress* progress);

  void cancel();
  bool running() const { return running_; }
  std::filesystem::path log_path() const;

  // Whether output / "Vantor" is a regular file (links followed).
  static bool can_launch(const std::filesystem::path& output);

  // The worker's entry for received bytes (also the session's own messages).
  void push(std::string_view chunk);

 private:
  void worker(std::vector<std::string> arguments);

  const std::filesystem::path self_;
  std::thread thread_;

  mutable std::mutex lock_;
  std::string text_;                // (lock) ordinary output not yet consumed
  std::string pending_;             // (lock) the incomplete last line
  std::filesystem::path log_path_;  // (lock)
  std::ofstream log_;               // (lock)
  std::string stage_;               // (lock)
  int percent_ = -1;                // (lock)
  bool updated_ = false;            // (lock)

  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancel_requested_{false};
  int exit_status_ = -1;  // written by the worker before `finished_`, read after it
  std::atomic<int> child_id_{-1};
};

}  // namespace vtr
