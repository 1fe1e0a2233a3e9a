// The one way out of every program: restores what the platform changed
// (sound stopped, window closed, terminal modes and colours reset), then
// writes its line and exits with its code.
#pragma once

#include <string_view>

namespace Runtime {

// Run-time error numbers, used as exit codes.
inline constexpr int FileNotFound = 2;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadPastEnd = 100;
inline constexpr int HeapOverflow = 203;
inline constexpr int BreakExitCode = 255;

// "Runtime error <number> at <location>" on the terminal, after the window
// is closed and the terminal restored; exit code = number. The location
// names the operation and the file, e.g. "LoadPicture(data19.dat)".
[[noreturn]] void RuntimeError(int number, std::string_view location);

// Restores everything and ends the program with the code.
[[noreturn]] void Exit(int code);

// The code the program is ending with, from the moment Exit or
// RuntimeError begins (for restore steps that record the run); -1 while
// it runs and when a signal ends it.
int EndingCode();

// Restore steps run once, newest first, on every way out (also on
// signals). The music kit registers its shutdown, the platform its window
// and terminal restore.
using RestoreStep = void (*)();
void AddRestoreStep(RestoreStep step);
// Runs the restore steps now without exiting (used before re-raising a
// signal and by Exit).
void RestoreAll();

#ifdef MORBID_FUZZ
// Fuzz builds only: called first by RuntimeError (with the error number)
// and by Exit (with the code). A fuzz target's hook throws, so that a
// loader's stop ends one input instead of the fuzzer; the restore steps
// then stay unrun and the line unwritten. A hook that returns lets the
// way out go on as usual.
using EndHook = void (*)(int code);
void SetEndHook(EndHook hook);
#endif

// Installs the handlers: SIGINT is Ctrl-Break (see keyboard.h); SIGTERM,
// SIGHUP and SIGQUIT end the program at its next pacing point (a retrace,
// a wait, a key test) after every restore step, then by the signal itself;
// the crash signals restore the terminal and take their default action;
// SIGPIPE (standard output gone) ends the key input, so the program ends
// as on Esc.
// Called once by each program's main.
void InstallSignalHandlers();

}  // namespace Runtime
