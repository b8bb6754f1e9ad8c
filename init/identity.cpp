/*
 * Carries the MAC addresses of the identity file into the system parameter block. Two paths share
 * the helpers: identity_take_macs splits the text at white space, mac_update goes by fixed
 * character positions. Both write net_id through SYS_PARA_ADDR, so the parameter map must exist
 * first. A field that does not parse is logged, and the address already in the block stays.
 */
#include "init/identity.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/board_paths.h"
#include "init/param_map.h"

namespace {

// Reads up to `n` bytes from the start of the file.
int ReadUpTo(int fd, char* buf, int n) {
  int got = 0;
  // A read may return fewer bytes than asked, so it is repeated until n bytes or the end. An error
  // ends the loop like the end of the file, leaving the count so far.
  while (got < n) {
    ssize_t r = read(fd, buf + got, std::size_t(n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += int(r);
  }
  return got;
}

// Converts the six pairs at text[0], [3], ... [15] into `mac`; false (nothing changed) unless
// all twelve characters are hexadecimal digits.
bool ParseMac(const char* text, u8* mac) {
  // All pairs are checked before the first byte is stored, so a bad last pair cannot leave a
  // half-written address. The separators between pairs are not checked.
  for (int i = 0; i < 6; ++i)
    if (!isxdigit(u8(text[3 * i])) || !isxdigit(u8(text[3 * i + 1]))) return false;
  for (int i = 0; i < 6; ++i) {
    char pair[3] = {text[3 * i], text[3 * i + 1], 0};
    mac[i] = u8(std::strtoul(pair, nullptr, 16));
  }
  return true;
}

void BadMac(int net) {
  syslog(LOG_USER | LOG_ERR, "%s: no valid MAC address for eth%d.\r\n", kIdentityPath, net);
}

}  // namespace

void identity_take_macs() {
  char buf[53] = {};
  if (identity_read(buf, 52, true) < 0) {
    syslog(LOG_USER | LOG_ERR, "Init open file /etc/init.d/.def_Sn_Rn_Hn.cfg error.\r\n");
    return;
  }
  char sn[9] = {}, rn[9] = {}, mac[2][19] = {};
  // The widths add up to the 52 characters read (8 + 8 + 18 + 18); the zeroed 53rd byte of buf
  // ends the text.
  int fields = std::sscanf(buf, "%8s%8s%18s%18s", sn, rn, mac[0], mac[1]);
  if (fields == 4) {
    std::printf("mac1:%s\n", mac[0]);
    std::printf("mac2:%s\n", mac[1]);
  }
  for (int net = 0; net < 2; ++net) {
    u8* id = SYS_PARA_ADDR->net[net].net_id;
    // The count includes the two numbers, so eth0 needs 3 fields and eth1 needs 4. An empty file
    // gives EOF, which fails for both.
    if (fields - 2 > net && std::strlen(mac[net]) == 18 && ParseMac(mac[net] + 1, id))
      std::printf("net_id[0]=%.2x,net_id[5]=%.2x\n", id[0], id[5]);
    else
      BadMac(net);
  }
  std::fflush(stdout);
}

int identity_read(char* buf, int n, bool create) {
  const int fd = create ? open(kIdentityPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644) : open(kIdentityPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int got = ReadUpTo(fd, buf, n);
  close(fd);
  return got;
}

int mac_update() {
  char buf[60];
  const int n = identity_read(buf, sizeof buf);
  if (n < 0) {
    syslog(LOG_USER | LOG_ERR, "open /etc/init.d/.def_Sn_Rn_Hn.cfg failed\n");
    return -1;
  }
  if (n == 0) {
    syslog(LOG_USER | LOG_ERR, "read /etc/init.d/.def_Sn_Rn_Hn.cfg failed\n");
    return -1;
  }
  int result = 0;
  constexpr int kFirstPair[2] = {17, 35};
  for (int net = 0; net < 2; ++net) {
    // The last pair ends 16 characters after the first begins, so eth0 needs 17 + 17 = 34
    // characters and eth1 35 + 17 = 52.
    if (n >= kFirstPair[net] + 17 && ParseMac(buf + kFirstPair[net], SYS_PARA_ADDR->net[net].net_id)) continue;
    BadMac(net);
    result = -1;
  }
  const u8* m0 = SYS_PARA_ADDR->net[0].net_id;
  const u8* m1 = SYS_PARA_ADDR->net[1].net_id;
  std::printf("setmac0:%.2x:%.2x:%.2x:%.2x:%.2x:%.2x\n", m0[0], m0[1], m0[2], m0[3], m0[4], m0[5]);
  std::printf("setmac1:%.2x:%.2x:%.2x:%.2x:%.2x:%.2x\n", m1[0], m1[1], m1[2], m1[3], m1[4], m1[5]);
  std::fflush(stdout);
  return result;
}
