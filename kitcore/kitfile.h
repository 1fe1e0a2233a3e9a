// The kit's memory and file layers, with their error codes: 2 when the
// heap is short, 23 when a file cannot be opened for reading (also one
// that is not a regular file), 24 on a read or close error, 29 when fewer
// bytes come than asked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kit {

struct KitFile;

// The largest block the kit's heap gives, and so the largest song: the
// song is loaded whole in one block. The largest module of the three
// formats holds about 13 MB (an S3M of 99 instruments of 64000 bytes and
// 100 packed patterns of at most 64 KB; a MOD of 31 instruments of
// 128 KB stays under 6 MB), so 64 MiB leaves room for any real song and
// still keeps a file of gigabytes from being read into memory.
inline constexpr size_t LargestBlock = size_t{64} << 20;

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
