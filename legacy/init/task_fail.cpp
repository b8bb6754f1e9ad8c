#include <cstdio>
#include <cstring>

#include "init/startup.h"

// The earlier board's texts: the thread's text, then the reason, on standard error.
void task_create_failed(const TaskDef& t, int rc) { std::fprintf(stderr, "%s%s\n", t.name, std::strerror(rc)); }
