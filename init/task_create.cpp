/*
 * Starts a table's threads from one shared attribute set; a failure is reported and does not stop
 * the loop.
 */
#include <pthread.h>

#include "init/startup.h"

int create_threads(std::span<const TaskDef> tasks) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Without this, new threads would inherit the creator's scheduling and ignore the policy and
  // priority set here.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  sched_param param{};
  pthread_attr_getschedparam(&attr, &param);

  int created = 0;
  for (const TaskDef& t : tasks) {
    if (t.present && *t.present != 1) continue;
    pthread_attr_setschedparam(&attr, &param);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, t.body, reinterpret_cast<void*>(t.arg));
    if (rc == 0) {
      ++created;
    } else {
      task_create_failed(t, rc);
    }
  }
  pthread_attr_destroy(&attr);
  return created;
}
