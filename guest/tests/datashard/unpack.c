/* A small decompressor whose calls data shards capture and replay. It works
 * on half-words and words only: byte accesses are not captured. The table
 * at the link address tells the host where the function is. */
#include <stdint.h>

/* Copies len half-words from dist back; answers their sum. */
static __attribute__((noinline)) uint32_t copy_back(uint16_t *out, uint32_t len, uint32_t dist)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < len; i++) {
        out[i] = out[i - dist];
        s += out[i];
    }
    return s;
}

/* Expands a stream of half-word tokens: below 0x8000 a literal; otherwise
 * 0x8000 | length << 8 | distance copies length half-words from distance
 * back in the output. Adds the output's sum modulo 251 to *sum and answers
 * how many half-words it wrote. */
uint32_t unpack(const uint16_t *in, uint32_t count, uint16_t *out, uint32_t *sum)
{
    uint32_t o = 0, s = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t t = in[i];
        if (t & 0x8000u) {
            uint32_t len = (t >> 8) & 0x7Fu, dist = t & 0xFFu;
            s += copy_back(out + o, len, dist);
            o += len;
        } else {
            out[o++] = (uint16_t)t;
            s += t;
        }
    }
    *sum += s % 251u;
    return o;
}

__attribute__((section(".text.start"), used)) const uint32_t _start[] = {
    (uint32_t)&unpack, 0, 0};
