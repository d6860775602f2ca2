/*
 * Runs the terminal setup in a child process driven by a background thread, and splits the child's
 * merged output into two streams: ordinary text, which is buffered for the window and written to
 * the log, and progress lines, kept only as the latest stage and percent. start resets the shared
 * state under the lock and launches worker, which feeds every received chunk to push. consume is
 * the window's side: it swaps out the text and takes the progress update. The atomics let cancel
 * and running() work without the lock, and finished_ is stored last, so exit_status_ is complete
 * when consume sees it.
 */
#include "session.h"

#include <system_error>
#include <utility>

#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  // Paths on this platform are byte strings that the rest of the system already treats as UTF-8.
  return path.string();
}

SetupSession::SetupSession(fs::path self) : self_(std::move(self)) {}

// Cancelling first lets the join finish even when the child would otherwise run for a long time,
// and the log is closed under the lock like every other access to it.
SetupSession::~SetupSession() {
  cancel();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  if (log_.is_open()) log_.close();
}

void SetupSession::start(const Options& options, bool validate_only) {
  require(!running_, "Setup is already running");
  // A finished worker's thread stays joinable until consume joins it, and assigning a new
  // std::thread over a joinable one would call std::terminate.
  if (thread_.joinable()) thread_.join();
  cancel_requested_ = false;
  // Clearing finished_ here drops a previous run that was never consumed, so consume reports only
  // this run.
  finished_ = false;
  exit_status_ = -1;

  {
    std::lock_guard<std::mutex> guard(lock_);
    if (log_.is_open()) log_.close();
    log_path_ = options.repo / "build" / "logs" / "setup-latest.log";
    std::error_code ec;
    fs::create_directories(log_path_.parent_path(), ec);  // a failure shows when opening
    log_.open(log_path_, std::ios::binary | std::ios::trunc);
    require(log_.is_open(), "Could not create full setup log: " + utf8(log_path_));
    text_.clear();
    pending_.clear();
    stage_.clear();
    percent_ = -1;
    updated_ = false;
  }

  std::vector<std::string> arguments = {
      "--cli",      "--rom", utf8(options.rom), "--repo", utf8(options.repo), "--output", utf8(options.output),
      "--no-launch"};
  if (validate_only) arguments.push_back("--validate-only");
  if (!options.java.empty()) {
    arguments.push_back("--java");
    arguments.push_back(utf8(options.java));
  }
  if (!options.jwud.empty()) {
    arguments.push_back("--jwud");
    arguments.push_back(utf8(options.jwud));
  }

  // Set before the thread exists, so a second start is refused and running() is true as soon as
  // start returns.
  running_ = true;
  try {
    thread_ = std::thread(&SetupSession::worker, this, std::move(arguments));
  } catch (...) {
    running_ = false;
    throw;
  }
}

void SetupSession::worker(std::vector<std::string> arguments) {
  int status = -1;
  Child child;
  switch (child.start(self_, arguments, {.search_path = false, .output = ChildOutput::merged, .own_group = true})) {
    case Child::Start::no_pipe: push("Unable to create setup process pipe.\n"); break;
    case Child::Start::no_process: push("Unable to start setup process.\n"); break;
    case Child::Start::started:
      child_id_ = child.id();
      // cancel sets its flag before it reads child_id_, and this side stores the id before it
      // reads the flag, so a cancel arriving around the start is seen by at least one of the two
      // sides.
      if (cancel_requested_) terminate_group(child.id());
      child.read_output([this](std::string_view bytes) { push(bytes); });
      // The id stays valid to signal until the child is reaped.
      child.wait_exited();
      // Cleared before wait reaps the child, so cancel never signals an id the system could
      // already have given to another process.
      child_id_ = -1;
      status = child.wait();
      break;
  }

  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pending_.empty()) {
      // A last line without a line break is output, even if it looks like a progress line.
      pending_.push_back('\n');
      text_ += pending_;
      log_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
      pending_.clear();
    }
    log_.flush();
  }
  if (cancel_requested_) push("\nSetup cancelled.\n");

  // finished_ is stored last, so a consume whose exchange sees it true also reads this status, and
  // running() is already false.
  exit_status_ = status;
  running_ = false;
  finished_ = true;
}

void SetupSession::push(std::string_view chunk) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const char c : chunk) {
    if (c == '\n') {
      // A CRLF ending becomes a single LF for both progress parsing and text, e.g. "plain
      // text\r\n" gives "plain text\n".
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      SetupProgress line;
      if (parse_progress(pending_, line)) {
        stage_ = std::move(line.stage);
        percent_ = line.percent;
        updated_ = true;
      } else {
        pending_.push_back('\n');
        text_ += pending_;
        log_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
      }
      pending_.clear();
    } else {
      pending_.push_back(c);
      // An overlong line is passed on in pieces of kLineFragment bytes without a break. The bytes
      // after a cut start a fresh line, so a progress marker there is still recognised.
      if (pending_.size() >= kLineFragment) {
        text_ += pending_;
        log_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        pending_.clear();
      }
    }
  }
  log_.flush();

  // Bounds the text the window has not yet taken. The log already holds every byte.
  trim_output(text_, false);
}

bool SetupSession::consume(std::string& text_out, int& exit_status_out, SetupProgress* progress) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping hands the buffer over without copying. Whatever text_out held becomes the new
    // text_, which is why the caller passes an empty string.
    text_out.swap(text_);
    if (progress != nullptr) {
      *progress = updated_ ? SetupProgress{stage_, percent_} : SetupProgress{};
      updated_ = false;
    }
  }
  // The exchange makes the true result happen only once per worker, however often the window
  // polls.
  if (!finished_.exchange(false)) return false;
  if (thread_.joinable()) thread_.join();
  exit_status_out = exit_status_;
  return true;
}

void SetupSession::cancel() {
  cancel_requested_ = true;
  const int pid = child_id_;
  if (pid > 0) terminate_group(pid);
}

fs::path SetupSession::log_path() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_path_;
}

bool SetupSession::can_launch(const fs::path& output) {
  std::error_code ec;
  // The error_code overload gives false instead of throwing when the path cannot be examined.
  return fs::is_regular_file(output / "Vantor", ec);
}

}  // namespace vtr
