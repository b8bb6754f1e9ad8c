/*
 * Builds segments and download commands as byte vectors, low byte first, without touching any
 * kernel state. RiSegment writes the common header for nearly all segment kinds, and RiProgram
 * collects the finished segments under their numbers. RiResource::Tdt describes the programs, and
 * Download puts that table and the segments into messages in sending order. Segment bytes go into
 * the data phases unchanged, so a segment must be complete before it is added to a program.
 */
#include "tools/testkit/resource_image.h"

#include <stdexcept>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/testkit/il_asm.h"

namespace {

constexpr u8 kTypeCode = 0, kTypeData = 1, kTypeInit = 2, kTypeTdt = 5, kTypeLinker = 20, kTypeNative = 24,
             kTypeVarTable = 38;
constexpr u16 kLastVarTable = 0xCDCD;
constexpr u8 kInitHeaderSize = 16;
constexpr u32 kTdtHeader = 128, kTdtEntry = 106;

void Put16(RiBytes& b, u16 v) {
  b.push_back(u8(v));
  b.push_back(u8(v >> 8));
}
// Low word first: 0x12345678 becomes 78 56 34 12.
void Put32(RiBytes& b, u32 v) {
  Put16(b, u16(v));
  Put16(b, u16(v >> 16));
}
void Append(RiBytes& b, const RiBytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Copies at most 31 characters and writes no ending zero, so `dst` must be a zeroed field of 32
// bytes.
void Name(u8* dst, const std::string& s) {
  for (size_t i = 0; i < s.size() && i < 31; ++i) dst[i] = u8(s[i]);
}

}  // namespace

RiBytes RiSegment(u8 type, const RiBytes& payload, u8 headerSize, u16 secondary) {
  size_t size = headerSize + payload.size();
  // Below 6 bytes the header could not hold its own fields. The limit includes the header: behind
  // 8 bytes, 65527 bytes of payload still fit.
  if (size > 0xFFFF || headerSize < 6) throw std::length_error("segment does not fit its header");
  RiBytes b(headerSize, 0);
  LeSet16(b.data(), u16(size));
  b[2] = type;
  b[3] = headerSize;
  LeSet16(b.data() + 4, secondary);
  Append(b, payload);
  return b;
}

// The assembler and the segment get the same header size, so the code is assembled for the place
// where it will lie.
RiBytes RiCode(std::string_view il, u16 initSeg, u8 headerSize) {
  return RiSegment(kTypeCode, IlAssemble(il, headerSize).bytes, headerSize, initSeg);
}

// The special section appears only as a size. With 4 in/out, 6 special and 2 other bytes the
// payload is 6 bytes, the segment 22, and the size words read 4, 0, 6, 2, 0.
RiBytes RiInitSegment(const RiInit& init, u16 secondary) {
  RiBytes payload;
  Append(payload, init.inOut);
  Append(payload, init.retainInOut);
  Append(payload, init.other);
  Append(payload, init.retainOther);
  RiBytes b = RiSegment(kTypeInit, payload, kInitHeaderSize, secondary);
  u16 sizes[] = {u16(init.inOut.size()), u16(init.retainInOut.size()), init.special, u16(init.other.size()),
                 u16(init.retainOther.size())};
  // The five words fill offsets 6 to 15, exactly up to the payload. They cannot be cut, since
  // RiSegment has already refused a payload that is too long.
  for (int i = 0; i < 5; ++i) LeSet16(b.data() + 6 + 2 * i, sizes[i]);
  return b;
}

RiBytes RiDataSegment(const RiInit& init, const RiBytes& special, u16 secondary) {
  RiBytes payload;
  Append(payload, init.inOut);
  Append(payload, init.retainInOut);
  Append(payload, special);
  // Brings the special section to exactly init.special bytes, so that the sections behind it start
  // where the init segment's sizes say. After 4 in/out bytes and a special size of 6 the length
  // becomes 10, whether 2 special bytes were given (zeros added) or 8 (two dropped).
  payload.resize(init.inOut.size() + init.retainInOut.size() + init.special, 0);
  Append(payload, init.other);
  Append(payload, init.retainOther);
  return RiSegment(kTypeData, payload, 8, secondary);
}

RiBytes RiLinkerTable(const std::vector<RiLink>& entries, u16 next) {
  RiBytes payload;
  for (const RiLink& e : entries) {
    // The entry size counts its own three words: 4 special bytes give 10.
    Put16(payload, u16(6 + e.special.size()));
    Put16(payload, e.dataSeg);
    Put16(payload, e.initSeg);
    Append(payload, e.special);
  }
  RiBytes b = RiSegment(kTypeLinker, payload, 8, next);
  // RiSegment leaves offset 6 zero, so the count is written afterwards.
  LeSet16(b.data() + 6, u16(entries.size()));
  return b;
}

// Builds its header by hand because the size is also kept in 32 bits. At 70000 bytes in all,
// offset 8 holds 70000 and the 16-bit field only the low half, 4464.
RiBytes RiNativeCode(const RiBytes& code, u16 secondary) {
  RiBytes b(12, 0);
  u32 size = u32(b.size() + code.size());
  LeSet16(b.data(), u16(size));
  b[2] = kTypeNative;
  b[3] = 12;
  LeSet16(b.data() + 4, secondary);
  LeSet32(b.data() + 8, size);
  Append(b, code);
  return b;
}

// Names and paths are stored as given, so they must already be in upper case for the kernel's
// lookup to find them.
RiBytes RiVarTable(const std::vector<RiVar>& vars) {
  RiBytes payload;
  Put16(payload, u16(vars.size()));
  for (const RiVar& v : vars) {
    // The first two bytes are kept free for the entry size, known only at the end. COUNTER in MAIN
    // takes 2 + 2 + 7 + 2 + 4 + 14 = 31 bytes.
    RiBytes e(2, 0);
    for (const std::string* text : {&v.name, &v.path}) {
      Put16(e, u16(text->size()));
      e.insert(e.end(), text->begin(), text->end());
    }
    for (u16 w : {v.typ, v.size, v.prog, v.seg, v.off, v.bit, v.scope}) Put16(e, w);
    // This also catches a text whose length did not fit its 16-bit word above.
    if (e.size() > 0xFFFF) throw std::length_error("variable name too long");
    LeSet16(e.data(), u16(e.size()));
    Append(payload, e);
  }
  return RiSegment(kTypeVarTable, payload, 8, kLastVarTable);
}

// Numbers are not checked for duplicates; a number added twice is downloaded twice, in that order.
RiProgram& RiProgram::Seg(u16 nr, RiBytes bytes) {
  segs.emplace_back(nr, std::move(bytes));
  return *this;
}

// Takes three slots in a row: with `codeSeg` 20, code goes to 20, init segment to 21 and linker
// table to 22. Code and init segment name each other as secondary. No data segment is added for
// `inst`, as linking creates it.
RiProgram& RiProgram::Pou(u16 codeSeg, std::string_view il, u16 inst, const RiInit& init, const RiBytes& special) {
  u16 initSeg = u16(codeSeg + 1);
  RiInit in = init;
  // The larger of the two sizes wins and the bytes are padded with zeros to match, so the init
  // segment and the linker entry agree on the special size.
  if (in.special < special.size()) in.special = u16(special.size());
  RiBytes sp = special;
  sp.resize(in.special, 0);
  Seg(codeSeg, RiCode(il, initSeg));
  Seg(initSeg, RiInitSegment(in, codeSeg));
  Seg(u16(codeSeg + 2), RiLinkerTable({{inst, initSeg, sp}}));
  return *this;
}

RiBytes RiResource::Tdt(u8 headerSize) const {
  u32 size = headerSize + kTdtHeader + kTdtEntry * u32(programs.size());
  // With an 8-byte header 616 programs still fit.
  if (size > 0xFFFF) throw std::length_error("TDT too large");
  RiBytes b(size, 0);
  LeSet16(b.data(), u16(size));
  b[2] = kTypeTdt;
  b[3] = headerSize;
  u8* t = b.data() + headerSize;
  Name(t, project);
  Name(t + 32, resource);
  LeSet32(t + 68, version);
  LeSet16(t + 72, u16(programs.size()));
  u32 segs = 0;
  u16 maxSeg = 0;
  for (const RiProgram& p : programs) {
    segs += u32(p.segs.size());
    if (p.maxSeg > maxSeg) maxSeg = p.maxSeg;
  }
  // Sums the segments really present; a `segCount` set by hand changes only that program's own
  // entry.
  LeSet16(t + 74, u16(segs));
  LeSet16(t + 76, maxSeg);
  LeSet16(t + 82, piSize);
  LeSet16(t + 90, niSize);
  for (size_t i = 0; i < programs.size(); ++i) {
    const RiProgram& p = programs[i];
    u8* e = t + kTdtHeader + kTdtEntry * i;
    Name(e, p.name);
    LeSet16(e + 32, p.number);
    LeSet16(e + 34, p.taskType);
    LeSet32(e + 36, p.period);
    LeSet16(e + 48, p.mainInst);
    LeSet16(e + 54, p.instStack);
    LeSet16(e + 56, p.aeEntries);
    LeSet16(e + 58, p.aeBytes);
    LeSet16(e + 60, p.extAe);
    LeSet16(e + 62, p.piSeg);
    LeSet16(e + 66, p.niSeg);
    LeSet16(e + 74, u16(p.segCount >= 0 ? p.segCount : int(p.segs.size())));
    LeSet16(e + 76, p.maxSeg);
    LeSet16(e + 78, p.priority);
  }
  return b;
}

// `order` holds indexes into `programs`, not program numbers, and an index out of range throws. It
// may leave programs out or repeat them, while the TDT still lists them all.
std::vector<RiMessage> RiResource::Download(bool multi, u32 multiBlock, std::vector<size_t> order) const {
  std::vector<RiMessage> out{RiDwlResource(Tdt())};
  if (order.empty())
    for (size_t i = 0; i < programs.size(); ++i) order.push_back(i);
  for (size_t i : order) {
    const RiProgram& p = programs.at(i);
    out.push_back(RiDwlProgram(p.number));
    if (!multi) {
      for (const auto& [nr, seg] : p.segs) out.push_back(RiDwlSegment(p.number, nr, seg));
      continue;
    }
    std::vector<std::pair<u16, RiBytes>> block;
    u32 used = 0;
    for (const auto& s : p.segs) {
      // Each segment costs 2 bytes more for its number. With a limit of 100, segments of 60 and 30
      // bytes share a block (94) and one of 20 opens the next. A segment above the limit goes out
      // in a block of its own.
      if (!block.empty() && used + 2 + s.second.size() > multiBlock) {
        out.push_back(RiDwlMulti(p.number, block));
        block.clear();
        used = 0;
      }
      block.push_back(s);
      used += u32(2 + s.second.size());
    }
    if (!block.empty()) out.push_back(RiDwlMulti(p.number, block));
  }
  return out;
}

// The parameter size is a single byte, so at most 255 bytes of parameters can be described.
RiBytes RiCommand(u8 code, const RiBytes& params) {
  RiBytes b{code, u8(params.size())};
  Append(b, params);
  return b;
}

RiMessage RiDwlResource(const RiBytes& tdt) {
  RiBytes p;
  Put16(p, u16(tdt.size()));
  return {RiCommand(4, p), tdt};
}

RiMessage RiDwlProgram(u16 number) {
  RiBytes p;
  Put16(p, number);
  return {RiCommand(5, p), {}};
}

// The size takes 32 bits here, so native code above 64 KB can be announced in full.
RiMessage RiDwlSegment(u16 program, u16 nr, const RiBytes& seg) {
  RiBytes p;
  Put32(p, u32(seg.size()));
  Put16(p, program);
  Put16(p, nr);
  return {RiCommand(6, p), seg};
}

// Only the number stands before each segment; where it ends follows from the size in its own
// header.
RiMessage RiDwlMulti(u16 program, const std::vector<std::pair<u16, RiBytes>>& segs) {
  RiBytes data;
  for (const auto& [nr, seg] : segs) {
    Put16(data, nr);
    Append(data, seg);
  }
  if (data.size() > 0xFFFF) throw std::length_error("multi-segment block too large");
  RiBytes p;
  Put16(p, program);
  Put16(p, u16(data.size()));
  Put16(p, u16(segs.size()));
  return {RiCommand(24, p), data};
}
