// tests/setup/https_server.py run for a test: serving a folder over HTTPS on a free port of
// 127.0.0.1 with a throwaway certificate, for the setup's download tests.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessel::testing {

class HttpsServer {
 public:
  // `pause`: seconds after each 8 KiB of a body; `mode`: "serve", or "hang" (headers, then no
  // body) or "truncate" (half the body, then the connection closes).
  HttpsServer(const std::filesystem::path& script, const std::filesystem::path& root,
              const std::filesystem::path& certificate, const std::filesystem::path& key, const std::string& pause,
              const std::string& mode = "serve") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execlp("python3", "python3", script.c_str(), root.c_str(), certificate.c_str(), key.c_str(), pause.c_str(),
             mode.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The port is printed only once the socket listens, so reading it is the readiness wait.
    if (FILE* out = fdopen(fds[0], "r")) {
      char line[32] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) port_ = std::atoi(line);
      std::fclose(out);
    } else {
      close(fds[0]);
    }
  }
  ~HttpsServer() { stop(); }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tessel::testing
