// The start-up step that removes what saves cut short by a power cut left behind: the crash-safe
// writer's temporary files of every file it writes (the configuration files, the program image
// and the identity file).
#pragma once

// Removes the leftovers of every file the controller saves; returns how many were removed. A
// count above 0 is logged.
int param_remove_leftovers();
