// The one way the platform runs a tool (ip, arping, stty, the CAN link tool, the time-sync
// script): fork and execv of an absolute path with an argument vector. No shell ever sees the
// arguments, so a value taken from the network reaches the tool as one literal argument. What the
// tool writes never reaches the program's own output or log: it is captured, and only a step
// that really fails is logged, as one line of ours carrying the tool's message (cmd_step).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

// Runs `path` with `args` (argv[1] onwards; argv[0] is `path`) and waits for it. The tool's
// standard input is /dev/null; its standard output goes to `out` and its standard error to `err`
// when given (at most `max` bytes of each are kept, the rest is read and dropped so that the tool
// never blocks on a full pipe), else it is dropped. Returns the tool's exit status (0-255; 127
// when the file cannot be executed, as from a shell), or -1 when `path` is not absolute, no
// process could be started or the tool ended by a signal.
int cmd_run(const char* path, std::initializer_list<const char*> args, std::string* out = nullptr,
            std::size_t max = 4096, std::string* err = nullptr);

// Starts `path` with `args` in the background, in a process group of its own, its standard input
// and output on /dev/null, and does not wait. Its process id, or -1 (a path that is not absolute,
// a missing argument, no process).
pid_t cmd_start(const char* path, std::initializer_list<const char*> args);
// Ends a process that cmd_start started, with its group: SIGTERM, SIGKILL when it has not ended
// after `grace_ms`, and waits for it. A process that already ended is only reaped. Nothing for a
// pid of 0 or less.
void cmd_stop(pid_t pid, int grace_ms = 500);

// Runs a step through cmd_run. When the tool does not end with status 0, logs one line at error
// level, "<what> failed (<status>): <tool> <args>: <message>", where the message is the first
// line the tool wrote to its standard error (else to its standard output); a step that succeeds
// logs nothing. Returns the status as cmd_run does.
int cmd_step(const char* what, const char* path, std::initializer_list<const char*> args);
