// The identity file: 54 characters without line ends, written by the factory console.
//
//   0-7    serial number (Sn)            16-33  MAC of eth0: a leading character, then six
//   8-15   second number (Rn)                   hexadecimal pairs at 17, 20, ... 32, with colons
//   34-53  MAC of eth1: a leading character, the pairs at 35, 38, ... 50, colons, one more
//          character at 53
//
// The leading characters are never white space, since some readers split the text at white
// space. Once the file exists it is the only source of the two MAC addresses.
#pragma once

constexpr int kIdentityLen = 54;

// The identity part of sys_para_init: opens the file (created empty when missing), reads its
// first 52 characters as "%8s%8s%18s%18s" and takes each MAC field that holds six hexadecimal
// pairs into the block; a field that does not keeps the block's address.
void identity_take_macs();

// Reads up to `n` bytes from the start of the file into `buf`: the count, or -1 when it cannot be
// opened (with `create`, a missing file is created empty first).
int identity_read(char* buf, int n, bool create = false);

// Takes both MAC addresses from the file by position into the block. 0 when both were taken, -1
// when the file cannot be opened or read or a field is not a valid MAC (a valid one is still
// taken).
int mac_update();
