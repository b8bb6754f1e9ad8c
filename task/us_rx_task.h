// The receive task of a serial port: one thread per port 1-4. On every pass it reads the port's
// settings and, as a slave (`state` 0), waits for input and handles it by the port's protocol:
// Modbus RTU or ASCII slave (RTU also carries the configuration service, function 0x89, and the
// online protocol, function 0x88), free mode for the IEC program ("USn_RX" events), or DNP3 bytes
// for the DNP3 task. A master port (`state` 1) runs the module jobs of its ring (common/module.h)
// as Modbus RTU or ASCII requests and stores the replies in the register space; the outcome goes
// into the job's table entry and the port's bit of the error word.
//
// The task owns its port's descriptor: it serves reopen requests (task/us_reopen.h) at the start
// of a pass. It never spins: every pass waits for input, a wake-up or a time-out, and input that
// no protocol wants is read and dropped.
#pragma once
#include <span>

#include "common/iom_config.h"
#include "init/sys_para.h"
#include "lzs/lzs_types.h"

constexpr int kUsRxMax = 512;         // frame assembly buffer and the largest read
constexpr int kUsIdleWaitMs = 100;    // wait of a pass with no time-out of its own
constexpr int kUsLineDownWaitMs = 100;
constexpr int kUsMasterPollMs = 1;    // a master port with no job looks at its ring again after this

// One port's receive state: the frame being assembled.
struct UsRxState {
  int port = 0;       // 1-4
  u8 protocol = 0;    // protocol of the bytes in `buf`
  u16 num = 0;        // bytes in `buf`
  u8 buf[kUsRxMax]{};
};

// What one pass did.
enum UsPass : int {
  kUsPassNoPort,    // the port is not open: waited for a reopen request
  kUsPassIdle,      // nothing to do in this role: waited a while
  kUsPassTimeout,   // no input within the time-out (a set time-out empties the buffer)
  kUsPassWoken,     // woken without input
  kUsPassMore,      // part of a frame is kept: more bytes are needed
  kUsPassDropped,   // the bytes did not make a frame and were dropped
  kUsPassFrame,     // a whole frame was handled
  kUsPassData,      // bytes of a byte channel (free mode, DNP3) delivered, or dropped by an idle port
  kUsPassLineDown,  // the line reported an error or hang-up: waited before trying again
  kUsPassJobDone,     // master: a job was answered and its reply stored
  kUsPassJobFailed,   // master: a job failed (no reply in time, or no request could be made)
  kUsPassJobOther,    // master: another slave answered; the exchange ended as neither
  kUsPassJobDropped,  // master: the port's protocol runs no jobs; the job was dropped
};

// One pass of port `st.port`.
int us_rx_pass(UsRxState& st);

// Thread body; the argument is the port number itself. Ports outside 1-4 end the thread at once.
// A port that is not open is logged ("Us_rx_task fd error.") and waits for a reopen.
void* us_rx_task(void* arg);

// Handles one complete RTU request (CRC included) of port `id` whose own address is `config`'s
// station, and sends the reply with us_tx. 1.
int rtu_slave_rx(std::span<const u8> frame, int id, const UsartConfig& config);

// Stores a master reply of the job: an RTU reply with its check bytes, or an ASCII frame from ':'
// to LF. 0 when stored, 1 when it does not match the job (modbus_save); the ASCII form gives -1 for
// a frame that is not a whole good reply from the job's slave.
int rtu_master_rx(std::span<const u8> reply, const IOMConfig& us_module);
int us_asc_master_rx(std::span<const u8> frame, const IOMConfig& us_module);

// Appends received DNP3 bytes to the DNP3 receive ring (never over unread bytes). The count stored.
int us_sdnp_rx(const u8* rx_buf, int len);
