// Child processes and progress lines. Every program the setup starts goes through `Child`: its
// outside tools through `execute`, which merges their standard output and error into one pipe,
// cuts the stream into lines and lets the calling step look at each line before it is echoed;
// the graphical session's worker; and what the window starts and forgets (`start_detached`). `progress` writes the line
// protocol that a parent (the graphical setup's session) reads stage labels and percentages from:
//
//   "@@VTRPORT_PROGRESS\t" label "\t" percent "\n"     (label <= 140 bytes, percent -1..100)
//
// On a terminal the same calls draw one redrawn line per stage instead (console.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vtr {

// Looks at one line of a tool's output (without its line ending): true echoes it to standard
// output, false swallows it. An empty callable echoes every line.
using LineCallback = std::function<bool(const std::string&)>;

// A decoded progress line; percent -1 means activity without a percentage.
struct SetupProgress {
  std::string stage;
  std::int32_t percent = -1;
};

inline constexpr std::string_view kProgressMarker = "@@VTRPORT_PROGRESS\t";
inline constexpr std::size_t kMaxStageLabel = 140;
// A pending line this long is handed on as a fragment without a line break.
inline constexpr std::size_t kLineFragment = 262144;

// Output kept in memory for the setup window (the session's unread text, the window's log)
// stays bounded: past kOutputCap bytes the front is dropped down to about kOutputKeep.
inline constexpr std::size_t kOutputCap = 8388608;
inline constexpr std::size_t kOutputKeep = 6291456;

// Once `text` is longer than kOutputCap, drops its front: it keeps what follows the first line
// break at or after byte size - kOutputKeep, or, without one, everything from that byte on,
// moved forward past UTF-8 continuation bytes when `whole_characters`. True when it cut.
bool trim_output(std::string& text, bool whole_characters);

// Writes one progress line (percent clamped to -1..100, label as `progress_label` makes it) and
// flushes it.
void progress(std::string_view label, int percent);

// A label the line protocol can carry: tabs and line ends become spaces, and it is cut to
// kMaxStageLabel bytes without splitting a UTF-8 character.
std::string progress_label(std::string_view label);

// The progress line for `label` and `percent` (both made as `progress` makes them), without its
// line break; `parse_progress` reads it back as that label and percent.
std::string progress_line(std::string_view label, int percent);

// Whether `line` (without its line ending) is a progress line the worker wrote; fills `out` if so.
// The percent is read like std::stoi (leading blanks and a sign, trailing bytes ignored) and must
// lie in -1..100; the label holds no tab or line end and is at most kMaxStageLabel bytes.
bool parse_progress(const std::string& line, SetupProgress& out);

// A tool shipped in the release: release/subdirectory/name, then release/name, absolute and
// normal; otherwise the bare name, for a PATH search.
std::filesystem::path locate(const std::filesystem::path& release, const std::filesystem::path& subdirectory,
                             const std::string& name);

// Absolute against the current directory, then lexically normal (no trailing separator); no
// file-system access.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// What a child's standard output and error are connected to.
enum class ChildOutput {
  inherited,    // this process's own
  merged,       // both into one pipe, read with Child::read_output
  output_only,  // standard output into the pipe, standard error to /dev/null
};

// How Child::start runs a program.
struct ChildOptions {
  // Entered before the program starts (empty: the current one); the child exits 127 when it
  // cannot be entered, as when the program cannot be executed.
  std::filesystem::path directory{};
  // A bare name is searched in PATH; otherwise the program is taken as a path.
  bool search_path = true;
  ChildOutput output = ChildOutput::inherited;
  // The child leads a process group of its own, so that `terminate_group` also reaches the
  // tools it starts.
  bool own_group = false;
  // Started and forgotten: through an intermediate child that exits at once, so that the program
  // is adopted (by init or a subreaper) and reaped there and no zombie stays behind, without a
  // SIGCHLD handler that would race other waits of this process. It inherits no descriptor past
  // standard error; its output stays inherited.
  bool detached = false;
};

// One child process, started with an argument vector (never through a shell). Everything the
// child touches between fork and exec is made before fork: it makes only async-signal-safe
// calls there, since other threads of this process (the window's, the session's) may hold any
// lock.
class Child {
 public:
  enum class Start { started, no_pipe, no_process };

  Child() = default;
  ~Child();  // closes the pipe; a child still running is neither signalled nor waited for
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program` with `arguments` (argv[1]...). A detached start waits for the intermediate
  // child, and is `started` when that one could start the program.
  Start start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const ChildOptions& options);

  // The process id; -1 before a start, and for a detached child.
  int id() const { return id_; }

  // Hands on the captured output as it arrives, until the child and every program that inherited
  // the pipe have closed it; then closes this end.
  void read_output(const std::function<void(std::string_view)>& on_bytes);

  // Blocks until the child has exited, without reaping it: while it is a zombie its id cannot be
  // reused, so a signal sent to that id meanwhile reaches it or nothing.
  void wait_exited();

  // Reaps the child: its exit status, or -1 when it died of a signal or waiting failed.
  int wait();

 private:
  int id_ = -1;
  int output_ = -1;
};

// Asks the process group that `leader` leads to terminate (SIGTERM); only the process itself
// when it has no group of its own yet, or the group is already gone.
void terminate_group(int leader);

// Starts `program` detached (ChildOptions::detached) in `directory`, searched in PATH when
// `search_path`. False only when no process could be created.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, bool search_path);

// Runs `program` (a path, or a bare name searched in PATH) with `arguments` in
// `working_directory` (empty: the current one), its standard output and error merged. Returns
// the exit status, 127 when the program could not be started or the directory entered, -1 when
// no pipe or process could be made, the tool died of a signal or waiting failed.
int execute(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& working_directory = {}, const LineCallback& on_line = {});

// `execute`, with a non-zero status thrown as "Step failed: <tool> returned <status>", followed on
// the next lines by what the tool reported as its reason (the first error line it printed) and
// `advice`, when there are any.
void run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
         const std::filesystem::path& working_directory = {}, const LineCallback& on_line = {},
         const std::string& advice = {});

// The message of a failed step: "Step failed: <tool> returned <status>" on the first line, which
// readers of the log match, then `reason` and `advice`, each on a line of its own when not empty.
std::string step_failure(const std::filesystem::path& program, int status, const std::string& reason,
                         const std::string& advice);

// Picks, from a tool's output lines, the one that says why it failed: the first line that reads as
// an error, with the line after it when it ends in ":" (CMake puts the message there).
class ErrorLine {
 public:
  void see(const std::string& line);
  // The reason, "" when the tool printed no error line.
  const std::string& text() const { return text_; }
  // The tool wrote that a disk was full.
  bool disk_full() const { return disk_full_; }

 private:
  std::string text_;
  bool wants_next_ = false;
  bool disk_full_ = false;
};

}  // namespace vtr
