// The song's instruments. Pitched sounds are built by adding band-limited
// harmonics read from one sine table, so that a looped sound repeats
// exactly and its loop is seamless; drums and effects are made sample by
// sample from sines, noise and state-variable filters.
#include "tools/songmaker/synth.h"

#include <algorithm>
#include <cmath>

namespace SongMaker::Synth {

namespace {

constexpr double TwoPi = 2.0 * Pi;
constexpr double HalfPi = 0.5 * Pi;
constexpr double Ln2 = 0.69314718055994530942;
constexpr double ConcertC2 = 65.40639132514966;
constexpr int TableBits = 16;
constexpr uint32_t TableSize = 1u << TableBits;
constexpr uint32_t TableMask = TableSize - 1;

// One full sine cycle in TableSize steps, built on first use.
const std::vector<double>& SineTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(TableSize);
    for (uint32_t i = 0; i < TableSize; ++i) t[i] = Sin(TwoPi * i / TableSize);
    return t;
  }();
  return table;
}

// xorshift32 with a fixed seed per instrument.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Uniform noise in [-1, 1).
double Noise(uint32_t& state) { return static_cast<int32_t>(NextRandom(state)) / 2147483648.0; }

double Tan(double x) { return Sin(x) / Sin(x + HalfPi); }

// Trapezoidal state-variable filter (stable up to the Nyquist frequency).
struct Svf {
  double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  double ic1 = 0.0, ic2 = 0.0;
};

struct SvfOut {
  double low, band, high;
};

void TuneSvf(Svf& f, double cutoff, double q, double rate) {
  double g = Tan(Pi * std::min(cutoff, 0.49 * rate) / rate);
  f.k = 1.0 / q;
  f.a1 = 1.0 / (1.0 + g * (g + f.k));
  f.a2 = g * f.a1;
  f.a3 = g * f.a2;
}

SvfOut RunSvf(Svf& f, double in) {
  double v3 = in - f.ic2;
  double v1 = f.a1 * f.ic1 + f.a2 * v3;
  double v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
  f.ic1 = 2.0 * v1 - f.ic1;
  f.ic2 = 2.0 * v2 - f.ic2;
  return {v2, v1, in - f.k * v1 - v2};
}

// Magnitude of a resonant two-pole low-pass at frequency f.
double LowPassGain(double f, double cutoff, double q) {
  double x = f / cutoff;
  double a = 1.0 - x * x;
  double b = x / q;
  return 1.0 / std::sqrt(a * a + b * b);
}

// Smooth rise from 0 to 1 as x goes from 0 to 1.
double SmoothStep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

// A linear fade to silence over the last `tail` samples, so that every
// one-shot sound ends on exact silence.
void FadeTail(std::vector<double>& s, size_t tail) {
  tail = std::min(tail, s.size());
  size_t start = s.size() - tail;
  for (size_t i = start; i < s.size(); ++i) {
    s[i] *= static_cast<double>(s.size() - i) / static_cast<double>(tail + 1);
  }
}

Sample OneShot(const char* name, const std::vector<double>& s, uint32_t rate, uint8_t volume) {
  Sample out;
  out.name = name;
  out.data = ToUnsigned8(s);
  out.rate = rate;
  out.volume = volume;
  return out;
}

// A looped sound from one exact period of its waveform: the head is the
// period's tail swelling in from silence, then the period loops forever.
Sample LoopedFromPeriod(const char* name, const std::vector<double>& period, uint32_t head,
                        uint32_t rate, uint8_t volume) {
  const uint32_t length = static_cast<uint32_t>(period.size());
  std::vector<double> s(head + length);
  for (uint32_t t = 0; t < head; ++t) {
    s[t] = period[length - head + t] * SmoothStep(static_cast<double>(t) / head);
  }
  std::copy(period.begin(), period.end(), s.begin() + head);
  Sample out;
  out.name = name;
  out.data = ToUnsigned8(s);
  out.loop = true;
  out.loopStart = head;
  out.loopEnd = head + length;
  out.rate = rate;
  out.volume = volume;
  return out;
}

// Metallic cluster of six square waves, the body of hats and cymbals.
double Metal(double t, double scale) {
  static constexpr double Partials[6] = {296.0, 387.0, 462.0, 533.0, 701.0, 812.0};
  double sum = 0.0;
  for (double f : Partials) sum += Sin(TwoPi * f * scale * t) >= 0.0 ? 1.0 : -1.0;
  return sum / 6.0;
}

std::vector<double> HatSignal(double seconds, double decay, uint32_t seed) {
  const size_t n = static_cast<size_t>(seconds * DrumRate);
  std::vector<double> s(n);
  Svf hp;
  TuneSvf(hp, 7000.0, 0.8, DrumRate);
  uint32_t rnd = seed;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double x = 0.6 * Metal(t, 2.6) + Noise(rnd);
    double y = 2.5 * RunSvf(hp, x).high * Exp(-t / decay);
    s[i] = y / (1.0 + 0.6 * std::fabs(y));
  }
  FadeTail(s, n / 8);
  return s;
}

}  // namespace

uint32_t TunedRate(int period) {
  return static_cast<uint32_t>(std::floor(period * ConcertC2 + 0.5));
}

double Sin(double x) {
  double k = std::floor(x / TwoPi + 0.5);
  double r = x - k * TwoPi;
  if (r > HalfPi) r = Pi - r;
  if (r < -HalfPi) r = -Pi - r;
  double r2 = r * r;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r2 - 1.0 / 39916800.0;
  p = p * r2 + 1.0 / 362880.0;
  p = p * r2 - 1.0 / 5040.0;
  p = p * r2 + 1.0 / 120.0;
  p = p * r2 - 1.0 / 6.0;
  p = p * r2 + 1.0;
  return r * p;
}

double Exp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  double n = std::floor(x / Ln2 + 0.5);
  double r = x - n * Ln2;
  double p = 1.0;
  for (int i = 13; i >= 1; --i) p = 1.0 + p * r / i;
  return std::ldexp(p, static_cast<int>(n));
}

std::vector<uint8_t> ToUnsigned8(const std::vector<double>& signal) {
  double peak = 0.0;
  for (double v : signal) peak = std::max(peak, std::fabs(v));
  std::vector<uint8_t> out(signal.size(), 128);
  if (peak == 0.0) return out;
  double scale = 127.0 / peak;
  for (size_t i = 0; i < signal.size(); ++i) {
    double q = std::clamp(std::floor(signal[i] * scale + 0.5), -127.0, 127.0);
    out[i] = static_cast<uint8_t>(static_cast<int>(q) + 128);
  }
  return out;
}

Sample MakeKick() {
  const size_t n = DrumRate / 2;
  std::vector<double> s(n);
  uint32_t rnd = 0x1234567u;
  Svf click;
  TuneSvf(click, 3000.0, 0.7, DrumRate);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double f = 46.0 + 120.0 * Exp(-t / 0.035) + 260.0 * Exp(-t / 0.004);
    phase += TwoPi * f / DrumRate;
    double body = Sin(phase) * Exp(-t / 0.30);
    double tick = RunSvf(click, Noise(rnd)).low * Exp(-t / 0.003) * 0.5;
    double x = 1.5 * (body + tick);
    s[i] = x / (1.0 + 0.35 * std::fabs(x));
  }
  FadeTail(s, n / 6);
  return OneShot("Kick", s, DrumRate, 64);
}

Sample MakeSnare() {
  const size_t n = static_cast<size_t>(0.4 * DrumRate);
  std::vector<double> s(n);
  uint32_t rnd = 0x2468ACEu;
  Svf band;
  TuneSvf(band, 3800.0, 0.6, DrumRate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double bend = 1.0 + 0.25 * Exp(-t / 0.01);
    double tone = 0.7 * Sin(TwoPi * 188.0 * bend * t) * Exp(-t / 0.055) +
                  0.35 * Sin(TwoPi * 331.0 * bend * t) * Exp(-t / 0.035);
    SvfOut o = RunSvf(band, Noise(rnd));
    double rattle = (o.band + 0.5 * o.high) * Exp(-t / 0.11);
    double x = 2.2 * (tone + 1.1 * rattle);
    s[i] = x / (1.0 + 0.7 * std::fabs(x));
  }
  FadeTail(s, n / 8);
  return OneShot("Snare", s, DrumRate, 64);
}

Sample MakeClosedHat() {
  return OneShot("Closed hat", HatSignal(0.09, 0.016, 0x13579BDu), DrumRate, 64);
}

Sample MakeOpenHat() {
  return OneShot("Open hat", HatSignal(0.45, 0.13, 0x0FEDCBAu), DrumRate, 64);
}

Sample MakeTom() {
  const size_t n = DrumRate / 2;
  std::vector<double> s(n);
  uint32_t rnd = 0x5A5A5A5u;
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double f = 92.0 + 70.0 * Exp(-t / 0.07);
    phase += TwoPi * f / DrumRate;
    s[i] = Sin(phase) * Exp(-t / 0.2) + 0.15 * Noise(rnd) * Exp(-t / 0.02);
  }
  FadeTail(s, n / 6);
  return OneShot("Tom", s, DrumRate, 64);
}

Sample MakeCrash() {
  const size_t n = 2 * DrumRate;
  std::vector<double> s(n);
  uint32_t rnd = 0x7E57C0Du;
  Svf hp;
  TuneSvf(hp, 4200.0, 0.7, DrumRate);
  Svf air;
  TuneSvf(air, 9000.0, 0.5, DrumRate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double x = 0.5 * Metal(t, 1.7) + Noise(rnd);
    SvfOut o = RunSvf(hp, x);
    double shimmer = RunSvf(air, o.high).band;
    double attack = std::min(1.0, t / 0.002);
    s[i] = (o.high + 0.6 * shimmer) * attack * Exp(-t / 0.55);
  }
  FadeTail(s, n / 8);
  return OneShot("Crash", s, DrumRate, 64);
}

Sample MakeImpact() {
  const size_t n = 2 * DrumRate;
  std::vector<double> s(n);
  uint32_t rnd = 0x0B00B00u;
  Svf lp;
  TuneSvf(lp, 700.0, 0.7, DrumRate);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double f = 29.0 + 45.0 * Exp(-t / 0.22);
    phase += TwoPi * f / DrumRate;
    double boom = Sin(phase) * Exp(-t / 0.6);
    double rumble = RunSvf(lp, Noise(rnd)).low * Exp(-t / 0.18) * 1.2;
    double x = 1.4 * (boom + rumble);
    s[i] = x / (1.0 + 0.3 * std::fabs(x));
  }
  FadeTail(s, n / 5);
  return OneShot("Impact", s, DrumRate, 64);
}

Sample MakeRiser(double seconds) {
  const size_t n = static_cast<size_t>(seconds * DrumRate);
  std::vector<double> s(n);
  uint32_t rnd = 0x0515E50u;
  Svf band;
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i) / n;
    if (i % 16 == 0) TuneSvf(band, 250.0 * Exp(3.5835 * x), 3.0, DrumRate);
    double f = 110.0 * Exp(2.0794 * x);
    phase += TwoPi * f / DrumRate;
    double swell = x * x;
    s[i] = swell * (RunSvf(band, Noise(rnd)).band + 0.12 * Sin(phase));
  }
  FadeTail(s, 64);
  return OneShot("Riser", s, DrumRate, 64);
}

Sample MakeTypeClick() {
  const size_t n = static_cast<size_t>(0.07 * DrumRate);
  std::vector<double> s(n);
  uint32_t rnd = 0x7173C11u;
  Svf band;
  TuneSvf(band, 2600.0, 1.5, DrumRate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / DrumRate;
    double second = t > 0.012 ? 0.45 * Exp(-(t - 0.012) / 0.003) : 0.0;
    double strike = Exp(-t / 0.004) + second;
    s[i] = RunSvf(band, Noise(rnd)).band * strike + 0.4 * Sin(TwoPi * 900.0 * t) * Exp(-t / 0.01);
  }
  FadeTail(s, n / 6);
  return OneShot("Type click", s, DrumRate, 64);
}

Sample MakeBass() {
  // Saw and square through a resonant low-pass that closes after the
  // attack; one period is 256 samples, the loop holds 16 periods.
  constexpr uint32_t Period = 256;
  constexpr uint32_t Head = 48 * Period;
  constexpr uint32_t Loop = 16 * Period;
  const uint32_t rate = TunedRate(Period);
  const auto& table = SineTable();
  constexpr int Harmonics = 127;
  std::vector<double> s(Head + Loop, 0.0);
  std::vector<double> weight(Harmonics + 1);
  for (uint32_t t = 0; t < Head + Loop; ++t) {
    double sec = static_cast<double>(std::min(t, Head)) / rate;
    double cutoff = 150.0 + 2600.0 * Exp(-sec / 0.10);
    double env = std::min(1.0, sec / 0.003) * (0.75 + 0.25 * Exp(-sec / 0.15));
    if (t <= Head) {
      for (int h = 1; h <= Harmonics; ++h) {
        double source = 0.6 / h + ((h & 1) ? 0.4 / h : 0.0);
        weight[h] = source * LowPassGain(h * ConcertC2, cutoff, 1.4) * env;
      }
    }
    double sum = 0.0;
    for (int h = 1; h <= Harmonics; ++h) {
      sum += weight[h] * table[(static_cast<uint64_t>(h) * t * (TableSize / Period)) & TableMask];
    }
    s[t] = sum;
  }
  Sample out;
  out.name = "Bass";
  out.data = ToUnsigned8(s);
  out.loop = true;
  out.loopStart = Head;
  out.loopEnd = Head + Loop;
  out.rate = rate;
  out.volume = 64;
  return out;
}

Sample MakePad() {
  // Five saws detuned by whole cycles per loop (about 7 cents apart) and a
  // sub-octave, softened by a gentle harmonic roll-off. 128 samples are one
  // period of the middle voice: the natural note is C-5 (concert C3).
  constexpr uint32_t Loop = 32768;
  constexpr int Voices[6] = {254, 255, 256, 257, 258, 128};
  const auto& table = SineTable();
  uint32_t rnd = 0x9AD0001u;
  std::vector<double> period(Loop, 0.0);
  for (int v : Voices) {
    double level = v == 128 ? 0.6 : 1.0;
    int harmonics = std::min<int>(48, static_cast<int>(Loop / (2 * v)) - 1);
    for (int h = 1; h <= harmonics; ++h) {
      double w = level / h / (1.0 + (h / 6.0) * (h / 6.0));
      uint64_t step = static_cast<uint64_t>(h) * v * (TableSize / Loop);
      uint64_t phase = NextRandom(rnd) & TableMask;
      for (uint32_t t = 0; t < Loop; ++t) period[t] += w * table[(step * t + phase) & TableMask];
    }
  }
  return LoopedFromPeriod("Pad", period, PadHead, TunedRate(128), 64);
}

Sample MakeChoir() {
  // An "ah" ensemble: five voices a few cents apart whose harmonics are
  // shaped by vowel formants, with a little breath.
  constexpr uint32_t Loop = 65536;
  constexpr int Voices[5] = {510, 511, 512, 513, 514};
  constexpr double Formants[4][3] = {
      {700.0, 110.0, 1.0}, {1150.0, 130.0, 0.5}, {2500.0, 200.0, 0.25}, {3400.0, 250.0, 0.1}};
  const auto& table = SineTable();
  const double fundamental = 2.0 * ConcertC2;
  uint32_t rnd = 0xC401234u;
  std::vector<double> period(Loop, 0.0);
  for (int v : Voices) {
    for (int h = 1; h <= 60; ++h) {
      double f = h * fundamental * v / 512.0;
      double shape = 0.03;
      for (const auto& formant : Formants) {
        double d = (f - formant[0]) / formant[1];
        shape += formant[2] / (1.0 + d * d);
      }
      double w = shape / h;
      uint64_t step = static_cast<uint64_t>(h) * v;
      uint64_t phase = NextRandom(rnd) & TableMask;
      for (uint32_t t = 0; t < Loop; ++t) period[t] += w * table[(step * t + phase) & TableMask];
    }
  }
  // Breath: noise repeated once round the loop so the filter settles and
  // the second pass is exactly periodic.
  std::vector<double> noise(Loop);
  for (auto& x : noise) x = Noise(rnd);
  Svf breath;
  TuneSvf(breath, 1000.0, 1.0, 2.0 * TunedRate(128));
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t t = 0; t < Loop; ++t) {
      double b = RunSvf(breath, noise[t]).band;
      if (pass == 1) period[t] += 0.35 * b;
    }
  }
  return LoopedFromPeriod("Choir", period, 12288, TunedRate(128), 64);
}

Sample MakeLead() {
  // Two pulse waves a cycle apart per loop, their width swept once per loop.
  // 64 samples are one period: the natural note is C-6 (concert C4).
  constexpr uint32_t Loop = 16384;
  constexpr int Voices[2] = {256, 257};
  const auto& table = SineTable();
  std::vector<double> period(Loop, 0.0);
  for (int vi = 0; vi < 2; ++vi) {
    int v = Voices[vi];
    for (uint32_t t = 0; t < Loop; ++t) {
      double duty =
          0.5 +
          0.3 * table[(static_cast<uint64_t>(t) * (TableSize / Loop) + vi * 16384u) & TableMask];
      double sum = 0.0;
      for (int h = 1; h <= 31; ++h) {
        double w = 2.0 / (Pi * h) * Sin(Pi * h * duty) / (1.0 + (h / 10.0) * (h / 10.0));
        sum +=
            w *
            table[(static_cast<uint64_t>(h) * v * t * (TableSize / Loop) + vi * 5000u) & TableMask];
      }
      period[t] += sum;
    }
  }
  return LoopedFromPeriod("Lead", period, 1024, TunedRate(64), 64);
}

Sample MakePluck() {
  constexpr uint32_t Period = 64;
  const uint32_t rate = TunedRate(Period);
  const size_t n = 13312;
  const auto& table = SineTable();
  std::vector<double> s(n, 0.0);
  const double fundamental = 4.0 * ConcertC2;
  for (size_t t = 0; t < n; ++t) {
    double sec = static_cast<double>(t) / (rate * 4.0);
    double cutoff = 350.0 + 5000.0 * Exp(-sec / 0.06);
    double amp = Exp(-sec / 0.30);
    double sum = 0.0;
    for (int h = 1; h <= 31; ++h) {
      double w = LowPassGain(h * fundamental, cutoff, 1.2) / h;
      sum += w * table[(static_cast<uint64_t>(h) * t * (TableSize / Period)) & TableMask];
    }
    s[t] = sum * amp;
  }
  FadeTail(s, n / 4);
  return OneShot("Pluck", s, rate, 64);
}

Sample MakeBell() {
  const uint32_t rate = TunedRate(64);
  const double natural = rate * 4.0;  // samples per second on its natural note
  const size_t n = static_cast<size_t>(1.6 * natural);
  const double f = natural / 64.0;
  std::vector<double> s(n);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / natural;
    double index = 3.0 * Exp(-t / 0.35) + 0.3;
    double carrier = Sin(TwoPi * f * t + index * Sin(TwoPi * 3.5 * f * t));
    double partial = 0.25 * Sin(TwoPi * 2.76 * f * t) * Exp(-t / 0.25);
    s[i] = (carrier + partial) * Exp(-t / 0.7);
  }
  FadeTail(s, n / 8);
  return OneShot("Bell", s, rate, 64);
}

Sample MakeDrone(uint32_t length) {
  // Held low D with its fifths and octaves, each partial breathing on its
  // own slow cycle, over a moving band of wind. Every part completes a
  // whole number of cycles in the loop, so the loop closes seamlessly.
  constexpr uint32_t Head = 2 * DrumRate;
  struct Partial {
    double frequency, level;
    int lfoCycles;
  };
  static constexpr Partial Partials[] = {{36.71, 0.55, 1}, {73.42, 0.45, 2},  {73.64, 0.20, 3},
                                         {110.0, 0.30, 1}, {146.83, 0.18, 2}, {174.61, 0.06, 3},
                                         {220.0, 0.08, 2}, {293.66, 0.04, 1}};
  if (length < 2 * Head) length = 2 * Head;  // the loop is never shorter than the swell
  const uint32_t loop = length - Head;
  const double l = loop;
  std::vector<double> period(loop, 0.0);
  double lfoPhase = 0.4;
  for (const Partial& p : Partials) {
    double cycles = std::floor(p.frequency * l / DrumRate + 0.5);
    lfoPhase += 1.3;
    for (uint32_t t = 0; t < loop; ++t) {
      double x = t / l;
      double lfo = 0.65 + 0.35 * Sin(TwoPi * p.lfoCycles * x + lfoPhase);
      period[t] += p.level * lfo * Sin(TwoPi * std::fmod(cycles * t, l) / l);
    }
  }
  uint32_t rnd = 0xD40E001u;
  std::vector<double> noise(loop);
  for (auto& v : noise) v = Noise(rnd);
  Svf wind;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t t = 0; t < loop; ++t) {
      if (t % 32 == 0) {
        double x = t / l;
        TuneSvf(wind, 520.0 * Exp(0.9 * Sin(TwoPi * 2.0 * x)), 2.5, DrumRate);
      }
      double w = RunSvf(wind, noise[t]).band;
      if (pass == 1) period[t] += 0.22 * w;
    }
  }
  return LoopedFromPeriod("Drone", period, Head, DrumRate, 64);
}

}  // namespace SongMaker::Synth
