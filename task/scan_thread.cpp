// The scan tasks' threads: a pass every 10 ms, forever.
#include "oem/lzs_env_pace.h"
#include "task/scan_task.h"

void* scan_task(void*) {
  static ScanState st;
  tLzsEnvPacer pace(10);
  for (;;) {
    scan_pass(st);
    pace.Wait();
  }
}

void* scan_extra_task(void*) {
  static ScanExtraState st;
  tLzsEnvPacer pace(10);
  for (;;) {
    scan_extra_pass(st);
    pace.Wait();
  }
}
