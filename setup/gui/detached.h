// Programs the setup window starts and forgets: the installed game and the desktop's opener for
// the log. They outlive nothing of the window's and are never waited for, so they are started
// through an intermediate child that exits at once: the program is then adopted (by init or a
// subreaper) and reaped there, and no zombie stays behind. The window needs no SIGCHLD handler,
// which would race the setup session's own wait for its worker.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vtr {

// Runs `program` with `arguments` (argv[1]...) in `directory` (empty: the current one), by
// path, or searched in PATH when `search_path`. Descriptors past standard error are not
// inherited. When the directory cannot be entered or the program not executed, the process
// exits 127 unseen. False only when no process could be created.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, bool search_path);

}  // namespace vtr
