/*
 * Carries reopen requests and plain wake-ups to a port's receive task, through one flag and one
 * eventfd per port.
 */
#include "task/us_reopen.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "drivers/us_driver.h"
#include "lzs/lzs_types.h"

namespace {

// One event per port, made when the program loads and closed when it ends.
struct WakeEvent {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  WakeEvent() = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  ~WakeEvent() {
    if (fd >= 0) close(fd);
  }
};

WakeEvent wake_l[kUsPorts];
std::atomic<bool> reopen_l[kUsPorts];

bool ValidId(int id) { return id >= 1 && id <= kUsPorts; }

}  // namespace

void us_reopen_request(int id) {
  if (!ValidId(id)) return;
  // The flag is set before the wake-up, so a task woken by it finds the request.
  reopen_l[id - 1].store(true);
  us_rx_wake(id);
}

// Reads and clears in one step: requests raised before it merge into one.
bool us_reopen_take(int id) { return ValidId(id) && reopen_l[id - 1].exchange(false); }

void us_rx_wake(int id) {
  if (!ValidId(id) || wake_l[id - 1].fd < 0) return;
  const u64 one = 1;
  [[maybe_unused]] ssize_t n = write(wake_l[id - 1].fd, &one, sizeof one);
}

int us_wake_fd(int id) { return ValidId(id) ? wake_l[id - 1].fd : -1; }

// Belongs before us_reopen_take: clearing afterwards could swallow the wake-up of a request raised
// in between.
void us_wake_clear(int id) {
  if (!ValidId(id) || wake_l[id - 1].fd < 0) return;
  u64 count;
  [[maybe_unused]] ssize_t n = read(wake_l[id - 1].fd, &count, sizeof count);
}
