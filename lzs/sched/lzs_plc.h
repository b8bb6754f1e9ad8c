// Kernel start and the kernel's interpreter pass.
//
// The kernel services built in their own files (download and upload, watch, force, breakpoints,
// power flow, program image, process image, native-code help segment) reach the
// scheduler, the kernel loop and the state machine through the hooks below. Each service installs
// its functions from LzsPlcInstallServices (lzs_plc_services.cpp), which the environment calls
// once before the kernel starts. An empty hook does nothing and answers 0.
#pragma once
#include "lzs/gen_profile.h"
#include "lzs/lzs_types.h"

// Start modes of LzsPlcStart and LzsGlobalsInit, counted from the generation's cold start (1 in
// the current kernel, where 0 names no start; 0 in the earlier kernel).
enum tLzsPlcInitMode : u8 {
  kLzsInitColdStart = kLzsColdStartMode,
  kLzsInitWarmStart = kLzsColdStartMode + 1,
  kLzsInitHotStart = kLzsColdStartMode + 2,
};

struct tLzsPlcHooks {
  // The service's globals of LzsGlobalsInit.
  void (*globalsInit)(u8 initMode);
  // Start of each service, in the order LzsPlcStart runs them, which fixes the event handles:
  // while a service that takes a handle is absent, LzsPlcStart keeps its handle free.
  void (*initDownload)();  // download and upload
  void (*initWatch)();     // takes event handle 3
  void (*initForce)();
  void (*initBreakPoints)();  // also clears the table at LzsEnvInitialize
  void (*initPflow)();        // takes event handle 6

  // Scheduler, around and in a task run.
  u8 (*readProcImg)();
  u8 (*writeProcImg)();
  u8 (*force)();                      // applies the force table
  void (*initHelpSeg)();              // refreshes the native-code help segment before a run
  u8 (*pflowRequests)();              // power-flow stop and range requests at the end of a pass
  void (*exchangeSegment)(u16 task);  // applies a pending online-change segment of the task made current

  // Kernel loop: watch data ready after a pass with a valid resource.
  void (*watchMarkDataValid)(u8 conn);
  void (*watchGetInfo)(u8 conn, u32* max, u32* used);

  // Logout and the session watchdog.
  void (*removeAllBreakPoints)();
  void (*breakPointGo)();  // resumes at a breakpoint, temporary breakpoints deleted
  void (*clearForces)();   // empties the force table

  // Program image: restores the resource; the kernel cold-starts it when this answers 0.
  u8 (*restoreSystem)(const char* name);
};
extern tLzsPlcHooks LzsPlcHooks_g;

// Installs the hooks and command handlers of the kernel's services.
void LzsPlcInstallServices();

extern u8 eCurrentStartMode;
extern u32 dwStartCycleTime_g;  // tick at the start of the last scheduler pass
extern u32 dwCycleTime_g;       // its length in ticks

// Resets the kernel-wide globals of the services.
void LzsGlobalsInit(u8 initMode);
// Kernel initialisation: globals, then every service in its fixed order.
void LzsPlcStart(u8 initMode);
// One interpreter pass: the signalled event task, else a scheduler pass while running. 255, or 0
// when the pass reported an error.
u8 LzsIpMainLoop();
