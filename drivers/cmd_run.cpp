#include "drivers/cmd_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Child side, between fork and execv: only async-signal-safe calls. The signal dispositions and
// the mask the program set for itself (SIGPIPE ignored) are put back to the defaults for the tool.
[[noreturn]] void Exec(const char* path, char* const* argv, int out_fd, int err_fd) {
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
  dup2(out_fd, 1);  // the pipes are close-on-exec; their copies on 1 and 2 are not
  dup2(err_fd, 2);
  execv(path, argv);
  static const char kCannot[] = "cannot be executed\n";
  (void)!write(2, kCannot, sizeof kCannot - 1);
  _exit(127);
}

// Reads both pipes until the tool has closed them, keeping up to `max` bytes of each.
void Collect(int out_fd, int err_fd, std::string* out, std::string* err, std::size_t max) {
  pollfd p[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* keep[2] = {out, err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !p[i].revents) continue;
      char buf[512];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        p[i].fd = -1;  // poll leaves negative entries alone
        --open_fds;
        continue;
      }
      std::string* s = keep[i];
      if (s && s->size() < max) s->append(buf, std::min(std::size_t(n), max - s->size()));
    }
  }
}

// The first non-empty line of `text`, with control characters shown as '?'.
std::string FirstLine(const std::string& text) {
  std::size_t at = text.find_first_not_of("\r\n");
  if (at == std::string::npos) return {};
  std::string line = text.substr(at, text.find_first_of("\r\n", at) - at);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return line;
}

// The argument vector of a tool: `path`, `args`, null. Empty when the path is not absolute or an
// argument is missing.
std::vector<char*> Argv(const char* path, std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  if (!path || path[0] != '/') return argv;
  argv.push_back(const_cast<char*>(path));
  for (const char* a : args) {
    if (!a) return {};
    argv.push_back(const_cast<char*>(a));
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

int cmd_run(const char* path, std::initializer_list<const char*> args, std::string* out, std::size_t max,
            std::string* err) {
  std::vector<char*> argv = Argv(path, args);
  if (argv.empty()) return -1;

  int o[2], e[2];
  if (pipe2(o, O_CLOEXEC) != 0) return -1;
  if (pipe2(e, O_CLOEXEC) != 0) {
    close(o[0]);
    close(o[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) Exec(path, argv.data(), o[1], e[1]);
  close(o[1]);
  close(e[1]);
  if (out) out->clear();
  if (err) err->clear();
  if (pid > 0) Collect(o[0], e[0], out, err, max);
  close(o[0]);
  close(e[0]);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t cmd_start(const char* path, std::initializer_list<const char*> args) {
  std::vector<char*> argv = Argv(path, args);
  if (argv.empty()) return -1;
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    Exec(path, argv.data(), null_fd, null_fd);
  }
  close(null_fd);
  if (pid > 0) setpgid(pid, pid);  // the group exists before anyone signals it
  return pid > 0 ? pid : -1;
}

void cmd_stop(pid_t pid, int grace_ms) {
  if (pid <= 0) return;
  int status;
  if (waitpid(pid, &status, WNOHANG) == pid) return;  // it ended on its own; its group may live on
  kill(-pid, SIGTERM);
  for (int waited = 0; waited < grace_ms; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    poll(nullptr, 0, 10);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int cmd_step(const char* what, const char* path, std::initializer_list<const char*> args) {
  std::string out, err;
  const int rc = cmd_run(path, args, &out, 1024, &err);
  if (rc == 0) return rc;
  std::string cmd = path ? path : "";
  cmd.erase(0, cmd.rfind('/') + 1);  // the tool's name
  for (const char* a : args) (cmd += ' ') += a ? a : "";
  std::string msg = FirstLine(err);
  if (msg.empty()) msg = FirstLine(out);
  if (msg.empty())
    syslog(LOG_USER | LOG_ERR, "%s failed (%d): %s\r\n", what, rc, FirstLine(cmd).c_str());
  else
    syslog(LOG_USER | LOG_ERR, "%s failed (%d): %s: %s\r\n", what, rc, FirstLine(cmd).c_str(), msg.c_str());
  return rc;
}
