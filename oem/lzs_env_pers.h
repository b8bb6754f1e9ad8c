// Byte hooks through which the kernel saves and restores the program image.
//
// A save never touches the present image until it is complete: it goes through the crash-safe
// file writer (lzs/safe_file.h), so a failed or abandoned save leaves the previous image as it was
// and no link planted in the storage directory is ever followed.
#pragma once
#include "lzs/lzs_types.h"

constexpr const char* kLzsStorageName = "./data_flash/.vexa_program.img";

const char* LzsEnvGetStorageName();

// 255 when the save is open, 0 when its temporary file cannot be created. The image is always the
// storage name; `name` and `length` are not used. A save still open is abandoned.
u8 LzsEnvSaveOpen(const char* name, u32 length);
// Adds one byte. After a failed write "write files failed" is printed once and the save fails.
void LzsEnvSaveByte(u8 b);
// Completes the save: 255 when the new image has replaced the old one, 0 when any write, sync or
// the rename failed (the old image is kept).
u8 LzsEnvSaveClose();

// 255 when the image is open for reading, 0 when it cannot be opened. `name` is not used.
u8 LzsEnvRestoreOpen(const char* name);
// The next byte, or 0 at the end of the image or when it cannot be read.
u8 LzsEnvRestoreByte();
void LzsEnvRestoreClose();
