/*
 * Sets and clears error bits; clearing leaves the report counter as is.
 */
#include "common/sys_err.h"

std::atomic<u32> Sys_Err{0};
std::atomic<u16> Sys_Err_Save{0};

void sys_err_report(u32 bit) {
  Sys_Err.fetch_or(bit);
  Sys_Err_Save.fetch_add(1);
}

void sys_err_clear(u32 bit) { Sys_Err.fetch_and(~bit); }
