// The "BLASTER" and "ULTRASND" values on any bytes: the parsers read only
// the value they are given, and a value they accept names a port of at
// most three hexadecimal digits, an IRQ of at most two decimal digits and
// a DMA channel of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "soundconfig/devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const Sound::BlasterSettings blaster = Sound::ParseBlaster(value);
  if (blaster.valid && (blaster.port > 0xFFF || blaster.irq > 99 || blaster.dma > 9)) {
    std::abort();
  }
  if (blaster.dspType > 9) std::abort();
  const int version = Sound::DspVersionFromType(blaster.dspType);
  if (version < 100 || version > 405) std::abort();
  Sound::ParseUltrasndPort(value);
  return 0;
}
