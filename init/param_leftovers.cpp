/*
 * Goes through a fixed list of saved files, adds up the removals reported for each, and reports
 * the sum on the channel the board generation uses; a sum of zero stays silent.
 */
#include "init/param_leftovers.h"

#include <syslog.h>

#include <cstdio>

#include "drivers/board_paths.h"
#include "init/param_files.h"
#include "lzs/safe_file.h"
#include "oem/generation.h"
#include "oem/lzs_env_pers.h"

int param_remove_leftovers() {
  // A file newly saved through the crash-safe writer must be added here, or this step passes over
  // its temporary files.
  static constexpr const char* kSaved[] = {SYS_PARA_FILE,      SYS_IOM_FILE,    SYS_IOM_EXTRA_FILE, SYS_PID_FILE,
                                           SYS_PID_VALUE_FILE, SDNP_DB_FILE,    SDNP_CHNL0_FILE,    AI_PARA_FILE,
                                           NTP_PARA_FILE,      kLzsStorageName, kIdentityPath};
  int removed = 0;
  for (const char* path : kSaved) removed += file_save_remove_leftovers(path);
  if (!removed) return 0;
  // The earlier board's messages go to standard output.
  if (kLegacyGeneration)
    std::printf("Removed %d temporary files of unfinished saves.\n", removed);
  else
    syslog(LOG_USER | LOG_NOTICE, "Removed %d temporary files of unfinished saves.\r\n", removed);
  return removed;
}
