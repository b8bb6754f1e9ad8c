// What the kernel's fuzz targets share: a non-volatile memory of their own and a fresh kernel
// ready for a download.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lzs/online/lzs_dwl.h"
#include "oem/nvmem.h"
#include "tools/testkit/instruction_budget.h"
#include "tools/testkit/resource.h"

// Maps a non-volatile memory file of this process named after `name`, and unlinks the file at once
// (the mapping stays). A failure stops the run.
inline void FuzzNvMemOpen(const char* name) {
  const std::string path = std::string("/tmp/") + name + "_mram." + std::to_string(getpid());
  if (!NvMemOpen(path.c_str())) std::abort();
  unlink(path.c_str());
}

// A fresh kernel with the instruction budget and the download services installed and reset.
inline void FuzzDownloadKernel() {
  ResKernelReset();
  UseInstructionBudget();
  LzsDwlInstallServices();
  LzsDwlInitDownload();
}
