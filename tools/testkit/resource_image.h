// Builds a resource in the form the programming system downloads it: the task definition table
// segment, per program its segments (code assembled from IL, init segments, data segments, linker
// tables, native code, any other segment) and the commands of the download with their data phases,
// ready to be sent as blocks (pgclient.h) or handed to the command handlers.
//
// Segment numbers are the caller's. Slots 2 and 3 (in the earlier generation 3 and 5), the
// process-image number and each program's network-image number are the kernel's; the defaults put
// the process image at 1 and the network image at 2 (5). Programs other than program 0 see program 0's segments 0 .. its m_MaxSegNr in their
// own tables, so they number their own segments above that range.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lzs/lzs_types.h"
#include "oem/generation.h"

using RiBytes = std::vector<u8>;

// A segment: the six header bytes {size, type, header size, secondary}, zeros up to the header
// size, then the payload. Throws std::length_error above 65535 bytes.
RiBytes RiSegment(u8 type, const RiBytes& payload, u8 headerSize = 8, u16 secondary = 0);
// Intermediate code assembled from `il`; its init segment is `initSeg`.
RiBytes RiCode(std::string_view il, u16 initSeg, u8 headerSize = 8);

// The sections of an init segment (the special bytes only have a size) and the data segment made
// from it.
struct RiInit {
  RiBytes inOut, retainInOut;
  u16 special = 0;
  RiBytes other, retainOther;
};
// Init segment: header size 16 (six header bytes and the five section sizes), the initial values;
// its secondary names the native code, or the code segment of the POU without native code.
RiBytes RiInitSegment(const RiInit& init, u16 secondary);
// The data segment that online linking makes from `init` with `special` bytes: header size 8.
RiBytes RiDataSegment(const RiInit& init, const RiBytes& special, u16 secondary);

struct RiLink {
  u16 dataSeg;
  u16 initSeg;
  RiBytes special;  // the data segment's special bytes
};
// Linker table (type 20): header size 8 with the entry count at offset 6, then the entries
// {u16 entry size, u16 data segment, u16 init segment, special bytes}; `next` chains the next table.
RiBytes RiLinkerTable(const std::vector<RiLink>& entries, u16 next = 0);
// Native code (type 24): header size 12 with the segment's u32 size at offset 8, then `code`.
RiBytes RiNativeCode(const RiBytes& code, u16 secondary);

// A variable of the variable table (type 38): its name and instance path (the kernel looks
// variables up as PATH.NAME, in upper case), then the seven words of its description.
struct RiVar {
  std::string name, path;
  u16 typ = 0, size = 0, prog = 0, seg = 0, off = 0, bit = 0, scope = 0;
};
// The one table of a chain (its secondary 0xCDCD marks the last table): header size 8, the entry
// count, then the entries {u16 entry size, u16 name length, name, u16 path length, path, seven
// u16}. Throws std::length_error above 65535 bytes.
RiBytes RiVarTable(const std::vector<RiVar>& vars);

struct RiProgram {
  std::string name = "MAIN";
  u16 number = 1;
  u16 taskType = 1;  // cyclic
  u32 period = 0;    // ms
  u16 priority = 0;
  u16 mainInst = 8;
  u16 maxSeg = 15;
  u16 instStack = 8, aeEntries = 16, aeBytes = 64, extAe = 64;
  u16 piSeg = 1;  // the resource's is the first program's (the earlier kernel fills each program's own)
  // The kernel's slots: the current kernel's image leaves out 2 and 3, the earlier one's 3 and 5;
  // the network image takes the other one.
  u16 niSeg = kLegacyGeneration ? 5 : 2;
  std::vector<std::pair<u16, RiBytes>> segs;  // in download order
  int segCount = -1;                          // m_cSegs; -1: the number of segments

  RiProgram& Seg(u16 nr, RiBytes bytes);
  // A POU type and one instance of it: code at `codeSeg`, init segment at codeSeg + 1, a linker
  // table at codeSeg + 2 that makes the instance's data segment in slot `inst`.
  RiProgram& Pou(u16 codeSeg, std::string_view il, u16 inst, const RiInit& init = {}, const RiBytes& special = {});
};

struct RiMessage {
  RiBytes command;  // code, u8 parameter size, parameters
  RiBytes data;     // the data phase; empty when the command has none
};

struct RiResource {
  std::string project = "PROJECT", resource = "RESOURCE";
  u32 version = 0x12345678;
  u16 piSize = 0;  // process image, 8-byte header included; 0 none
  u16 niSize = 0;  // network image without header; 0 none
  std::vector<RiProgram> programs;  // in TDT order

  // The TDT segment (type 5) with header size `headerSize`.
  RiBytes Tdt(u8 headerSize = 8) const;
  // The download: command 4 with the TDT, then per program (in `order`, by default TDT order)
  // command 5 and its segments, one command 6 each or, with `multi`, commands 24 whose blocks hold
  // at most `multiBlock` bytes. Completion 135 is the kernel's own.
  std::vector<RiMessage> Download(bool multi = false, u32 multiBlock = 4096, std::vector<size_t> order = {}) const;
};

// Command messages.
RiBytes RiCommand(u8 code, const RiBytes& params = {});
RiMessage RiDwlResource(const RiBytes& tdt);
RiMessage RiDwlProgram(u16 number);
RiMessage RiDwlSegment(u16 program, u16 nr, const RiBytes& seg);
RiMessage RiDwlMulti(u16 program, const std::vector<std::pair<u16, RiBytes>>& segs);
