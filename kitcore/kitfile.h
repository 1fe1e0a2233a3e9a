// The kit's memory and file layers, with their error codes: 2 when the
// heap is short, 23 when a file cannot be opened for reading, 24 on a read
// or close error, 29 when fewer bytes come than asked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kit {

struct KitFile;

int KitAlloc(size_t size, void** block);
int KitFree(void* block);
int KitOpenFile(const char* name, KitFile** file);
int KitReadFile(KitFile* file, void* buffer, size_t count);
int KitFileSize(KitFile* file, uint64_t* size);
int KitCloseFile(KitFile* file);

// 1 in present when the file (found without regard to case in the current
// directory) opens for reading, else 0.
int FileIsPresent(const char* name, int* present);

}  // namespace Kit
