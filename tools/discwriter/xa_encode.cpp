/*
 * Encodes 16-bit PCM as 4-bit XA-ADPCM sector bodies and interleaves several such streams with
 * data sectors. xa_encode_audio cuts a stream into sectors, xa_encode_sector cuts those into
 * 28-sample units, and encode_unit searches for the best coding of each. The decoded history
 * passes from unit to unit and sector to sector, so a stream must be encoded in order.
 * xa_interleave takes finished streams and reads the coding byte of their first subheader to
 * choose a default stride.
 */
#include "tools/discwriter/xa_encode.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Brantovex::Tools {

namespace {

// Predictor weights in 64ths, indexed by the filter number stored in a unit's header: filter 1
// predicts 60/64 of the last sample, filter 2 adds 115/64 of it to -52/64 of the one before.
constexpr int kPos[4] = {0, 60, 115, 98};
constexpr int kNeg[4] = {0, 0, -52, -55};
constexpr size_t kUnitSamples = 28;

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Adding 32 before the shift rounds to the nearest whole: filter 1 with old = 100 gives (6000 +
// 32) >> 6 = 94. The result must match the decoder's bit for bit, or errors would build up along
// the stream.
int predict(int filter, int old, int older) {
    return (old * kPos[filter] + older * kNeg[filter] + 32) >> 6;
}

// One coded unit; old and older are the decoder's last two samples after it, from which the next
// unit of the same channel starts.
struct Unit {
    uint8_t header = 0;
    uint8_t nibbles[kUnitSamples] = {};
    int old = 0, older = 0;
};

// Tries every filter and range on one 28-sample unit; keeps the smallest
// squared error, the history following the decoded samples.
Unit encode_unit(const int* x, int old0, int older0) {
    Unit best;
    int64_t best_error = std::numeric_limits<int64_t>::max();
    for (int filter = 0; filter < 4; filter++) {
        for (int range = 0; range <= 12; range++) {
            const int shift = 12 - range;
            const int step = 1 << shift;
            Unit t;
            t.header = uint8_t(filter << 4 | range);
            int old = old0, older = older0;
            int64_t error = 0;
            // A trial stops once it can no longer win, and its unfinished history is then dropped
            // by the test below. On a tie the earlier filter and range stay.
            for (size_t j = 0; j < kUnitSamples && error < best_error; j++) {
                const int p = predict(filter, old, older);
                const int residual = x[j] - p;
                // Rounds to the nearest step, alike for both signs. With range 8 the step is 16,
                // so a residual of 100 gives (100 + 8) >> 4 = 6, decoded as 96, and -100 gives -6.
                int n = residual >= 0 ? (residual + step / 2) >> shift
                                      : -((-residual + step / 2) >> shift);
                n = std::clamp(n, -8, 7);
                const int s = std::clamp((n << shift) + p, -32768, 32767);
                error += int64_t(s - x[j]) * (s - x[j]);
                t.nibbles[j] = uint8_t(n & 15);
                older = old;
                old = s;
            }
            if (error < best_error) {
                best_error = error;
                t.old = old;
                t.older = older;
                best = t;
            }
        }
    }
    return best;
}

// Merges nibbles with |=, so the group must be zeroed first. Even units take the low nibble and
// odd ones the high: unit 5 has its header in byte 9 and sample j in the high half of byte 18 +
// 4j.
void put_unit(uint8_t* group, int u, const Unit& unit) {
    group[4 + u] = unit.header;
    for (size_t j = 0; j < kUnitSamples; j++)
        group[16 + 4 * j + size_t(u / 2)] |= uint8_t(unit.nibbles[j] << (4 * (u & 1)));
}

}  // namespace

uint8_t xa_coding(int channels, uint32_t rate) {
    return uint8_t((channels == 2 ? 0x01 : 0x00) | (rate == 18900 ? 0x04 : 0x00));
}

// A sector holds 18 groups of 8 units of 28 samples, 4,032 in all, which stereo shares between two
// channels.
size_t xa_frames_per_sector(int channels) { return channels == 2 ? 2016 : 4032; }

// Double speed reads 150 sectors a second. Stereo at 37,800 Hz uses 37,800 / 2,016 = 18.75 of
// them, one in 8; halving the channels or the rate halves the need.
uint32_t xa_default_stride(int channels, uint32_t rate) {
    uint32_t stride = 8;
    if (channels == 1) stride *= 2;
    if (rate == 18900) stride *= 2;
    return stride;
}

void xa_encode_sector(const int16_t* pcm, size_t frames, int channels, int hist[2][2],
                      uint8_t* groups) {
    std::memset(groups, 0, kXaGroupsPerSector * kXaGroupSize);
    const size_t per_sector = xa_frames_per_sector(channels);
    frames = std::min(frames, per_sector);
    int x[kUnitSamples];
    for (size_t g = 0; g < kXaGroupsPerSector; g++) {
        uint8_t* group = groups + g * kXaGroupSize;
        for (int u = 0; u < 8; u++) {
            // Stereo: units 2i and 2i + 1 are the left and right halves of
            // the same 28 frames. Mono: units follow one another in time.
            const int ch = channels == 2 ? (u & 1) : 0;
            // For example, stereo group 1, unit 3 takes the right samples of frames 140 to 167.
            const size_t first = channels == 2 ? g * 112 + size_t(u / 2) * kUnitSamples
                                               : g * 224 + size_t(u) * kUnitSamples;
            for (size_t j = 0; j < kUnitSamples; j++) {
                const size_t f = first + j;
                x[j] = f < frames ? pcm[f * size_t(channels) + size_t(ch)] : 0;
            }
            Unit unit = encode_unit(x, hist[ch][0], hist[ch][1]);
            hist[ch][0] = unit.old;
            hist[ch][1] = unit.older;
            put_unit(group, u, unit);
        }
        // put_unit filled bytes 4 to 11; the format repeats the first four headers in bytes 0 to 3
        // and the last four in 12 to 15.
        std::memcpy(group, group + 4, 4);
        std::memcpy(group + 12, group + 8, 4);
    }
}

bool xa_encode_audio(const XaAudio& a, std::vector<uint8_t>& bodies, std::string* error) {
    if (a.channels != 1 && a.channels != 2) return fail(error, "XA audio is mono or stereo.");
    if (a.rate != 37800 && a.rate != 18900)
        return fail(error, "XA audio runs at 37,800 or 18,900 Hz.");
    if (a.channel > 31) return fail(error, "XA channel numbers run from 0 to 31.");
    const size_t frames = a.pcm.size() / size_t(a.channels);
    const size_t per_sector = xa_frames_per_sector(a.channels);
    // Rounds up, so 5,000 stereo frames take 3 sectors, the last with 968 frames. Empty input
    // still gives one silent sector to carry the end mark.
    const size_t sectors = std::max<size_t>(1, (frames + per_sector - 1) / per_sector);
    bodies.assign(sectors * kXaBodySize, 0);
    int hist[2][2] = {{0, 0}, {0, 0}};
    const uint8_t coding = xa_coding(a.channels, a.rate);
    for (size_t k = 0; k < sectors; k++) {
        uint8_t* body = bodies.data() + k * kXaBodySize;
        const uint8_t submode = uint8_t(kXaSubmodeAudio | (k + 1 == sectors ? kXaSubmodeEnd : 0));
        const uint8_t sub[4] = {a.file, a.channel, submode, coding};
        std::memcpy(body, sub, 4);
        std::memcpy(body + 4, sub, 4);
        const size_t first = k * per_sector;
        const size_t count = first < frames ? frames - first : 0;
        xa_encode_sector(a.pcm.data() + std::min(first, frames) * size_t(a.channels), count,
                         a.channels, hist, body + 8);
    }
    return true;
}

bool xa_interleave(const std::vector<std::vector<uint8_t>>& streams,
                   const std::vector<uint8_t>& data, uint32_t stride, uint8_t data_file,
                   std::vector<uint8_t>& bodies, std::string* error) {
    constexpr size_t kBlock = 2048;
    if (data.size() % kBlock)
        return fail(error, "XA data is not a whole number of 2,048-byte blocks.");
    size_t longest = 0;
    uint32_t smallest = 0;
    for (const auto& s : streams) {
        if (s.empty() || s.size() % kXaBodySize)
            return fail(error, "An XA stream is not whole sectors.");
        longest = std::max(longest, s.size() / kXaBodySize);
        const uint8_t coding = s[3];
        const uint32_t own = xa_default_stride(coding & 1 ? 2 : 1, coding & 4 ? 18900 : 37800);
        // Zero means no stream seen yet. The stream needing sectors most often sets the stride.
        smallest = smallest == 0 ? own : std::min(smallest, own);
    }
    if (stride == 0) stride = smallest ? smallest : 1;
    if (stride < streams.size())
        return fail(error, "The interleave is narrower than the number of streams.");
    const size_t data_blocks = data.size() / kBlock;
    const size_t blocks = std::max(longest, (data_blocks + (stride - streams.size()) - 1) /
                                                std::max<size_t>(1, stride - streams.size()));
    bodies.assign(blocks * stride * kXaBodySize, 0);
    size_t next_data = 0;
    for (size_t b = 0; b < blocks; b++) {
        for (size_t slot = 0; slot < stride; slot++) {
            uint8_t* body = bodies.data() + (b * stride + slot) * kXaBodySize;
            if (slot < streams.size() && b < streams[slot].size() / kXaBodySize) {
                std::memcpy(body, streams[slot].data() + b * kXaBodySize, kXaBodySize);
                continue;
            }
            // Once the data has run out next_data equals data_blocks, so the remaining slots get
            // zero data sectors without an end mark.
            const bool last = next_data + 1 == data_blocks;
            const uint8_t sub[4] = {data_file, 0,
                                    uint8_t(kXaSubmodeData | (last ? kXaSubmodeEnd : 0)), 0};
            std::memcpy(body, sub, 4);
            std::memcpy(body + 4, sub, 4);
            if (next_data < data_blocks)
                std::memcpy(body + 8, data.data() + next_data++ * kBlock, kBlock);
        }
    }
    return true;
}

}  // namespace Brantovex::Tools
