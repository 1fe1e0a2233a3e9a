// The capture's video file: the frames are kept (each one that differs
// from the one before) and the sound goes to a WAV file, both in a
// directory of the capture's own beside the video; when the run ends the
// frames go through the DAC to ffmpeg, in parts encoded side by side and
// joined, the sound is muxed in and the result renamed to the file asked
// for. Two kinds:
//   Lossless  scaled x5 across and x6 down with nearest neighbour to
//             1600x1200 (exact sharp 4:3 pixels), lossless H.264 RGB or
//             FFV1, FLAC sound in Matroska; a frame that repeats the one
//             before is held rather than stored again.
//   Share     for browsers, phones and video sites: 1440x1080 (the sharp
//             1600x1200 picture scaled down by area), H.264 High yuv420p
//             with AAC sound (MP4, the default) or VP9 with Opus (a .webm
//             file); repeats are held as in the lossless kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Video {

// The ffmpeg program on PATH, or an empty text when there is none.
std::string FindFfmpeg();

enum class Kind { Lossless, Share };

// Starts the video for file (its container chosen by ffmpeg from the
// extension). NoEncoder with a reason when ffmpeg lacks the encoders the
// kind needs; CannotWrite when the video cannot be made there (no work
// directory beside it).
enum class Started { Yes, NoEncoder, CannotWrite };
Started Start(const std::string& ffmpeg, const std::string& file, Kind kind, std::string& error);

// Whether frames are being kept (started and not failed).
bool Active();

// One retrace: Screen through the DAC in graphics mode, a black frame in
// text mode. The first frame added starts the video; the following ones
// are the retraces after it, one each.
void AddFrame(uint64_t retrace, const uint8_t* screen, const uint8_t* dac, bool graphicsMode);

// Rendered sound, interleaved 16-bit samples. startSeconds is the show
// clock at the first sample; the stream is kept from retrace 1 on (padded
// with silence before the song) and cut to the video's first frame at the
// end, so that sound and pictures keep their times.
void AddSound(const int16_t* samples, size_t frames, int channels, int rate, double startSeconds);

// The picture (0xAARRGGBB, any size, scaled sharp to the video's) that
// the video ends with, held for seconds after the last frame, in silence:
// the closing's text screen.
void HoldClosingScreen(const uint32_t* pixels, int width, int height, double seconds);

// Encodes the frames (the closing screen appended), cuts the sound to the
// frames' stretch and muxes it in; the video is renamed over file once it
// is whole. False with a reason when any step failed: then no part of it
// is left, and a file of that name stays as it was.
bool Finish(std::string& error);

// Async-signal-safe, for a handler after which the program ends at once:
// ffmpeg stopped and the unfinished parts removed.
void AbandonFromSignal();

}  // namespace Video
