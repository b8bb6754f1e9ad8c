/*
 * Logs a failed thread creation, taking the reason from rc because pthread_create returns its
 * error number.
 */
#include <syslog.h>

#include <cstring>

#include "init/startup.h"

void task_create_failed(const TaskDef& t, int rc) {
  if (t.unit)
    syslog(LOG_USER | LOG_ERR, "%s%d Can't create %s: %s\r\n", t.unit, t.unit_index, t.name, std::strerror(rc));
  else
    syslog(LOG_USER | LOG_ERR, "Can't create %s: %s\r\n", t.name, std::strerror(rc));
}
