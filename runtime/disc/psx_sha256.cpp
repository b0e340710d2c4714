/*
 * Computes SHA-256 digests from data fed in pieces, using the fastest block routine the processor
 * supports. Init loads the starting state, update compresses whole blocks and holds back a
 * remainder of under 64 bytes, and final pads that remainder and writes the digest. They all share
 * the caller's context, so the calls must come in that order. The block routines take the same
 * eight state words in the same order, which makes them interchangeable behind one function
 * pointer chosen on first use.
 */
#include "runtime/disc/psx_sha256.h"

#include <cstring>

#include "runtime/disc/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers here pass 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One round with the working variables renamed instead of moved.
#define BX_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                \
    do {                                                                                          \
        const uint32_t t1 =                                                                       \
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + K[i] + w[i];     \
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b))); \
        d += t1;                                                                                  \
        h = t1 + t2;                                                                              \
    } while (0)

// Forced inline so that the rounds are compiled again inside each caller, under that caller's
// target instructions.
[[gnu::always_inline]] inline void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++) w[i] = load_be(p + 4 * i);
    // Each new word depends on those 16, 15, 7 and 2 places back, so the schedule has to be filled
    // in ascending order.
    for (int i = 16; i < 64; i++) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round shifts the roles of the eight variables by one, so after eight rounds every name
    // is back in its own role and the loop can repeat the same lines.
    for (int i = 0; i < 64; i += 8) {
        BX_SHA256_ROUND(a, b, c, d, e, f, g, h, i);
        BX_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        BX_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        BX_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        BX_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        BX_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        BX_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        BX_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef BX_SHA256_ROUND

#if defined(__x86_64__) || defined(__i386__)
#define BX_SHA256_X86 1

// The portable rounds with rotates that keep their source, which spares
// most of the register copies.
__attribute__((target("bmi,bmi2"))) void blocks_bmi2(uint32_t h[8], const uint8_t* p,
                                                     size_t blocks) {
    for (; blocks > 0; blocks--, p += 64) block(h, p);
}

// The SHA extension keeps the state as the lane pairs ABEF and CDGH and
// does two rounds per instruction; the message schedule runs four words
// at a time beside it.
__attribute__((target("sha,sse4.1,ssse3"))) void blocks_shani(uint32_t h[8], const uint8_t* p,
                                                              size_t blocks) {
    // Reverses the bytes within each 32-bit lane, as the message words are big-endian and the
    // lanes little-endian.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    // From the lowest lane up, h loads as a,b,c,d and e,f,g,h. The shuffles give b,a,d,c and
    // h,g,f,e; joining them leaves f,e,b,a in s0 and h,g,d,c in s1, the lane order the round
    // instruction expects.
    t = _mm_shuffle_epi32(t, 0xB1);
    s1 = _mm_shuffle_epi32(s1, 0x1B);
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);
    s1 = _mm_blend_epi16(s1, t, 0xF0);
    for (; blocks > 0; blocks--, p += 64) {
        // Kept because the block's result is added to the state it started from.
        const __m128i abef = s0, cdgh = s1;
        __m128i m[4];
        for (int i = 0; i < 4; i++)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                    swap);
#pragma GCC unroll 16
        // Each pass does four rounds, and m is a ring of the last 16 schedule words: m[g & 3]
        // holds words 4g to 4g + 3.
        for (int g = 0; g < 16; g++) {
            __m128i k = _mm_add_epi32(m[g & 3],
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
            // The result is the new ABEF, and the old ABEF serves unchanged as the new CDGH. So s0
            // and s1 swap roles here and swap back at the second call below.
            s1 = _mm_sha256rnds2_epu32(s1, s0, k);
            // Finishes the four words the next pass uses. At g = 3 these are words 16 to 19, built
            // from words 0 to 4 prepared earlier, words 9 to 12 from the align, and words 14 and
            // 15 through msg2. The last words, 60 to 63, are made at g = 14.
            if (g >= 3 && g <= 14) {
                const __m128i next =
                    _mm_add_epi32(m[(g + 1) & 3], _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4));
                m[(g + 1) & 3] = _mm_sha256msg2_epu32(next, m[g & 3]);
            }
            // The round instruction reads only the two low lanes, so the upper pair is moved down
            // for rounds three and four.
            k = _mm_shuffle_epi32(k, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, k);
            // Starts the words needed three passes later. It must follow the align above, which
            // still reads this ring entry in its unmodified form.
            if (g >= 1 && g <= 12) m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
        }
        s0 = _mm_add_epi32(s0, abef);
        s1 = _mm_add_epi32(s1, cdgh);
    }
    // Undoes the packing, so that h again holds a to h in plain order for whichever routine or
    // digest step reads it next.
    t = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(t, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, t, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), s1);
}

struct Features {
    bool sha = false;
    bool bmi2 = false;
};

Features features() {
    Features f;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    // Taken out now because the next query overwrites c.
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
    // The SHA bit alone is not enough, as blocks_shani also uses SSSE3 and SSE4.1 shuffles and
    // blends.
    f.sha = ssse3 && sse41 && ((b >> 29) & 1);
    f.bmi2 = ((b >> 3) & 1) && ((b >> 8) & 1);
    return f;
}
#endif

}  // namespace

namespace bx_sha256 {

void blocks_portable(uint32_t h[8], const uint8_t* p, size_t blocks) {
    for (; blocks > 0; blocks--, p += 64) block(h, p);
}

BlocksFn blocks_accelerated() {
#ifdef BX_SHA256_X86
    return features().sha ? blocks_shani : nullptr;
#else
    return nullptr;
#endif
}

BlocksFn blocks_portable_best() {
#ifdef BX_SHA256_X86
    return features().bmi2 ? blocks_bmi2 : blocks_portable;
#else
    return blocks_portable;
#endif
}

BlocksFn blocks_best() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const BlocksFn best = [] {
        const BlocksFn fast = blocks_accelerated();
        return fast ? fast : blocks_portable_best();
    }();
    return best;
}

}  // namespace bx_sha256

extern "C" void psx_sha256_init(psx_sha256_ctx* ctx) {
    std::memcpy(ctx->h, initial, sizeof initial);
    ctx->total = 0;
    ctx->held = 0;
}

extern "C" void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, uint64_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total += len;
    if (ctx->held) {
        // Takes only what completes the held block. With 60 bytes held and 10 given, 4 fill it, it
        // is compressed, and the other 6 end up held.
        uint64_t take = 64 - ctx->held < len ? 64 - ctx->held : len;
        std::memcpy(ctx->block + ctx->held, p, take);
        ctx->held += take;
        p += take;
        len -= take;
        // The input is used up and the block is still partial, so held must keep its sum rather
        // than be overwritten at the end.
        if (ctx->held < 64) return;
        bx_sha256::blocks_best()(ctx->h, ctx->block, 1);
        ctx->held = 0;
    }
    // Whole blocks straight from the caller's memory.
    if (len >= 64) {
        bx_sha256::blocks_best()(ctx->h, p, size_t(len / 64));
        p += len / 64 * 64;
        len %= 64;
    }
    if (len) std::memcpy(ctx->block, p, len);
    ctx->held = len;
}

// Padding is compressed into the context's own state, so the context needs a new init before it
// can hash another message.
extern "C" void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]) {
    uint8_t last[128] = {};
    std::memcpy(last, ctx->block, ctx->held);
    last[ctx->held] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes after the data: 55 held bytes fill one
    // block exactly, while 56 need a second.
    size_t n = ctx->held <= 55 ? 64 : 128;
    uint64_t bits = ctx->total * 8;
    // Writes the bit count big-endian into the last 8 bytes. A 3-byte message gives 24 in last[63]
    // and zeros before it.
    for (int i = 0; i < 8; i++) last[n - 1 - i] = uint8_t(bits >> (8 * i));
    bx_sha256::blocks_best()(ctx->h, last, n / 64);
    for (int i = 0; i < 8; i++) {
        out[4 * i] = uint8_t(ctx->h[i] >> 24);
        out[4 * i + 1] = uint8_t(ctx->h[i] >> 16);
        out[4 * i + 2] = uint8_t(ctx->h[i] >> 8);
        out[4 * i + 3] = uint8_t(ctx->h[i]);
    }
}

extern "C" void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, len);
    psx_sha256_final(&ctx, out);
}
