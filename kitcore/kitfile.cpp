// The kit's memory and file layers with their error codes and the
// presence test for files.
#include "kitcore/kitfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kitcore/errors.h"
#include "pc/files.h"

namespace Kit {

struct KitFile {
  std::FILE* handle;
};

// A heap block of size bytes (at least one); 2 when the heap is short or
// the block would be larger than LargestBlock.
int KitAlloc(size_t size, void** block) {
  if (block == nullptr) return errInvalidArguments;
  *block = nullptr;
  if (size > LargestBlock) return errOutOfMemory;
  *block = std::malloc(size == 0 ? 1 : size);
  return *block == nullptr ? errOutOfMemory : errOK;
}

// Returns a block of KitAlloc; a null block is an invalid one.
int KitFree(void* block) {
  if (block == nullptr) return errInvalidBlock;
  std::free(block);
  return errOK;
}

// Opens a regular file of the current directory, found without regard to
// case, for reading; 23 when there is none, it is no regular file (the
// open never waits on a FIFO or a device) or it cannot be opened.
int KitOpenFile(const char* name, KitFile** file) {
  if (name == nullptr || file == nullptr) return errInvalidArguments;
  *file = nullptr;
  const std::optional<std::string> found = Files::Resolve(name);
  if (!found) return errFileNotFound;
  std::FILE* handle = Files::OpenRegularFile(*found);
  if (handle == nullptr) return errFileNotFound;
  *file = new KitFile{handle};
  return errOK;
}

// Exactly count bytes; 24 on a read error, 29 when the file ends first.
int KitReadFile(KitFile* file, void* buffer, size_t count) {
  if (file == nullptr || file->handle == nullptr) return errInvalidFileHandle;
  if (count == 0) return errOK;
  if (buffer == nullptr) return errInvalidArguments;
  const size_t got = std::fread(buffer, 1, count, file->handle);
  if (got == count) return errOK;
  if (std::ferror(file->handle)) return errInvalidFileHandle;
  return errEndOfFile;
}

// The file's length in bytes.
int KitFileSize(KitFile* file, uint64_t* size) {
  if (file == nullptr || file->handle == nullptr) return errInvalidFileHandle;
  if (size == nullptr) return errInvalidArguments;
  const long here = std::ftell(file->handle);
  if (here < 0 || std::fseek(file->handle, 0, SEEK_END) != 0) return errInvalidFileHandle;
  const long end = std::ftell(file->handle);
  if (end < 0 || std::fseek(file->handle, here, SEEK_SET) != 0) return errInvalidFileHandle;
  *size = static_cast<uint64_t>(end);
  return errOK;
}

// Closes a file of KitOpenFile; 24 when that fails.
int KitCloseFile(KitFile* file) {
  if (file == nullptr || file->handle == nullptr) return errInvalidFileHandle;
  const int result = std::fclose(file->handle);
  delete file;
  return result == 0 ? errOK : errInvalidFileHandle;
}

// 1 when the file opens for reading, else 0.
int FileIsPresent(const char* name, int* present) {
  if (name == nullptr || present == nullptr) return errInvalidArguments;
  KitFile* file = nullptr;
  *present = KitOpenFile(name, &file) == errOK ? 1 : 0;
  if (file != nullptr) KitCloseFile(file);
  return errOK;
}

}  // namespace Kit
