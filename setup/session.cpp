// The dialog between its two fades.
#include "setup/session.h"

#include "graphics/palette.h"
#include "pc/console.h"
#include "setup/dialog.h"
#include "setup/textscreen.h"
#include "soundconfig/soundconfig.h"

namespace Setup {

int RunDialogSession() {
  Graphics::FadeOutTimed(1);
  Sound::ResetSoundConfig();
  Console::UseSurface(Console::Surface::AlternateScreen);
  const int result = RunConfigDialog();
  Graphics::FadeOutTimed(1);
  SetScreenMode(3);
  Console::UseSurface(Console::Surface::Stream);
  return result;
}

}  // namespace Setup
