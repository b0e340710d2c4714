// Voices: key on, ADPCM block decoding with loop flags, pitch stepping and
// 4-point Gaussian interpolation.
#include <string.h>

#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_internal.h"

namespace {

// The SPU's interpolation weights: for phase i the four taps use
// [255 - i], [511 - i], [256 + i] and [i], oldest sample first.
const int16_t spu_gauss_table[512] = {
    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
    -1,    -1,    -1,    0,     0,     0,     0,     0,     0,     0,     1,     1,     1,
    1,     2,     2,     2,     3,     3,     3,     4,     4,     5,     5,     6,     7,
    7,     8,     9,     9,     10,    11,    12,    13,    14,    15,    16,    17,    18,
    19,    21,    22,    24,    25,    27,    28,    30,    32,    33,    35,    37,    39,
    41,    44,    46,    48,    51,    53,    56,    58,    61,    64,    67,    70,    73,
    77,    80,    84,    87,    91,    95,    99,    103,   107,   111,   116,   120,   125,
    130,   135,   140,   145,   150,   156,   161,   167,   173,   179,   186,   192,   199,
    205,   212,   219,   227,   234,   242,   250,   257,   266,   274,   283,   291,   300,
    309,   319,   328,   338,   348,   358,   369,   379,   390,   401,   412,   424,   436,
    448,   460,   473,   485,   498,   512,   525,   539,   553,   567,   582,   597,   612,
    627,   643,   659,   675,   692,   708,   726,   743,   761,   779,   797,   816,   835,
    854,   874,   894,   914,   935,   956,   977,   999,   1020,  1043,  1066,  1089,  1112,
    1136,  1160,  1184,  1209,  1234,  1260,  1286,  1312,  1339,  1366,  1394,  1422,  1450,
    1479,  1508,  1537,  1567,  1598,  1628,  1660,  1691,  1723,  1756,  1789,  1822,  1856,
    1890,  1924,  1959,  1995,  2031,  2067,  2104,  2141,  2179,  2217,  2256,  2295,  2334,
    2374,  2415,  2456,  2497,  2539,  2582,  2624,  2668,  2712,  2756,  2801,  2846,  2892,
    2938,  2985,  3032,  3079,  3128,  3176,  3225,  3275,  3325,  3376,  3427,  3479,  3531,
    3584,  3637,  3691,  3745,  3799,  3855,  3910,  3967,  4023,  4081,  4138,  4197,  4255,
    4315,  4374,  4435,  4495,  4557,  4619,  4681,  4744,  4807,  4871,  4935,  5000,  5065,
    5131,  5197,  5264,  5332,  5399,  5468,  5536,  5606,  5676,  5746,  5817,  5888,  5959,
    6032,  6104,  6177,  6251,  6325,  6400,  6475,  6550,  6626,  6702,  6779,  6856,  6934,
    7012,  7091,  7170,  7249,  7329,  7409,  7490,  7571,  7653,  7735,  7817,  7900,  7983,
    8066,  8150,  8234,  8319,  8404,  8489,  8575,  8661,  8748,  8834,  8922,  9009,  9097,
    9185,  9273,  9362,  9451,  9541,  9630,  9720,  9811,  9901,  9992,  10083, 10174, 10266,
    10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288, 11382, 11476,
    11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714,
    12809, 12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961,
    14056, 14152, 14248, 14343, 14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199,
    15293, 15387, 15481, 15575, 15669, 15762, 15855, 15948, 16041, 16133, 16226, 16317, 16409,
    16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308, 17396, 17484, 17571,
    17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671,
    19744, 19816, 19888, 19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570,
    20634, 20698, 20760, 20822, 20884, 20944, 21004, 21063, 21121, 21178, 21235, 21290, 21345,
    21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801, 21848, 21893, 21938, 21982,
    22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435, 22467,
    22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791,
    22809, 22826, 22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948,
    22953, 22957, 22960, 22962, 22963,
};

// Weights in 64ths for the previous sample and the one before it. {60, 0}, for example, predicts
// 60/64 of the last sample.
const int32_t kAdpcmFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Bits of a block's second byte. decode_block stores them with the voice, so END and REPEAT take
// effect when the following block is fetched.
enum : uint8_t { FLAG_END = 0x01, FLAG_REPEAT = 0x02, FLAG_LOOP_START = 0x04 };

// Fetches the next 16-byte block and decodes it into 28 samples. The flags still held belong to
// the block just played, so they are settled first and decide where this fetch reads from. Key on
// clears them, so a first block is read from the start address.
void decode_block(int v, SpuVoice* voice) {
    if (voice->flags & FLAG_END) {
        // The jump happens with or without REPEAT: a one-shot voice also reads its repeat block,
        // but at envelope level 0.
        voice->cur_addr = voice->repeat_addr & SPU_RAM_MASK;
        spu_event_record((voice->flags & FLAG_REPEAT) ? SPU_EVENT_LOOP_JUMP : SPU_EVENT_BLOCK_END,
                         (uint32_t)v, voice->repeat_addr);
        if (!(voice->flags & FLAG_REPEAT)) {
            // One-shot end: silent at once, switched off by this frame's
            // envelope step.
            voice->phase = SPU_RELEASE;
            voice->env_level = 0;
            voice->env_counter = 0;
        }
    }
    uint32_t a = voice->cur_addr & SPU_RAM_MASK;
    // A block that would run past the end of sound RAM is read from address 0 instead, which keeps
    // the 16-byte read inside the array.
    if (a + 16 > SPU_RAM_BYTES) a = 0;
    spu_irq_check(a, 16);
    const uint8_t* block = g_spu_ram + a;

    uint32_t shift = block[0] & 0x0F;
    // The nibble sits in the top 4 of 16 bits, so a shift of 12 already brings it down to -8 .. 7.
    // Larger header values count as 12.
    if (shift > 12) shift = 12;
    uint32_t filter = block[0] >> 4;
    // Header values 5 to 15 have no row in the table and decode without prediction.
    int32_t k0 = filter <= 4 ? kAdpcmFilters[filter][0] : 0;
    int32_t k1 = filter <= 4 ? kAdpcmFilters[filter][1] : 0;

    int16_t* out = voice->samples;
    // The last three samples of the old block move in front of the new one, because the
    // interpolation at position p reads samples[p] to samples[p + 3], which are block samples p-3
    // to p.
    out[0] = out[SPU_BLOCK_SAMPLES];
    out[1] = out[SPU_BLOCK_SAMPLES + 1];
    out[2] = out[SPU_BLOCK_SAMPLES + 2];
    int32_t s1 = voice->s1, s2 = voice->s2;
    // Decodes one nibble, passed in bits 12 to 15, and shifts it into the prediction history. With
    // shift 12, nibble 0xA arrives as 0xA000, or -24,576, and gives -6 before prediction.
    auto put = [&](int j, uint32_t top) {
        int32_t s = (int16_t)top >> shift;
        // Adding 32 rounds the division by 64 to nearest: with weights {60, 0} and a previous
        // sample of 100, (6,000 + 32) >> 6 is 94.
        s += (s1 * k0 + s2 * k1 + 32) >> 6;
        // Clamping comes before the sample enters the history, so later predictions build on the
        // clamped value.
        s = spu_clamp16(s);
        s2 = s1;
        s1 = s;
        out[3 + j] = (int16_t)s;
    };
    for (int b = 0; b < SPU_BLOCK_SAMPLES / 2; b++) {
        // Low nibble first; shifting it into the top of 16 bits sign-extends.
        const uint32_t byte = block[2 + b];
        put(2 * b, (byte << 12) & 0xF000);
        put(2 * b + 1, (byte << 8) & 0xF000);
    }
    // The history carries over to the next block, even when that one is reached by a loop jump.
    voice->s1 = (int16_t)s1;
    voice->s2 = (int16_t)s2;

    voice->flags = block[1];
    voice->position = 0;
    voice->cur_addr = (a + 16) & SPU_RAM_MASK;
    if (voice->flags & FLAG_LOOP_START) {
        // The loop start is also written back to the voice's repeat register, in 8-byte units:
        // address 0x1010 is stored as 0x202. A later key on takes its repeat address from there.
        voice->repeat_addr = a;
        g_spu.regs[v * 8 + 7] = (uint16_t)(a >> 3);
    }
    // The end flag shows when the block is fetched, not when it finishes.
    if (voice->flags & FLAG_END) g_spu.endx_latch |= 1u << v;
}

// The block's samples at p-1 .. p+2, clamped to the block, for the float
// shadow's cubic interpolation; decoded samples even for a noise voice.
void record_tap(const SpuVoice& voice, SpuShadowVoiceTap* tap) {
    // voice_sample decodes a new block before tapping, so p is 0 to 27 here. At p = 27 the last
    // two taps both repeat block sample 27.
    const int p = voice.position;
    const int16_t* block = voice.samples + 3;
    tap->samples[0] = block[p > 0 ? p - 1 : 0];
    tap->samples[1] = block[p];
    tap->samples[2] = block[p + 1 < SPU_BLOCK_SAMPLES ? p + 1 : SPU_BLOCK_SAMPLES - 1];
    tap->samples[3] = block[p + 2 < SPU_BLOCK_SAMPLES ? p + 2 : SPU_BLOCK_SAMPLES - 1];
    tap->fraction = (float)voice.pitch_counter / 4096.0f;
    // Taken before the envelope step, so this is the level that scales the canonical sample of the
    // same frame.
    tap->envelope = voice.env_level;
    tap->valid = 1;
}

}  // namespace

// Restarts a voice from its registers. Clearing the whole structure drops the old envelope, pitch
// fraction, prediction history and block flags, so nothing of the previous sound leaks into the
// new one.
void spu_voice_key_on(int v) {
    SpuVoice* voice = &g_spu.voices[v];
    memset(voice, 0, sizeof *voice);
    voice->active = 1;
    // Marks the block as used up, so the first voice_sample call decodes the block at the start
    // address.
    voice->position = SPU_BLOCK_SAMPLES;
    // Registers count in 8-byte units, while the mask rounds down to 16-byte blocks: 0x203 gives
    // 0x1018, which becomes 0x1010.
    voice->cur_addr = ((uint32_t)g_spu.regs[v * 8 + 3] * 8) & 0x7FFF0;
    voice->repeat_addr = ((uint32_t)g_spu.regs[v * 8 + 7] * 8) & 0x7FFF0;
    voice->phase = SPU_ATTACK;
}

namespace {

// One output sample of an active voice, after the envelope and before the
// voice volume.
template <bool kTap>
inline int32_t voice_sample(int v, bool noise, SpuShadowVoiceTap* tap) {
    SpuVoice* voice = &g_spu.voices[v];
    const uint16_t* regs = &g_spu.regs[v * 8];
    if (voice->position >= SPU_BLOCK_SAMPLES) decode_block(v, voice);
    if (kTap) record_tap(*voice, tap);

    int32_t source;
    // Noise replaces just the source value. Blocks are still decoded and the pitch still steps, so
    // loop jumps, end flags and interrupt checks go on.
    if (noise) {
        source = (int16_t)g_spu.noise_lfsr;
    } else {
        // The phase is the top 8 bits of the 12-bit fraction: a counter of 0x800, half a sample,
        // gives 128.
        uint32_t i = (voice->pitch_counter >> 4) & 0xFF;
        const int16_t* s = voice->samples + voice->position;
        source = (spu_gauss_table[255 - i] * s[0] + spu_gauss_table[511 - i] * s[1] +
                  spu_gauss_table[256 + i] * s[2] + spu_gauss_table[i] * s[3]) >>
                 15;
    }
    int32_t t = spu_clamp16((source * voice->env_level) >> 15);

    // The envelope steps after its level was used. A one-shot end relies on this: level 0 mutes
    // the current sample, then this step switches the voice off.
    spu_adsr_tick(voice, regs[4], regs[5]);

    // Whole samples advance up to the end of the block; any excess stays
    // in the counter for the next block.
    voice->pitch_counter += regs[2] & 0x3FFF;
    uint32_t steps = voice->pitch_counter >> 12;
    uint32_t room = (uint32_t)(SPU_BLOCK_SAMPLES - voice->position);
    // At position 27 with an empty counter, a step of 0x3000 asks for 3 samples but has room for
    // 1. The position becomes 28, 0x2000 stays in the counter, and the next call decodes a block
    // first.
    if (steps > room) steps = room;
    voice->position += (int32_t)steps;
    voice->pitch_counter -= steps << 12;
    return t;
}

}  // namespace

// Adds one frame of the voices set in *active to the sums in s. The sums are not cleared here, and
// the capture fields keep their old values when voice 1 or 3 is not in the mask. Without kTap the
// tap pointer is not used.
template <bool kTap>
void spu_mix_voices(uint32_t* active, uint32_t noise_mask, uint32_t reverb_mask, SpuShadowTap* tap,
                    SpuVoiceSums* s) {
    // Walks a copy of the mask from the lowest bit up, so clearing bits of *active inside the loop
    // does not disturb it.
    for (uint32_t m = *active; m; m &= m - 1) {
        int v = __builtin_ctz(m);
        SpuShadowVoiceTap* voice_tap = kTap ? &tap->voices[v] : nullptr;
        int32_t t = voice_sample<kTap>(v, (noise_mask >> v) & 1, voice_tap);
        // A voice that ended in this step leaves the mask for later frames, but its sample t is
        // still mixed below.
        if (!g_spu.voices[v].active) *active &= ~(1u << v);
        if (v == 1) s->capture_v1 = t;
        if (v == 3) s->capture_v3 = t;
        const uint16_t* regs = &g_spu.regs[v * 8];
        const int32_t vol_l = spu_volume_of(regs[0], g_spu.sweep_voice[v][0]);
        const int32_t vol_r = spu_volume_of(regs[1], g_spu.sweep_voice[v][1]);
        if (kTap) {
            // Halved to fit the tap's 16-bit fields; mix_frame makes up for it by dividing by
            // 16,384 instead of 32,768.
            voice_tap->volume_left_half = (int16_t)(vol_l / 2);
            voice_tap->volume_right_half = (int16_t)(vol_r / 2);
        }
        int32_t l = (t * vol_l) >> 15;
        int32_t r = (t * vol_r) >> 15;
        s->dry_l += l;
        s->dry_r += r;
        // Reverb voices feed the wet sums in addition to the dry ones, after the voice volume.
        if ((reverb_mask >> v) & 1) {
            s->wet_l += l;
            s->wet_r += r;
        }
    }
}

// The template's body is in this file, so both variants are instantiated here for callers
// elsewhere to link against.
template void spu_mix_voices<false>(uint32_t*, uint32_t, uint32_t, SpuShadowTap*, SpuVoiceSums*);
template void spu_mix_voices<true>(uint32_t*, uint32_t, uint32_t, SpuShadowTap*, SpuVoiceSums*);
