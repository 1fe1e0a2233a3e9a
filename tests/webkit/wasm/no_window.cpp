// The window backend for the kit's browser test programs, which show
// nothing: no window ever opens.
#include <string>

#include "platform/internal.h"

namespace SdlWindow {

bool CanOpen(std::string& reason) {
  reason = "no window in the kit's test programs";
  return false;
}
bool Open() { return false; }
void Close() {}
void Present(const uint8_t*, const uint8_t*) {}
void PresentPixels(const uint32_t*, int, int) {}
void PumpEvents() {}
void HoldUntilKey(void (*)()) {}
bool WaitForEvent(int) { return false; }

}  // namespace SdlWindow
