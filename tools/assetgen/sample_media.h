// The sample game's streamed media: the intro movie (generated frames as
// MDEC streams in the streamed-movie sector layout), the level's
// interleaved XA music file and the title screen's CD audio tune.
#ifndef BRANTOVEX_TOOLS_ASSETGEN_SAMPLE_MEDIA_H
#define BRANTOVEX_TOOLS_ASSETGEN_SAMPLE_MEDIA_H

#include <cstdint>
#include <vector>

#include "tools/assetgen/mdec_encode.h"
#include "tools/discwriter/xa_encode.h"

namespace assetgen {

// Bytes of one XA sector body on the disc writer's input: the subheader
// twice, the Form 2 data and four spare bytes.
constexpr size_t kXaBodySize = Brantovex::Tools::kXaBodySize;
constexpr size_t kXaDataSize = 2324;
constexpr int kMovieSoundRate = 18900;
constexpr double kMovieTickHz = 1500.0;
constexpr int kMovieTickEvery = 5;  // frames between ticks
constexpr double kMovieTickSeconds = 0.04;
constexpr int kMusicRate = 37800;
constexpr int kTuneRate = 44100;
constexpr int kTuneSeconds = 6;

// Frame n of the movie: a pinwheel turning over drifting bands of colour,
// a bar along the bottom growing with the frame number.
Picture movie_frame(int n);
// The quantiser tables the movie is encoded with (luma, then chroma).
std::vector<uint8_t> movie_quant();
// The frame's MDEC stream, packed two half-words to a word.
std::vector<uint32_t> movie_frame_stream(int n);
// MOVIE.STR as XA sector bodies.
std::vector<uint8_t> movie_file();
// Which sectors of MOVIE.STR are sound sectors.
bool movie_is_audio_sector(int index);
// The movie's sound at a time of the movie (0 = frame 0 appears): a low
// hum, and a tick at the start of every kMovieTickEvery-th frame.
double movie_sound(double seconds);
// Where the first sound sector's first sample lies in the movie's time: a
// sector plays as it is read, frame 0 appears once its slot has been read.
double movie_sound_start();

// MUSIC.XA as XA sector bodies.
std::vector<uint8_t> music_file();
// Channel c's music: stereo samples at kMusicRate for the whole file.
std::vector<int16_t> music_pcm(int channel);

// The title tune: 44,100 Hz 16-bit stereo samples, and as a WAV file.
std::vector<int16_t> title_tune_pcm();
std::vector<uint8_t> title_tune_wav();

}  // namespace assetgen

#endif
