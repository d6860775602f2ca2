#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "console.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

// A reason line longer than this is cut: it is read in a message, not parsed.
constexpr std::size_t kMaxReasonLength = 300;

// Cuts a byte stream into lines: CR, LF and CR LF each end one line; an overlong pending line
// goes out as a fragment.
class LineSplitter {
 public:
  explicit LineSplitter(const LineCallback& on_line) : on_line_(on_line) {}

  void feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        emit();
        after_cr_ = true;
      } else if (c == '\n') {
        if (!after_cr_) emit();
        after_cr_ = false;
      } else {
        pending_.push_back(c);
        after_cr_ = false;
        if (pending_.size() >= kLineFragment) {
          if (!on_line_ || on_line_(pending_)) console::fragment(pending_);
          pending_.clear();
        }
      }
    }
  }

  void finish() {
    if (!pending_.empty()) emit();
  }

 private:
  void emit() {
    if (!on_line_ || on_line_(pending_)) console::line(pending_);
    pending_.clear();
  }

  const LineCallback& on_line_;
  std::string pending_;
  bool after_cr_ = false;
};

// What the child of Child::start needs, all made before fork.
struct ChildPlan {
  std::vector<char*> argv{};
  std::string directory{};
  bool search_path = true;
  int output = -1;  // becomes standard output, when not -1
  int errors = -1;  // becomes standard error, when not -1
};

[[noreturn]] void exec_child(const ChildPlan& plan) {
  if (plan.output >= 0) dup2(plan.output, STDOUT_FILENO);
  if (plan.errors >= 0) dup2(plan.errors, STDERR_FILENO);
  if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0) _exit(127);
  if (plan.search_path) {
    execvp(plan.argv[0], plan.argv.data());
  } else {
    execv(plan.argv[0], plan.argv.data());
  }
  _exit(127);
}

}  // namespace

void progress(std::string_view label, int percent) {
  console::progress(progress_label(label), std::clamp(percent, -1, 100));
}

std::string progress_label(std::string_view label) {
  // A tab would end the label early and a line end the line; either way the parent would show
  // the rest as output and miss the stage.
  std::size_t size = label.size();
  if (size > kMaxStageLabel) {
    size = kMaxStageLabel;
    while (size > 0 && (static_cast<unsigned char>(label[size]) & 0xC0) == 0x80) --size;
  }
  std::string text(label.substr(0, size));
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return text;
}

std::string progress_line(std::string_view label, int percent) {
  return std::string(kProgressMarker) + progress_label(label) + '\t' + std::to_string(std::clamp(percent, -1, 100));
}

bool parse_progress(const std::string& line, SetupProgress& out) {
  // The furthest the tab after the label may sit: the marker plus the longest label.
  constexpr std::size_t kLastSeparator = kProgressMarker.size() + kMaxStageLabel;
  if (line.size() <= kProgressMarker.size() || line.compare(0, kProgressMarker.size(), kProgressMarker) != 0) {
    return false;
  }
  // A line end inside is a tool's own carriage-return progress, or two lines run together: the
  // label would carry it into the window, and strtol would skip one before the digits.
  if (line.find_first_of("\r\n") != std::string::npos) return false;
  const std::size_t tab = line.find('\t', kProgressMarker.size());
  if (tab == std::string::npos || tab > kLastSeparator) return false;
  // Read like std::stoi (leading space and sign, trailing bytes ignored) without its exceptions;
  // anything outside -1..100 is refused anyway, so out-of-range values need no separate care.
  const char* digits = line.c_str() + tab + 1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(digits, &end, 10);
  if (end == digits || errno == ERANGE || value < -1 || value > 100) return false;
  out.stage = line.substr(kProgressMarker.size(), tab - kProgressMarker.size());
  out.percent = static_cast<std::int32_t>(value);
  return true;
}

bool trim_output(std::string& text, bool whole_characters) {
  if (text.size() <= kOutputCap) return false;
  const std::size_t from = text.size() - kOutputKeep;
  const std::size_t line_break = text.find('\n', from);
  std::size_t cut = line_break != std::string::npos ? line_break + 1 : from;
  if (line_break == std::string::npos && whole_characters) {
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  text.erase(0, cut);
  return true;
}

fs::path absolute_path(const fs::path& path) {
  fs::path normal = fs::absolute(path).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

fs::path locate(const fs::path& release, const fs::path& subdirectory, const std::string& name) {
  for (const fs::path& candidate : {release / subdirectory / name, release / name}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return absolute_path(candidate);
  }
  return name;
}

Child::~Child() {
  if (output_ >= 0) close(output_);
}

Child::Start Child::start(const fs::path& program, const std::vector<std::string>& arguments,
                          const ChildOptions& options) {
  const std::string program_text = program.string();
  ChildPlan plan{.directory = options.directory.string(), .search_path = options.search_path};
  plan.argv.push_back(const_cast<char*>(program_text.c_str()));
  for (const std::string& argument : arguments) plan.argv.push_back(const_cast<char*>(argument.c_str()));
  plan.argv.push_back(nullptr);

  // Close-on-exec, so that programs started meanwhile by other threads do not hold the pipe
  // open; dup2 leaves the child's copies open across its exec.
  int output[2] = {-1, -1};
  if (options.output != ChildOutput::inherited && pipe2(output, O_CLOEXEC) != 0) return Start::no_pipe;
  plan.output = output[1];
  plan.errors = output[1];
  if (options.output == ChildOutput::output_only) plan.errors = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto close_child_ends = [&] {
    if (plan.output >= 0) close(plan.output);
    if (plan.errors >= 0 && plan.errors != plan.output) close(plan.errors);
  };
  if (options.output == ChildOutput::output_only && plan.errors < 0) {
    close_child_ends();
    close(output[0]);
    return Start::no_pipe;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.own_group) setpgid(0, 0);
    if (!options.detached) exec_child(plan);
    const pid_t program_pid = fork();
    if (program_pid != 0) _exit(program_pid < 0 ? 1 : 0);
    // The starting process's X connection and pipes are no business of the program.
    close_range(3, ~0U, 0);
    exec_child(plan);
  }
  close_child_ends();
  if (pid < 0) {
    if (output[0] >= 0) close(output[0]);
    return Start::no_process;
  }
  // Also from this side: whichever of the two runs first, the group exists before anyone can
  // signal it. Fails harmlessly once the child has already executed.
  if (options.own_group) setpgid(pid, pid);
  id_ = pid;
  output_ = output[0];
  if (!options.detached) return Start::started;

  const int status = wait();
  return status == 0 ? Start::started : Start::no_process;
}

void Child::read_output(const std::function<void(std::string_view)>& on_bytes) {
  if (output_ < 0) return;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n > 0) {
      on_bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(output_);
  output_ = -1;
}

void Child::wait_exited() {
  if (id_ <= 0) return;
  siginfo_t info{};
  int waited;
  do waited = waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOWAIT);
  while (waited != 0 && errno == EINTR);
}

int Child::wait() {
  if (id_ <= 0) return -1;
  int status = 0;
  pid_t waited;
  do waited = waitpid(id_, &status, 0);
  while (waited < 0 && errno == EINTR);
  const bool exited = waited == id_ && WIFEXITED(status);
  id_ = -1;
  return exited ? WEXITSTATUS(status) : -1;
}

void terminate_group(int leader) {
  if (kill(-leader, SIGTERM) != 0 && errno == ESRCH) kill(leader, SIGTERM);
}

bool start_detached(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& directory,
                    bool search_path) {
  Child child;
  return child.start(program, arguments, {.directory = directory, .search_path = search_path, .detached = true}) ==
         Child::Start::started;
}

int execute(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_directory,
            const LineCallback& on_line) {
  std::cout.flush();
  Child child;
  if (child.start(program, arguments, {.directory = working_directory, .output = ChildOutput::merged}) !=
      Child::Start::started) {
    return -1;
  }
  LineSplitter lines(on_line);
  child.read_output([&](std::string_view bytes) { lines.feed(bytes.data(), bytes.size()); });
  lines.finish();
  std::cout.flush();
  return child.wait();
}

std::string step_failure(const fs::path& program, int status, const std::string& reason, const std::string& advice) {
  std::string message = "Step failed: " + program.filename().string() + " returned " + std::to_string(status);
  for (const std::string* more : {&reason, &advice}) {
    if (!more->empty()) message += "\n" + *more;
  }
  return message;
}

void ErrorLine::see(const std::string& line) {
  if (line.find("No space left on device") != std::string::npos) disk_full_ = true;
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  const std::string trimmed = line.substr(first, kMaxReasonLength);
  if (wants_next_) {
    text_ += " " + trimmed;
    wants_next_ = false;
    return;
  }
  if (!text_.empty()) return;
  std::string lower = trimmed;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* word :
       {"error", "fatal", "no space left", "cannot", "can't", "could not", "unable", "failed", "denied"}) {
    if (lower.find(word) != std::string::npos) {
      text_ = trimmed;
      wants_next_ = trimmed.back() == ':';
      return;
    }
  }
}

void run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_directory,
         const LineCallback& on_line, const std::string& advice) {
  ErrorLine error;
  const int status = execute(program, arguments, working_directory, [&](const std::string& line) {
    error.see(line);
    return !on_line || on_line(line);
  });
  if (status == 0) return;
  std::string reason;
  if (!error.text().empty()) reason = program.filename().string() + " reported: " + error.text();
  std::string next = advice;
  if (error.disk_full()) {
    next = "The disk is full: free some space and run the setup again." + (next.empty() ? "" : " " + next);
  }
  throw std::runtime_error(step_failure(program, status, reason, next));
}

}  // namespace vtr
