// Pieces of the benchmarks that run the controller on the simulated board: child processes, the
// harness's state file, the board's LAN namespace and TCP clients in it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Starts `argv` (quiet: without its output), running `in_child` in the new process first.
inline pid_t Spawn(const std::vector<std::string>& argv, bool quiet = false, void (*in_child)() = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (in_child) in_child();
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline int Run(const std::vector<std::string>& argv, bool quiet = false) {
  int status = 0;
  const pid_t pid = Spawn(argv, quiet);
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The machine's load averages over 1, 5 and 15 minutes, as uptime prints them.
inline std::string LoadAverage() {
  std::istringstream f(Slurp("/proc/loadavg"));
  std::string a, b, c;
  f >> a >> b >> c;
  return "load average " + a + ", " + b + ", " + c;
}

// The value of "key": "value" in the harness's state file.
inline std::string JsonString(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\": \"";
  const std::size_t at = json.find(k);
  if (at == std::string::npos) return "";
  const std::size_t from = at + k.size();
  return json.substr(from, json.find('"', from) - from);
}

inline bool EnterNetns(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// A TCP connection to addr:port without Nagle's delay and with a 5 s receive time-out; -1 when
// it fails.
inline int TcpConnect(const char* addr, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u_int16_t(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}
