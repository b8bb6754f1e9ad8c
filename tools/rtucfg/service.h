// Requests to the configuration service (Modbus function 0x89): frames, pieces of at most 255
// bytes, error answers in words, and which board answers.
#pragma once
#include <cstdint>
#include <string>

#include "tools/rtucfg/link.h"

namespace rtucfg {

// Areas of target 254 by number.
enum Area : int {
  kSys = 1, kIom = 2, kEvent = 3, kPid = 4, kPidValue = 5, kStatus = 6, kDnpDb = 17, kDnpChannel = 18,
  kDnpOther = 20, kIdentity = 128, kNtp = 161, kExtra = 226
};

// The two boards answer the same frames on different layouts: the current board (`rtu`) and the
// earlier one (`rtu_legacy`).
enum class Board { kUnknown, kCurrent, kEarlier };

// An area by name (sys, iom, event, pid, pidval, status, dnpdb, dnpchnl, dnpother, identity, ntp,
// extra) or number.
int AreaByName(const std::string& s);
std::string AreaText(int area);  // "area 2 (iom)"

struct Service {
  Link* link;
  uint8_t unit = 1;
  uint8_t target = 254;
  Board board = Board::kUnknown;

  // One request; returns the answer's data (from byte 8). An error answer throws Failed with its
  // meaning in words.
  Bytes Request(uint8_t op, int area, unsigned offset, unsigned length, const Bytes& data = {});
  // Reads in pieces of 255.
  Bytes Read(int area, unsigned offset, unsigned length);
  // Writes in pieces of 255; with `save` the last piece goes with operation 4, so the controller
  // saves all of them in one write.
  void Write(int area, unsigned offset, const Bytes& data, bool save);
  // The board that answers, told by its identification text (read once).
  Board Which();

  // How often a save of the system parameters is sent when no answer comes.
  static constexpr int kSysSaveTries = 3;

 private:
  Bytes Exchange(const Bytes& frame, bool repeat_unanswered);
};

}  // namespace rtucfg
