// The music kit's error codes and messages, and its fatal report: the
// kit shuts down what it started, the screen returns to text mode, the
// message is written and the program ends with exit code 0.
#pragma once

#include <array>
#include <string_view>

namespace Kit {

enum ErrorCode : int {
  errOK = 0,
  errUndefined = 1,
  errOutOfMemory = 2,
  errHeapCorrupted = 3,
  errInvalidBlock = 4,
  errOutOfEMS = 5,
  errEMSHeapCorrupted = 6,
  errInvalidEMSBlock = 7,
  errEMMFailure = 8,
  errOutOfCardMemory = 9,
  errCardHeapCorrupted = 10,
  errInvalidCardBlock = 11,
  errNoInstHandles = 12,
  errFileOpen = 13,
  errFileRead = 14,
  errInvalidModule = 15,
  errInvalidInstrument = 16,
  errInvalidPattern = 17,
  errInvalidChannel = 18,
  errInvalidInstHandle = 19,
  errNoChannels = 20,
  errSDFailure = 21,
  errInvalidArguments = 22,
  errFileNotFound = 23,
  errInvalidFileHandle = 24,
  errAccessDenied = 25,
  errFileExists = 26,
  errTooManyFiles = 27,
  errDiskFull = 28,
  errEndOfFile = 29,
  errInvalidPath = 30,
  errFileWrite = 31,
  errVDSLock = 32,
  errVDSUse = 33,
  errVDSVersion = 34,
  errDPMIFailure = 35,
  errInvalidDescriptor = 36,
  errOutOfResources = 37,
};

inline constexpr std::array<std::string_view, 38> KitErrorMessages = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

// The message of a code; codes outside the table give "Undefined error".
std::string_view ErrorMessage(int code);

// CloseSound, then FatalExit("MIDAS Error: " + message).
[[noreturn]] void FatalKitError(int code);
// Video mode 3, the text, a line end, exit code 0. When the kit's
// shutdown fails on the way: "FATAL MIDAS uninitialization failure: "
// + message instead.
[[noreturn]] void FatalExit(std::string_view text);

// The kit's shutdown, registered by the playback layer (CloseSound);
// FatalKitError and every way out of the program call it.
using ShutdownHook = int (*)();
void SetShutdownHook(ShutdownHook hook);

}  // namespace Kit
