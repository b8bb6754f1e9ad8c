/*
 * Closes the extension-bus task before releasing its device, the modules and memory.
 */
#include "common/module.h"
#include "init/param_files.h"
#include "init/startup.h"
#include "task/fc_task.h"

void system_release() {
  fc_task_close(can_fd);
  can_fd = nullptr;
  fc_device_release();
  module_exit();
  release_mem();
}
