/*
 * Keeps one recorded time script: a restart stops the old one, checks the block and starts a new
 * one, all under the lock that the reader of the process id takes too.
 */
#include "common/cfg_ntp.h"

#include <limits.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "drivers/cmd_run.h"

namespace {

std::mutex lock_l;
pid_t pid_l = 0;

}  // namespace

bool ntp_server_valid(const char* server) {
  // A leading '-' could be taken for an option where the script passes the name on.
  if (!server || !*server || server[0] == '-') return false;
  for (const char* p = server; *p; ++p)
    if (!std::isalnum(u8(*p)) && *p != '.' && *p != '-' && *p != ':') return false;
  return true;
}

bool ntp_sync_restart(const u8* block) {
  std::lock_guard<std::mutex> lk(lock_l);
  // Stopped before the block is looked at, so a disabled block or a refused server also ends the
  // old run.
  cmd_stop(pid_l);
  pid_l = 0;
  if (!block[kNtpEnable]) return true;
  char server[kNtpServerMax + 1];
  std::memcpy(server, block, kNtpServerMax);
  // A server that fills all 126 bytes brings no zero of its own.
  server[kNtpServerMax] = 0;
  if (!ntp_server_valid(server)) {
    syslog(LOG_USER | LOG_ERR, "Time server refused: not a host name or address.\r\n");
    return false;
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  const std::string script = std::string(cwd) + "/ntp.sh";
  const pid_t pid = cmd_start(script.c_str(), {server});
  if (pid < 0) {
    syslog(LOG_USER | LOG_ERR, "Time synchronisation not started.\r\n");
    return false;
  }
  pid_l = pid;
  return true;
}

int ntp_sync_pid() {
  std::lock_guard<std::mutex> lk(lock_l);
  return pid_l;
}
