#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

// The worker is a group leader, so the group reaches the tools it started. Before it has its own
// group (or when the group is already gone) only the process itself can be signalled.
void terminate_group(pid_t leader) {
  if (kill(-leader, SIGTERM) != 0 && errno == ESRCH) kill(leader, SIGTERM);
}

}  // namespace

std::string utf8(const fs::path& path) {
  // Paths on this platform are byte strings that the rest of the system already treats as UTF-8.
  return path.string();
}

SetupSession::SetupSession(fs::path self) : self_(std::move(self)) {}

SetupSession::~SetupSession() {
  cancel();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  if (log_.is_open()) log_.close();
}

void SetupSession::start(const Options& options, bool validate_only) {
  require(!running_, "Setup is already running");
  if (thread_.joinable()) thread_.join();
  cancel_requested_ = false;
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

  std::vector<std::string> arguments = {"--cli", "--rom", utf8(options.rom), "--repo", utf8(options.repo),
                                        "--output", utf8(options.output), "--no-launch"};
  if (validate_only) arguments.push_back("--validate-only");
  if (!options.java.empty()) {
    arguments.push_back("--java");
    arguments.push_back(utf8(options.java));
  }
  if (!options.jwud.empty()) {
    arguments.push_back("--jwud");
    arguments.push_back(utf8(options.jwud));
  }

  running_ = true;
  try {
    thread_ = std::thread(&SetupSession::worker, this, std::move(arguments));
  } catch (...) {
    running_ = false;
    throw;
  }
}

void SetupSession::worker(std::vector<std::string> arguments) {
  // Everything the child touches is built before fork: between fork and exec it may only make
  // async-signal-safe calls, since other threads (the window's) may hold any lock.
  const std::string program = utf8(self_);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int status = -1;
  int fds[2];
  // Close-on-exec, so programs the window starts meanwhile do not hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    push("Unable to create setup process pipe.\n");
  } else {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      close(fds[0]);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      if (fds[1] > STDERR_FILENO) close(fds[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      push("Unable to start setup process.\n");
    } else {
      // Also from this side: whichever of the two runs first, the group exists before anyone
      // can signal it. Fails harmlessly once the child has already executed.
      setpgid(pid, pid);
      child_id_ = pid;
      if (cancel_requested_) terminate_group(pid);

      char buffer[4096];
      for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
          push(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }

      // Wait without reaping first: while the child is a zombie its id cannot be reused, so a
      // cancel that still sees the id signals the right group.
      siginfo_t info{};
      int waited;
      do waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
      while (waited != 0 && errno == EINTR);
      child_id_ = -1;
      int raw = 0;
      pid_t reaped;
      do reaped = waitpid(pid, &raw, 0);
      while (reaped < 0 && errno == EINTR);
      if (reaped == pid && WIFEXITED(raw)) status = WEXITSTATUS(raw);
    }
    close(fds[0]);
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

  exit_status_ = status;
  running_ = false;
  finished_ = true;
}

void SetupSession::push(std::string_view chunk) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const char c : chunk) {
    if (c == '\n') {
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
      if (pending_.size() >= kLineFragment) {
        text_ += pending_;
        log_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
        pending_.clear();
      }
    }
  }
  log_.flush();

  trim_output(text_, false);
}

bool SetupSession::consume(std::string& text_out, int& exit_status_out, SetupProgress* progress) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    text_out.swap(text_);
    if (progress != nullptr) {
      *progress = updated_ ? SetupProgress{stage_, percent_} : SetupProgress{};
      updated_ = false;
    }
  }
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
  return fs::is_regular_file(output / "Vantor", ec);
}

}  // namespace vtr
