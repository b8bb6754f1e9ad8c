#include "drivers/cmd_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Child side, between fork and execv: only async-signal-safe calls. The signal dispositions and
// the mask the program set for itself (SIGPIPE ignored) are put back to the defaults for the tool.
[[noreturn]] void Exec(const char* path, char* const* argv, int out_fd, int pipe_rd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = open("/dev/null", O_RDONLY);
  if (in >= 0 && in != 0) {
    dup2(in, 0);
    close(in);
  }
  if (out_fd >= 0) {
    dup2(out_fd, 1);
    close(out_fd);
    close(pipe_rd);
  }
  execv(path, argv);
  _exit(127);
}

}  // namespace

int cmd_run(const char* path, std::initializer_list<const char*> args, std::string* out, std::size_t out_max) {
  if (!path || path[0] != '/') return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path));
  for (const char* a : args) {
    if (!a) return -1;
    argv.push_back(const_cast<char*>(a));
  }
  argv.push_back(nullptr);

  int fds[2] = {-1, -1};
  if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) Exec(path, argv.data(), fds[1], fds[0]);
  if (out) close(fds[1]);
  if (pid < 0) {
    if (out) close(fds[0]);
    return -1;
  }
  if (out) {
    out->clear();
    char buf[512];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (out->size() < out_max) out->append(buf, std::min(std::size_t(n), out_max - out->size()));
    }
    close(fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
