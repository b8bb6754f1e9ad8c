// The platform's 10 ms timer task in the running controller on the simulated board: its period
// with the board I/O scan and 16 PID loops running, idle and under Modbus TCP load.
#pragma once

// Prints the figures (or why it cannot run: it needs root for the board's namespaces).
void BenchBoardTimer();
