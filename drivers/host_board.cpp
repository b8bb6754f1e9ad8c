// The host board only: the AT91 board has its devices (board_dev_at91.cpp) and its clock.
#if !RTU_BOARD_at91

#include "drivers/host_board.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Null means that no image is open, and the accessors test for it. The pointer itself is not
// atomic, so board_open and board_close must not run while another thread uses an accessor.
BoardImage* image_l = nullptr;
std::string path_l;

template <class T>
T Load(const T& field) {
  // atomic_ref needs a non-const object, hence the cast; the field is only read. Relaxed order is
  // enough for a field that stands alone, and fields that belong together get release and acquire
  // where they are used.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
void Store(T& field, T v) {
  std::atomic_ref<T>(field).store(v, std::memory_order_relaxed);
}

bool IsImage(const BoardImage& b) {
  return Load(b.magic) == kBoardMagic && Load(b.version) == kBoardVersion && Load(b.size) == sizeof(BoardImage);
}

// Fills a new image; the magic goes in last so that a reader never takes a half-made image.
void Initialise(BoardImage& b) {
  std::memset(&b, 0, sizeof b);
  std::memset(b.pin_level, 1, sizeof b.pin_level);
  b.temp_word = kBoardDefaultTemp;
  b.battery = kBoardDefaultBattery;
  b.version = kBoardVersion;
  b.size = sizeof(BoardImage);
  Store(b.magic, kBoardMagic);
}

}  // namespace

bool board_open(const char* path) {
  // The old mapping goes first, so after a failed open no image is open and reads give 0, not
  // values of the earlier file.
  board_close();
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    // fstat succeeded here and set no error, so errno is set by hand for the caller.
    errno = EINVAL;
    ok = false;
  }
  // The file must cover the whole mapping, since touching a page past its end raises SIGBUS. A
  // shorter file is extended with zeros, a longer one is cut.
  if (ok && st.st_size != off_t(sizeof(BoardImage))) ok = ftruncate(fd, sizeof(BoardImage)) == 0;
  void* p = ok ? mmap(nullptr, sizeof(BoardImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  // close may change errno, so the value of the failing step is kept across it. The mapping stays
  // valid without the descriptor.
  int saved = errno;
  close(fd);
  errno = saved;
  if (p == MAP_FAILED) return false;
  image_l = static_cast<BoardImage*>(p);
  if (!IsImage(*image_l)) Initialise(*image_l);
  path_l = path;
  return true;
}

void board_close() {
  if (image_l) munmap(image_l, sizeof(BoardImage));
  image_l = nullptr;
  path_l.clear();
}

bool board_is_open() { return image_l != nullptr; }
const char* board_path() { return path_l.c_str(); }

u8 board_pin_get(u16 pin) { return image_l && pin < kBoardPins ? Load(image_l->pin_level[pin]) : 0; }
void board_pin_set(u16 pin, u8 level) {
  if (image_l && pin < kBoardPins) Store(image_l->pin_level[pin], u8(level ? 1 : 0));
}
u8 board_pin_mode_get(u16 pin) { return image_l && pin < kBoardPins ? Load(image_l->pin_mode[pin]) : 0; }
void board_pin_mode_set(u16 pin, u8 mode) {
  if (image_l && pin < kBoardPins) Store(image_l->pin_mode[pin], mode);
}

u16 board_ai_raw_get(int channel) {
  // Channels count from 1 and the array from 0: channel 8 reads ai_raw[7], while 0 and 9 give 0.
  return image_l && channel >= 1 && channel <= kBoardAiChannels ? Load(image_l->ai_raw[channel - 1]) : 0;
}
void board_ai_raw_set(int channel, u16 word) {
  if (image_l && channel >= 1 && channel <= kBoardAiChannels) Store(image_l->ai_raw[channel - 1], word);
}

u16 board_temp_get() { return image_l ? Load(image_l->temp_word) : 0; }
void board_temp_set(u16 word) {
  if (image_l) Store(image_l->temp_word, word);
}
u32 board_battery_get() { return image_l ? Load(image_l->battery) : 0; }
void board_battery_set(u32 value) {
  if (image_l) Store(image_l->battery, value);
}
u32 board_sys_err_get() { return image_l ? Load(image_l->sys_err) : 0; }
void board_sys_err_set(u32 bits) {
  if (image_l) Store(image_l->sys_err, bits);
}
u32 board_pid_get() { return image_l ? Load(image_l->pid) : 0; }
void board_pid_set(u32 pid) {
  if (image_l) Store(image_l->pid, pid);
}
u32 board_watchdog_get() { return image_l ? Load(image_l->watchdog) : 0; }
u32 board_timer_missed_get() { return image_l ? Load(image_l->timer_missed) : 0; }
void board_timer_missed_set(u32 n) {
  if (image_l) Store(image_l->timer_missed, n);
}
void board_watchdog_kick() {
  if (!image_l) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The time goes in before the count that makes it visible.
  std::atomic_ref<u32> count(image_l->watchdog);
  // Load and store are separate steps, so only one thread may count passes; two at once could take
  // the same number. Pass 513 goes to slot 1, over pass 1.
  const u32 n = count.load(std::memory_order_relaxed) + 1;
  Store(image_l->pass_ns[n % kBoardPassRing], u64(ts.tv_sec) * 1000000000u + u64(ts.tv_nsec));
  count.store(n, std::memory_order_release);
}
u64 board_pass_ns(u32 n) {
  if (!image_l || n == 0) return 0;
  const u32 last = std::atomic_ref<u32>(image_l->watchdog).load(std::memory_order_acquire);
  // A slot is reused after 512 passes: with last at 600, pass 89 is still held, but pass 88 shares
  // slot 88 with pass 600 and gives 0.
  if (n > last || last - n >= kBoardPassRing) return 0;
  return Load(image_l->pass_ns[n % kBoardPassRing]);
}
i64 board_clock_offset_get() { return image_l ? Load(image_l->clock_offset_ns) : 0; }
void board_clock_offset_set(i64 ns) {
  if (image_l) Store(image_l->clock_offset_ns, ns);
}

void board_clock_request(const u8 t[7]) {
  if (!image_l) return;
  for (int i = 0; i < 7; ++i) Store(image_l->clock_set[i], t[i]);
  // The release makes the seven bytes visible to whoever sees the new count with the acquire in
  // board_clock_request_take.
  std::atomic_ref<u32>(image_l->clock_req).fetch_add(1, std::memory_order_release);
}
bool board_clock_request_take(u8 t[7]) {
  if (!image_l) return false;
  const u32 req = std::atomic_ref<u32>(image_l->clock_req).load(std::memory_order_acquire);
  if (req == Load(image_l->clock_done)) return false;
  for (int i = 0; i < 7; ++i) t[i] = Load(image_l->clock_set[i]);
  // The count read before the copy is stored, so a request that arrives during the copy is taken
  // by the next call. Requests 3 and 4 made before one take are served together, with done going
  // from 2 to 4.
  Store(image_l->clock_done, req);
  return true;
}

#endif  // !RTU_BOARD_at91
