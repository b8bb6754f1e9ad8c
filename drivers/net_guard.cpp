// The host board's guard: interfaces and routes change only inside the board's own network
// namespace, which the harness records in "./board/netns" as the inode number of the namespace.
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>

#include "drivers/net_driver.h"

#if RTU_BOARD_at91

bool net_config_allowed() { return true; }

#else

namespace {

bool NetnsInode(const char* path, unsigned long long* ino) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *ino = st.st_ino;
  return true;
}

}  // namespace

bool net_config_allowed() {
  unsigned long long recorded = 0, mine = 0, first = 0;
  bool ok = false;
  if (FILE* f = std::fopen("./board/netns", "re")) {
    ok = std::fscanf(f, "%llu", &recorded) == 1;
    std::fclose(f);
  }
  ok = ok && NetnsInode("/proc/self/ns/net", &mine) && mine == recorded;
  // Never the namespace of the machine's first process, whatever the record says.
  if (ok && NetnsInode("/proc/1/ns/net", &first) && first == mine) ok = false;
  if (!ok) syslog(LOG_USER | LOG_ERR, "Not in the board's network namespace: interfaces left unchanged.\r\n");
  return ok;
}

#endif
