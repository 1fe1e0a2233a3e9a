// The dialog's run as setup makes it, for setup and for the show's first
// run without a configuration: the fade of what the screen shows, the
// dialog on the cell surface (the terminal's alternate screen, or the
// window), its fade and the cleared text screen.
#pragma once

namespace Setup {

// Fades out, resets SoundConfig, runs the dialog, fades it out and sets
// text mode 3; the stream surface is in use again when it returns. 1 when
// the dialog was accepted, 0 after Esc.
int RunDialogSession();

}  // namespace Setup
