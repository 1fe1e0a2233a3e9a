// Puts the song together: the instruments in their file order, the score,
// the order list (position n plays pattern n) and the file layout; the
// drone, the last sample, is made exactly long enough to fill the file.
#include "tools/songmaker/songmaker.h"

#include "tools/songmaker/s3mfile.h"
#include "tools/songmaker/score.h"
#include "tools/songmaker/synth.h"

namespace SongMaker {

namespace {

// The mix of the thirteen channels peaks near three quarters of full scale.
constexpr uint8_t GlobalVolume = 64;
constexpr uint8_t MasterVolume = 64;

// The riser fills half a pattern: 32 rows of 6 ticks at 2.5 / tempo seconds.
constexpr double RiserSeconds = 32.0 * Score::Speed * 2.5 / Score::Tempo;

}  // namespace

std::vector<uint8_t> MakeSong() {
  S3m::Song song;
  song.title = "Morbidarium";
  song.initialSpeed = Score::Speed;
  song.initialTempo = Score::Tempo;
  song.globalVolume = GlobalVolume;
  song.masterVolume = MasterVolume;
  song.channelPanning = Score::ChannelPanning();
  song.patterns = Score::Compose();
  for (int position = 0; position < Score::PositionCount; ++position) {
    song.orders.push_back(static_cast<uint8_t>(position));
  }
  // In the order of Score::Instrument.
  song.samples = {Synth::MakeKick(),      Synth::MakeSnare(),
                  Synth::MakeClosedHat(), Synth::MakeOpenHat(),
                  Synth::MakeTom(),       Synth::MakeCrash(),
                  Synth::MakeImpact(),    Synth::MakeRiser(RiserSeconds),
                  Synth::MakeTypeClick(), Synth::MakeBass(),
                  Synth::MakePad(),       Synth::MakeChoir(),
                  Synth::MakeLead(),      Synth::MakePluck(),
                  Synth::MakeBell(),      Synth::Sample{}};
  const size_t droneOffset = S3m::LastSampleOffset(song);
  song.samples.back() = Synth::MakeDrone(static_cast<uint32_t>(SongFileSize - droneOffset));
  return S3m::WriteModule(song);
}

}  // namespace SongMaker
