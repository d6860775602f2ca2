#include "detached.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vtr {

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, bool search_path) {
  // Everything the children touch is made here: between fork and exec only async-signal-safe
  // calls are allowed, and the window has other threads (the session's worker, GTK's own).
  const std::string program_text = program.string();
  const std::string directory_text = directory.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_text.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child < 0) ::_exit(1);
    if (child > 0) ::_exit(0);
    // The window's X connection and pipes are no business of the started program.
    ::close_range(3, ~0U, 0);
    if (!directory_text.empty() && ::chdir(directory_text.c_str()) != 0) ::_exit(127);
    if (search_path) {
      ::execvp(argv[0], argv.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vtr
