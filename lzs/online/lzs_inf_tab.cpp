// The error tables: kernel result codes, interpreter codes and firmware codes with their numbers
// and texts, looked up in table order.
#include <iterator>
#include <span>

#include "lzs/gen_profile.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/sched/lzs_sched.h"

namespace {

// Row order matters here. Lookups take the first row with a matching code, and LzsErrTab_g exposes
// only the leading kLzsErrTabCount rows, so a row inserted in the middle pushes another one out of
// a shortened table. The codes are not sorted, as 225 and 187 at the end show.
const tLzsErrTabEntry LzsErrTab_l[] = {
    {0, 0, kLzsErrTextWorking},
    {255, 1, "GENERAL ERROR!"},
    {248, 1001, "Local Run/Stop-Switch on PLC set to <STOP>"},
    {252, 1002, "Out of program memory\r\nProgram execution not possible"},
    {230, 1003, "Hardware error"},
    {238, 1004, "No valid program"},
    {233, 1005, "Download of invalid data"},
    {232, 1006, "Configuration error/wrong program"},
    {231, 1007, "Module configuration error"},
    {237, 1008, "Invalid program number"},
    {236, 1009, "Invalid segment number"},
    {235, 1010, "Invalid segment type"},
    {234, 1011, "segment already on PLC"},
    {249, 1012, "No free watch ID available"},
    {254, 1013, "Invalid command received"},
    {253, 1014, "Action not valid.Wrong mode"},
    {251, 1015, "General network error"},
    {250, 1016, "accepted receipt too small"},
    {229, 1017, "Error reading/writing process image"},
    {228, 1018, "Timertask error"},
    {223, 1019, "Wrong kernal version"},
    {222, 1020, "Error calling kernal"},
    {220, 1021, "Error calling native code"},
    {211, 1022, "Out of backup memory (EEPROM/Flash)\r\nProgram will be lost on power down"},
    {227, 1023, "Error in I/O-Configuration"},
    {210, 1024, "Out of user disk space\r\nDownload of raw file failed"},
    {213, 1025, "Invalid action-switch PLC to stop first"},
    {219, 1101, "RUN TIME ERROR: cycle length exceeded"},
    {218, 1102, "RUN TIME ERROR: RTX BaseTimer length exceeded"},
    {247, 1103, "The previous Online Session was interrupted unexpectedly"},
    {226, 1104, "UPLOAD ERROR: Resource does not contain upload information"},
    {209, 1105, "No free hist ID avaialable"},
    {208, 1106, "Invalid hist ID"},
    {190, 1201, "Writing of RawFile failed (disk full, write protected, etc.)"},
    {189, 1202, "Reading of RawFile failed (file does not exist, no permission, etc.) \r\nTry to download again."},
    {188, 1203, "Deleting of RawFile failed (file is r/o, no permission, etc.)"},
    {245, 1501, "Network configuration error"},
    {244, 1502, "Network error in IO-Process communication"},
    {243, 1503, "Invalid Node Address selected for this PLC"},
    {242, 1504, "Invalid configuration for Network Variables (incorrect DCF)"},
    {241, 1505, "Network Image overflow (too many network variables defined)"},
    {240, 1506, "Invalid IP configuration selected (MAC-Addr, IP-Addr, Subnet-Mask)"},
    {239, 1507, "Remote Node configuration error, for details see Error Logfile"},
    {246, 1508, "A network error was occured during the PLC offline state"},
    {207, 1601, "No breakpoint"},
    {206, 1602, "Maximum number of breakpoints reached"},
    {205, 1603, "Breakpoint not found"},
    {204, 1604, "TDT error"},
    {203, 1605, "Error moving segment"},
    {202, 1606, "Linker table error"},
    {201, 1607, "Alignment error"},
    {200, 1608, "DS size error"},
    {199, 1609, "Error reading segment address"},
    {198, 1610, "Resource replace error"},
    {197, 1611, "No segment table"},
    {196, 1612, "Download procdata error"},
    {195, 1613, "No copy table"},
    {194, 1614, "Maximum number of history entries reached"},
    {193, 1615, "Historical data size error"},
    {192, 1616, "Historical data mutex error"},
    {191, 1617, "LZS_MAXHIST is set too high"},
    {175, 1618, "Unsupported force type"},
    {174, 1619, "Unsupported watch type"},
    {173, 1620, "Error deleting watch entry"},
    {172, 1621, "Interpreter error"},
    {171, 1622, "Parameter value error"},
    {170, 1623, "Process image error"},
    {169, 1624, "Status error on login"},
    {168, 1625, "Status error on logout"},
    {167, 1626, "Error writing segment address"},
    {166, 1627, "Error saving temporary segment"},
    {165, 1628, "NC firmware execution error"},
    {164, 1629, "Undefined stub called in native code"},
    {163, 1630, "Instance stack overflow"},
    {162, 1631, "Instance stack underflow"},
    {161, 1632, "CRC Error reading persistence."},
    {160, 1633, "Version mismatch between target system and persistence"},
    {159, 1634, "Saving persistence failed!"},
    {225, 1635, "No maintenance mode !"},
    {187, 1636, "Process image size changed"},
};
// Adding or removing a row stops the build here until the count is adjusted, which is also the
// moment to check kLzsErrTabCount against the new order.
static_assert(std::size(LzsErrTab_l) == 80);
// This generation's kernel table: the leading entries (lzs/gen_profile.h).
static_assert(kLzsErrTabCount <= std::size(LzsErrTab_l));
// The lookups go through this span and not through the array. A code listed only behind its end is
// treated as unknown and gets StdErr_l.
const std::span<const tLzsErrTabEntry> LzsErrTab_g{LzsErrTab_l, kLzsErrTabCount};

// The codes overlap with those of the other tables, so a code means nothing without its table: 255
// is number 1 in the kernel table, 2006 here and 3001 among the firmware texts.
const tLzsErrTabEntry IpErrTab_l[] = {
    {251, 2001, "RUN TIME ERROR: division by zero"},
    {250, 2002, "RUN TIME ERROR: invalid array index"},
    {254, 2003, "RUN TIME ERROR: invalid opcode"},
    {253, 2004, "RUN TIME ERROR: opcode not supported"},
    {252, 2005, "RUN TIME ERROR: invalid extension"},
    {255, 2006, "RUN TIME ERROR: unknown command"},
    {248, 2007, "Kernel without powerflow"},
    {247, 2008, "Invalid bit reference"},
    {246, 2009, "Error restoring data"},
    {245, 2010, "Invalid array element size"},
    {244, 2011, "Invalid struct size"},
    {243, 2012, "RUN TIME ERROR: modulo zero, result undefined"},
    {242, 2013, "Arrays of this type not supported"},
};

// The firmware texts are edited in place (group and entry number of the failed call), so they
// live in arrays of their own.
char fbText255_l[] = "FIRMWARE : general error. Group: ,ID:       ";
// The array is exactly as long as its literal with the terminator. An edit therefore has to
// overwrite the blanks and must not lengthen the text.
char fbText254_l[] = "FIRMWARE : called FB not available. Group: ,ID:       ";
char fbText253_l[] = "FIRMWARE : error accessing the hardware. Group: ,ID:       ";
// The rows point at the editable arrays themselves, so a lookup shows whatever was last written
// into them.
const tLzsErrTabEntry FBErrTab_l[] = {
    {255, 3001, fbText255_l},
    {254, 3002, fbText254_l},
    {253, 3003, fbText253_l},
};
// Runs parallel to FBErrTab_l, index for index: code 254 is row 1 there and fbText254_l is element
// 1 here. It exists beside the table because m_pErrStr is a pointer to const and cannot be handed
// out for editing. A new row has to be added to both in the same place.
char* const fbTexts_l[] = {fbText255_l, fbText254_l, fbText253_l};

// Answers for codes that no searched table lists. Its number 2 keeps it apart from the kernel's
// own general error, which has the same code 255 but number 1.
const tLzsErrTabEntry StdErr_l = {255, 2, "UNSPECIFIED ERROR!"};

// Returns a pointer into the table, which is static, so the result stays valid and the caller
// frees nothing. A miss gives null, which the public lookups replace by StdErr_l.
const tLzsErrTabEntry* Find(std::span<const tLzsErrTabEntry> tab, u8 code) {
  for (const auto& e : tab)
    if (e.m_bErrCode == code) return &e;
  return nullptr;
}

}  // namespace

// Hands out the same array that the firmware row points to. Text written through this pointer
// shows up in the next LzsInfGetErrorEntry answer for that code and stays until it is overwritten.
char* LzsGetFBErrorString(u8 code) {
  for (size_t i = 0; i < std::size(FBErrTab_l); ++i)
    if (FBErrTab_l[i].m_bErrCode == code) return fbTexts_l[i];
  return nullptr;  // no environment firmware table on this controller
}

// For the two execution codes the cause is read from the interpreter at the time of the call, not
// when the error was registered. The entry therefore follows the interpreter's present error
// state, while any other code depends on the kernel table alone.
const tLzsErrTabEntry* LzsInfGetErrorEntry(u8 code) {
  const tLzsErrTabEntry* e = nullptr;
  if (code == kLzsIpExecError || code == kLzsNcExecError) {
    u8 ip = LzsIpGetIpErrCode();
    if (ip == kIpFirmwareExecError) {
      // A firmware failure needs a second step, since the interpreter code only says that a
      // firmware call failed. With 254 as the firmware's own code the result is number 3002.
      e = Find(FBErrTab_l, LzsExecGetIecErrCode());
    } else {
      // The interpreter's table has to be searched before the kernel's because codes overlap: 251
      // must give 2001, division by zero, and not the network error. Code 0 is in neither search's
      // reach, because the kernel's row 0 is the text for normal working; it ends at StdErr_l.
      e = Find(IpErrTab_l, ip);
      // The interpreter also stops on kernel codes (instance stack, cycle watchdog).
      if (!e && ip) e = Find(LzsErrTab_g, ip);
    }
  } else {
    e = Find(LzsErrTab_g, code);
  }
  return e ? e : &StdErr_l;
}

const tLzsErrTabEntry* LzsInfKernelEntry(u8 code) {
  const tLzsErrTabEntry* e = Find(LzsErrTab_g, code);
  return e ? e : &StdErr_l;
}

// Has no fallback to the kernel table, unlike LzsInfGetErrorEntry. Code 163, an instance stack
// overflow in the kernel table, gives StdErr_l here.
const tLzsErrTabEntry* LzsInfIpEntry(u8 code) {
  const tLzsErrTabEntry* e = Find(IpErrTab_l, code);
  return e ? e : &StdErr_l;
}
