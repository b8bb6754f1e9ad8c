// The reference Modbus TCP slave of the Modbus benchmark: libmodbus's own request handling
// (modbus_receive and modbus_reply on a register mapping), serving any number of clients from one
// thread with select, as libmodbus's examples do. Usage: ref_slave ADDRESS PORT. Runs until killed.
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ref_slave ADDRESS PORT\n");
    return 2;
  }
  modbus_t* ctx = modbus_new_tcp(argv[1], std::atoi(argv[2]));
  modbus_mapping_t* map = modbus_mapping_new(4096, 4096, 9999, 4096);
  if (!ctx || !map) return 1;
  const int server = modbus_tcp_listen(ctx, 16);
  if (server < 0) {
    std::perror("ref_slave: listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  fd_set all;
  FD_ZERO(&all);
  FD_SET(server, &all);
  int top = server;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    fd_set ready = all;
    if (select(top + 1, &ready, nullptr, nullptr, nullptr) < 0) continue;
    for (int fd = 0; fd <= top; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == server) {
        const int c = accept(server, nullptr, nullptr);
        if (c < 0) continue;
        if (c >= FD_SETSIZE) {
          close(c);
          continue;
        }
        FD_SET(c, &all);
        if (c > top) top = c;
        continue;
      }
      modbus_set_socket(ctx, fd);
      const int rc = modbus_receive(ctx, query);
      if (rc > 0) {
        modbus_reply(ctx, query, rc, map);
      } else if (rc == -1) {
        close(fd);
        FD_CLR(fd, &all);
      }
    }
  }
}
