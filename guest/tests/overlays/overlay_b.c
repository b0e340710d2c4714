/* The second overlay, at the same address: a checksum of n's digits mixed
 * over a few rounds, with its code laid out differently from the first. */
static unsigned mix(unsigned h, unsigned v)
{
    h ^= v;
    return (h << 5) + (h >> 27) + 0x9E37u;
}

__attribute__((section(".text.start"))) int overlay_entry(int n)
{
    unsigned h = 7;
    for (int round = 0; round < 4; round++)
        for (int d = n; d > 0; d /= 10)
            h = mix(h, (unsigned)(d % 10));
    return (int)(h & 0x7FFFFFFF);
}
