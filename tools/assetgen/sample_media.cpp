/*
 * Generates the streamed media as bytes: the movie and music as 2,336-byte XA sector bodies, the
 * title tune as a WAV file. Pictures and sound are computed from a frame number or a time alone.
 * Pictures run from movie_frame through movie_frame_stream into data sectors, and sound from
 * samples through fill_sound_sector into audio sectors. The ADPCM history passes from one sector
 * of a stream to the next, so a stream's sectors must be encoded in playing order. In the movie
 * each frame owns the same number of sectors, which keeps picture and sound in step.
 */
#include "tools/assetgen/sample_media.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "guest/sample/asset_format.h"
#include "tools/assetgen/sample_assets.h"

namespace assetgen {
namespace {

// Submode bits of an XA subheader.
constexpr uint8_t kSubEof = 0x80, kSubRealTime = 0x40, kSubForm2 = 0x20, kSubData = 0x08,
                  kSubAudio = 0x04;

// One sector body: the subheader twice, then room for the data.
std::vector<uint8_t> xa_body(int file, int channel, uint8_t submode, uint8_t coding) {
    std::vector<uint8_t> b(kXaBodySize, 0);
    const uint8_t sub[4] = {uint8_t(file), uint8_t(channel), submode, coding};
    // The XA format stores the subheader twice; a change to one copy has to be made in the other,
    // as movie_file does for its end mark.
    std::copy(sub, sub + 4, b.begin());
    std::copy(sub, sub + 4, b.begin() + 4);
    return b;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
    out.insert(out.end(), body.begin(), body.end());
}

// A data sector of the movie with its header filled in; data at offset 8.
std::vector<uint8_t> movie_data_sector(int type, int chunk, int chunks, int frame, uint32_t words) {
    std::vector<uint8_t> b =
        xa_body(MOVIE_FILE, MOVIE_VIDEO_CHANNEL, kSubRealTime | kSubForm2 | kSubData, 0);
    std::vector<uint8_t> h(MOVIE_HEADER_SIZE, 0);
    put16(h, 0, MOVIE_MAGIC);
    put16(h, MOVIE_TYPE_OFS, uint32_t(type));
    put16(h, MOVIE_CHUNK_OFS, uint32_t(chunk));
    put16(h, MOVIE_CHUNKS_OFS, uint32_t(chunks));
    put32(h, MOVIE_FRAME_OFS, uint32_t(frame));
    put32(h, MOVIE_WORDS_OFS, words);
    put16(h, MOVIE_WIDTH_OFS, MOVIE_WIDTH);
    put16(h, MOVIE_HEIGHT_OFS, MOVIE_HEIGHT);
    std::copy(h.begin(), h.end(), b.begin() + 8);
    return b;
}

}  // namespace

Picture movie_frame(int n) {
    Picture im{MOVIE_WIDTH, MOVIE_HEIGHT, 3,
               std::vector<uint8_t>(size_t(MOVIE_WIDTH) * MOVIE_HEIGHT * 3)};
    const double turn = 2 * M_PI * n / MOVIE_FRAMES;  // one turn over the movie
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            // Soft bands of colour drifting to the left, four pixels a frame.
            const double wave =
                std::sin(2 * M_PI * (x + 4 * n) / 80.0) * std::cos(2 * M_PI * y / 120.0);
            // wave stays between -1 and 1, so red is 10 to 50, green 20 to 60 and blue 80 to 160.
            // The blends below also stay inside 0 to 255, which is why the final casts need no
            // clamp.
            double r = 30 + 20 * wave, g = 40 + 20 * wave, b = 120 + 40 * wave;
            const double dx = x - 160.0, dy = y - 112.0, d = std::sqrt(dx * dx + dy * dy);
            if (d < 88) {
                // Eight blades, every other one lit, turning; edges blended
                // over a pixel or two so they cost few coefficients.
                double a = std::atan2(dy, dx) - turn;
                a -= 2 * M_PI * std::floor(a / (2 * M_PI));
                const double phase = std::sin(4 * a);
                // Near a blade's edge the phase changes by about 4 / d per pixel, so multiplying
                // by d / 6 gives a ramp about 1.5 pixels wide at any radius from 8 up. The minimum
                // of 8 keeps the blades distinct near the centre, where d goes to 0.
                const double lit = std::clamp(0.5 + phase * std::max(d, 8.0) / 6.0, 0.0, 1.0);
                // Fades the rim into the background over two pixels: 0.5 at d = 87, 1 from d = 86
                // inwards.
                const double edge = std::clamp((88 - d) / 2.0, 0.0, 1.0);
                const double br = 250, bg = 170 + 60 * lit, bb = 40 + 80 * lit;
                r = r + (br - r) * edge;
                g = g + (bg - g) * edge;
                b = b + (bb - b) * edge;
            }
            // A bar along the bottom grows with the frame number.
            if (y >= 208 && y < 224 && x >= 16 && x < 16 + (288 * (n + 1)) / MOVIE_FRAMES)
                r = 230, g = 230, b = 230;
            im.at(x, y, 0) = uint8_t(r);
            im.at(x, y, 1) = uint8_t(g);
            im.at(x, y, 2) = uint8_t(b);
        }
    return im;
}

std::vector<uint8_t> movie_quant() {
    // One vector of 128 bytes, split at 64 by movie_frame_stream and copied whole into the info
    // sector, so the stream and the tables sent with it agree.
    std::vector<uint8_t> q = mdec_quant_table(10);
    const std::vector<uint8_t> chroma = mdec_quant_table(14);
    q.insert(q.end(), chroma.begin(), chroma.end());
    return q;
}

std::vector<uint32_t> movie_frame_stream(int n) {
    const std::vector<uint8_t> q = movie_quant();
    const std::vector<uint8_t> luma(q.begin(), q.begin() + 64), chroma(q.begin() + 64, q.end());
    return mdec_pack(mdec_encode_colour(movie_frame(n), luma, chroma));
}

// The last sector of each group carries sound: with groups of 8 that would be 7, 15, 23. The index
// counts from the info sector at 0.
bool movie_is_audio_sector(int index) { return index % MOVIE_AUDIO_EVERY == MOVIE_AUDIO_EVERY - 1; }

double movie_sound(double t) {
    double v = 0.15 * std::sin(2 * M_PI * 110 * t);
    const double frame = t * MOVIE_FPS;
    const int n = int(std::floor(frame));
    const double into = t - double(n) / MOVIE_FPS;
    // The track can begin before frame 0, and a negative multiple of kMovieTickEvery would pass
    // the remainder test too, so n >= 0 is checked. A tick is 0.04 s of 1,500 Hz, 60 whole
    // periods, and so ends at a zero crossing; the ramp takes its first 2.5 ms.
    if (n >= 0 && n % kMovieTickEvery == 0 && into < kMovieTickSeconds)
        v += 0.6 * std::sin(2 * M_PI * kMovieTickHz * into) * std::min(1.0, into * 400);
    return v;
}

// The result can be negative: with groups of 8 sectors and a slot of 10 it would be -4 / 150 - 1 /
// 120, about -0.035 s, so the track would start before frame 0 is shown.
double movie_sound_start() {
    // Sound sector 0 is sector MOVIE_AUDIO_EVERY - 1 of the stream (150 a
    // second); frame 0 is whole after the info sector and its slot, and is
    // shown at the next VBlank, half a VBlank later on average.
    return (MOVIE_AUDIO_EVERY - 1 - 1 - MOVIE_SLOT_SECTORS) / 150.0 - 1.0 / 120;
}

namespace {

// Sound sector k of a stream: frames [k * per, (k + 1) * per) of pcm, the
// decoder's history carried in hist.
void fill_sound_sector(std::vector<uint8_t>& body, const std::vector<int16_t>& pcm, size_t k,
                       int hist[2][2]) {
    const size_t per = Brantovex::Tools::xa_frames_per_sector(2);
    const size_t frames = pcm.size() / 2;
    // Capped at the end of pcm, so a sector past the end gets a count of 0 instead of reading
    // outside the samples.
    const size_t first = std::min(frames, k * per);
    Brantovex::Tools::xa_encode_sector(pcm.data() + first * 2, std::min(per, frames - first), 2,
                                       hist, body.data() + 8);
}

}  // namespace

std::vector<uint8_t> movie_file() {
    std::vector<uint8_t> out;
    std::vector<uint8_t> info = movie_data_sector(MOVIE_TYPE_INFO, 0, 1, 0, 0);
    {
        std::vector<uint8_t> d(kXaDataSize, 0);
        put16(d, MOVIE_INFO_FRAMES_OFS, MOVIE_FRAMES);
        put16(d, MOVIE_INFO_FPS_OFS, MOVIE_FPS);
        const std::vector<uint8_t> q = movie_quant();
        std::copy(q.begin(), q.end(), d.begin() + MOVIE_INFO_QUANT_OFS);
        const std::vector<uint16_t> scale = mdec_scale_matrix();
        for (int i = 0; i < 64; ++i)
            put16(d, MOVIE_INFO_SCALE_OFS + 2 * size_t(i), scale[size_t(i)]);
        // The MOVIE_INFO offsets count from the start of the sector's data, so d covers the header
        // too; only the part behind it is copied, or the header already in info would be zeroed.
        std::copy(d.begin() + MOVIE_HEADER_SIZE, d.end(), info.begin() + 8 + MOVIE_HEADER_SIZE);
    }
    append(out, info);
    // The sound track, as far as the sound sectors reach.
    const size_t per = Brantovex::Tools::xa_frames_per_sector(2);
    const int total = 1 + MOVIE_FRAMES * MOVIE_SLOT_SECTORS;
    const size_t sound_frames = size_t(total / MOVIE_AUDIO_EVERY + 1) * per;
    std::vector<int16_t> sound(sound_frames * 2);
    for (size_t i = 0; i < sound_frames; ++i) {
        const double t = movie_sound_start() + double(i) / kMovieSoundRate;
        sound[2 * i] = sound[2 * i + 1] = int16_t(std::lround(12000 * movie_sound(t)));
    }
    int hist[2][2] = {{0, 0}, {0, 0}};
    size_t sound_sector = 0;
    // Sector 0 is the info sector, so frame n owns the sectors from 1 + n * MOVIE_SLOT_SECTORS.
    int index = 1;
    for (int n = 0; n < MOVIE_FRAMES; ++n) {
        const std::vector<uint32_t> words = movie_frame_stream(n);
        const size_t bytes = words.size() * 4;
        const int chunks = int((bytes + MOVIE_CHUNK_BYTES - 1) / MOVIE_CHUNK_BYTES);
        // Counted anew for each frame, since the number of sound sectors falling in a slot can
        // vary. A frame that doesn't fit throws before its first sector is appended.
        int video_slots = 0;
        for (int p = index; p < index + MOVIE_SLOT_SECTORS; ++p)
            video_slots += !movie_is_audio_sector(p);
        if (chunks > video_slots || chunks > MOVIE_MAX_CHUNKS)
            throw std::runtime_error("movie frame " + std::to_string(n) + " needs " +
                                     std::to_string(chunks) + " sectors");
        int chunk = 0;
        for (int p = index; p < index + MOVIE_SLOT_SECTORS; ++p) {
            if (movie_is_audio_sector(p)) {
                std::vector<uint8_t> b =
                    xa_body(MOVIE_FILE, MOVIE_AUDIO_CHANNEL, kSubRealTime | kSubForm2 | kSubAudio,
                            MOVIE_AUDIO_CODING);
                fill_sound_sector(b, sound, sound_sector++, hist);
                append(out, b);
                continue;
            }
            if (chunk >= chunks) {
                // Padding fills the rest of the slot, so the next frame starts at its fixed sector
                // however small this one was.
                append(out, movie_data_sector(MOVIE_TYPE_PAD, 0, 0, n, 0));
                continue;
            }
            std::vector<uint8_t> s =
                movie_data_sector(MOVIE_TYPE_VIDEO, chunk, chunks, n, uint32_t(words.size()));
            const size_t from = size_t(chunk) * MOVIE_CHUNK_BYTES;
            // Each chunk but the last is full. The unused end of the last sector stays zero, and
            // the word count in each header gives the length of the whole frame.
            const size_t len = std::min<size_t>(MOVIE_CHUNK_BYTES, bytes - from);
            const uint8_t* src = reinterpret_cast<const uint8_t*>(words.data()) + from;
            std::copy(src, src + len, s.begin() + 8 + MOVIE_HEADER_SIZE);
            append(out, s);
            ++chunk;
        }
        index += MOVIE_SLOT_SECTORS;
    }
    // The last sector ends the file.
    out[out.size() - kXaBodySize + 2] |= kSubEof;
    out[out.size() - kXaBodySize + 6] |= kSubEof;
    return out;
}

std::vector<int16_t> music_pcm(int channel) {
    // A whole number of periods over the file, so the loop is seamless.
    const size_t frames =
        size_t(MUSIC_SECTORS / MUSIC_CHANNELS) * Brantovex::Tools::xa_frames_per_sector(2);
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kMusicRate;
        const double v = 7000 * std::sin(2 * M_PI * MUSIC_TONE_HZ(channel) * t);
        pcm[2 * i] = int16_t(std::lround(v));
        pcm[2 * i + 1] = int16_t(std::lround(0.8 * v));
    }
    return pcm;
}

std::vector<uint8_t> music_file() {
    std::vector<uint8_t> out;
    std::vector<std::vector<int16_t>> pcm;
    int hist[MUSIC_CHANNELS][2][2] = {};
    for (int c = 0; c < MUSIC_CHANNELS; ++c) pcm.push_back(music_pcm(c));
    for (int i = 0; i < MUSIC_SECTORS; ++i) {
        // Channels take turns, one sector each: with 8 channels, sector 17 would be channel 1's
        // third, k = 2. Each channel keeps its own history, as mixing them would spoil the
        // prediction.
        const int c = i % MUSIC_CHANNELS;
        uint8_t sub = kSubRealTime | kSubForm2 | kSubAudio;
        // The last round of sectors is marked, so each channel has its own end of file.
        if (i >= MUSIC_SECTORS - MUSIC_CHANNELS) sub |= kSubEof;
        std::vector<uint8_t> b = xa_body(MUSIC_FILE, c, sub, MUSIC_CODING);
        fill_sound_sector(b, pcm[size_t(c)], size_t(i / MUSIC_CHANNELS), hist[c]);
        append(out, b);
    }
    return out;
}

std::vector<int16_t> title_tune_pcm() {
    // A pentatonic line of quarter-second notes, each with a soft attack
    // and decay; the right channel a little quieter than the left.
    static const int notes[] = {0, 2, 4, 7, 9, 7, 4, 2, 0, 4, 7, 12,
                                9, 7, 4, 0, 2, 4, 2, 0, 9, 7, 9, 12};
    const int per_note = kTuneRate / 4;
    const int total = kTuneRate * kTuneSeconds;
    std::vector<int16_t> pcm(size_t(total) * 2);
    for (int i = 0; i < total; ++i) {
        const int k = i / per_note, j = i % per_note;
        // Notes are semitones above 330 Hz: 12 doubles it to 660 Hz. The 24 notes of a quarter
        // second fill the six seconds exactly, and the modulo would repeat the line if the tune
        // grew longer.
        const double hz = 330.0 * std::pow(2.0, notes[size_t(k) % std::size(notes)] / 12.0);
        // The attack restarts from 0 at each note, which hides the jump in phase where the pitch
        // changes; by the note's end the level has dropped to about 5 percent.
        const double env = std::min(1.0, j / 400.0) * std::exp(-3.0 * j / per_note);
        const double t = double(i) / kTuneRate;
        const double v = env * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t));
        pcm[2 * size_t(i)] = int16_t(std::lround(9000 * v));
        pcm[2 * size_t(i) + 1] = int16_t(std::lround(7000 * v));
    }
    return pcm;
}

std::vector<uint8_t> title_tune_wav() {
    const std::vector<int16_t> pcm = title_tune_pcm();
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::vector<uint8_t> f(44 + size_t(bytes));
    const char* riff = "RIFF";
    std::copy(riff, riff + 4, f.begin());
    put32(f, 4, 36 + bytes);
    const char* wave = "WAVEfmt ";
    std::copy(wave, wave + 8, f.begin() + 8);
    // A 16-byte format chunk: PCM, 2 channels, the rate, 176,400 bytes a second, 4 bytes a stereo
    // frame, 16 bits a sample.
    put32(f, 16, 16);
    put16(f, 20, 1);
    put16(f, 22, 2);
    put32(f, 24, kTuneRate);
    put32(f, 28, kTuneRate * 4);
    put16(f, 32, 4);
    put16(f, 34, 16);
    const char* data = "data";
    std::copy(data, data + 4, f.begin() + 36);
    put32(f, 40, bytes);
    for (size_t i = 0; i < pcm.size(); ++i) put16(f, 44 + 2 * i, uint16_t(pcm[i]));
    return f;
}

}  // namespace assetgen
