// Keeps the kernel's program image in memory instead of the file, for fuzz targets and tools that
// save and restore many times: a save replaces the image only when it is closed.
#pragma once
#include <vector>

#include "lzs/lzs_types.h"

// Points the kernel's image hooks at the memory image.
void UseMemoryImage();
// The stored image (empty: none).
std::vector<u8>& MemoryImage();
