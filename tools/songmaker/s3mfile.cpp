// Lays the song record out as a Scream Tracker 3 module file.
#include "tools/songmaker/s3mfile.h"

#include <algorithm>
#include <cstring>

namespace SongMaker::S3m {

namespace {

constexpr uint16_t TrackerVersion = 0x1320;  // "made with" Scream Tracker 3.20
constexpr uint16_t UnsignedSamples = 2;
constexpr uint8_t PanningTablePresent = 252;
constexpr uint8_t PanningValid = 0x20;
constexpr uint8_t StereoFlag = 0x80;
constexpr uint8_t ChannelUnused = 255;
constexpr uint8_t SampleLooped = 1;

size_t Align16(size_t offset) { return (offset + 15) & ~static_cast<size_t>(15); }

// Offsets of every block of the file.
struct Layout {
  size_t orderCount;
  size_t instruments;
  std::vector<size_t> patterns;
  std::vector<std::vector<uint8_t>> packed;
  std::vector<size_t> samples;
  size_t end;
};

Layout Plan(const Song& song) {
  Layout l;
  int channels = static_cast<int>(song.channelPanning.size());
  l.orderCount = (song.orders.size() + 2) & ~static_cast<size_t>(1);  // with end marker, even
  size_t offset =
      HeaderSize + l.orderCount + 2 * song.samples.size() + 2 * song.patterns.size() + 32;
  l.instruments = Align16(offset);
  offset = l.instruments + InstrumentSize * song.samples.size();
  for (const Pattern& p : song.patterns) {
    offset = Align16(offset);
    l.patterns.push_back(offset);
    l.packed.push_back(PackPattern(p, channels));
    offset += l.packed.back().size();
  }
  for (const Synth::Sample& s : song.samples) {
    offset = Align16(offset);
    l.samples.push_back(offset);
    offset += s.data.size();
  }
  l.end = offset;
  return l;
}

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t field) {
  size_t n = std::min(text.size(), field - 1);
  std::memcpy(out.data() + at, text.data(), n);
}

}  // namespace

uint8_t NoteByte(int midiNote) {
  int octave = std::clamp(midiNote / 12 + 1, 0, 7);
  int semitone = ((midiNote % 12) + 12) % 12;
  return static_cast<uint8_t>((octave << 4) | semitone);
}

std::vector<uint8_t> PackPattern(const Pattern& pattern, int channelCount) {
  std::vector<uint8_t> out = {0, 0};
  for (int row = 0; row < Rows; ++row) {
    for (int ch = 0; ch < channelCount; ++ch) {
      const Cell& c = pattern.cells[row][ch];
      uint8_t what = static_cast<uint8_t>(ch);
      if (c.note != NoNote || c.instrument != 0) what |= 0x20;
      if (c.volume != NoVolume) what |= 0x40;
      if (c.command != 0) what |= 0x80;
      if ((what & 0xE0) == 0) continue;
      out.push_back(what);
      if (what & 0x20) {
        out.push_back(c.note);
        out.push_back(c.instrument);
      }
      if (what & 0x40) out.push_back(std::min<uint8_t>(c.volume, 64));
      if (what & 0x80) {
        out.push_back(c.command);
        out.push_back(c.info);
      }
    }
    out.push_back(0);
  }
  Put16(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

size_t LastSampleOffset(const Song& song) {
  Layout l = Plan(song);
  return l.samples.empty() ? l.end : l.samples.back();
}

std::vector<uint8_t> WriteModule(const Song& song) {
  Layout l = Plan(song);
  std::vector<uint8_t> out(l.end, 0);
  const size_t channels = song.channelPanning.size();

  PutText(out, 0, song.title, 28);
  out[28] = 0x1A;
  out[29] = 16;  // module type: Scream Tracker 3
  Put16(out, 32, static_cast<uint32_t>(l.orderCount));
  Put16(out, 34, static_cast<uint32_t>(song.samples.size()));
  Put16(out, 36, static_cast<uint32_t>(song.patterns.size()));
  Put16(out, 38, 0);
  Put16(out, 40, TrackerVersion);
  Put16(out, 42, UnsignedSamples);
  std::memcpy(out.data() + 44, "SCRM", 4);
  out[48] = song.globalVolume;
  out[49] = song.initialSpeed;
  out[50] = song.initialTempo;
  out[51] = static_cast<uint8_t>(StereoFlag | std::clamp<uint8_t>(song.masterVolume, 16, 127));
  out[52] = 0;
  out[53] = PanningTablePresent;
  // Channel settings: left channels L1.. for panning 0..7, right R1.. for 8..15.
  int left = 0;
  int right = 8;
  for (size_t ch = 0; ch < 32; ++ch) {
    if (ch < channels) {
      out[64 + ch] = static_cast<uint8_t>(song.channelPanning[ch] < 8 ? left++ : right++);
    } else {
      out[64 + ch] = ChannelUnused;
    }
  }

  size_t at = HeaderSize;
  for (size_t i = 0; i < l.orderCount; ++i) {
    out[at++] = i < song.orders.size() ? song.orders[i] : EndOfSong;
  }
  for (size_t i = 0; i < song.samples.size(); ++i, at += 2) {
    Put16(out, at, static_cast<uint32_t>((l.instruments + InstrumentSize * i) >> 4));
  }
  for (size_t i = 0; i < song.patterns.size(); ++i, at += 2) {
    Put16(out, at, static_cast<uint32_t>(l.patterns[i] >> 4));
  }
  for (size_t ch = 0; ch < 32; ++ch) {
    out[at + ch] =
        ch < channels ? static_cast<uint8_t>(PanningValid | (song.channelPanning[ch] & 15)) : 0;
  }

  for (size_t i = 0; i < song.samples.size(); ++i) {
    const Synth::Sample& s = song.samples[i];
    size_t r = l.instruments + InstrumentSize * i;
    uint32_t para = static_cast<uint32_t>(l.samples[i] >> 4);
    out[r] = 1;  // PCM sample
    PutText(out, r + 1, s.name.substr(0, 8), 13);
    out[r + 13] = static_cast<uint8_t>(para >> 16);
    Put16(out, r + 14, para & 0xFFFF);
    Put32(out, r + 16, static_cast<uint32_t>(s.data.size()));
    Put32(out, r + 20, s.loop ? s.loopStart : 0);
    Put32(out, r + 24, s.loop ? s.loopEnd : 0);
    out[r + 28] = std::min<uint8_t>(s.volume, 64);
    out[r + 30] = 0;  // not packed
    out[r + 31] = s.loop ? SampleLooped : 0;
    Put32(out, r + 32, s.rate);
    PutText(out, r + 48, s.name, 28);
    std::memcpy(out.data() + r + 76, "SCRS", 4);
    std::copy(s.data.begin(), s.data.end(),
              out.begin() + static_cast<std::ptrdiff_t>(l.samples[i]));
  }
  for (size_t i = 0; i < song.patterns.size(); ++i) {
    std::copy(l.packed[i].begin(), l.packed[i].end(),
              out.begin() + static_cast<std::ptrdiff_t>(l.patterns[i]));
  }
  return out;
}

}  // namespace SongMaker::S3m
