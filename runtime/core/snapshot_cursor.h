/* The bounded cursor every device writes and reads its save-state section
 * through. With no buffer (pos null) the writers only count bytes, so a
 * device's section size is a dry run of its writer. Multi-byte values are
 * little-endian. Every operation returns 1 on success, 0 on failure. */
#ifndef BRANTOVEX_RUNTIME_CORE_SNAPSHOT_CURSOR_H
#define BRANTOVEX_RUNTIME_CORE_SNAPSHOT_CURSOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SnapshotCursor {
    uint8_t* pos;     /* next byte, or null for a counting run */
    uint8_t* end;     /* one past the buffer, or null */
    uint64_t counted; /* bytes written or counted so far */
} SnapshotCursor;

static inline SnapshotCursor pst_cursor(void* buffer, size_t size) {
    SnapshotCursor c;
    c.pos = (uint8_t*)buffer;
    c.end = buffer ? (uint8_t*)buffer + size : NULL;
    c.counted = 0;
    return c;
}

static inline int pst_w_bytes(SnapshotCursor* c, const void* source, size_t n) {
    if (c->pos) {
        if (!c->end || (size_t)(c->end - c->pos) < n) return 0;
        if (n) memcpy(c->pos, source, n);
        c->pos += n;
    }
    c->counted += n;
    return 1;
}

static inline int pst_w_u32(SnapshotCursor* c, uint32_t value) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 24)};
    return pst_w_bytes(c, b, 4);
}

static inline int pst_r_bytes(SnapshotCursor* c, void* out, size_t n) {
    if (!c->pos || !c->end || (size_t)(c->end - c->pos) < n) return 0;
    if (n) memcpy(out, c->pos, n);
    c->pos += n;
    c->counted += n;
    return 1;
}

static inline int pst_r_u32(SnapshotCursor* c, uint32_t* out) {
    uint8_t b[4];
    if (!pst_r_bytes(c, b, 4)) return 0;
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

static inline int pst_r_u16(SnapshotCursor* c, uint16_t* out) {
    uint8_t b[2];
    if (!pst_r_bytes(c, b, 2)) return 0;
    *out = (uint16_t)(b[0] | b[1] << 8);
    return 1;
}

#ifdef __cplusplus
}

/* The two sides a section's walk runs with: the writer stores each field in
 * turn, the reader fills it; ok drops to 0 at the first field that does not
 * fit. With a counting cursor the writer gives the section's size. */
struct SnapshotWriteIO {
    SnapshotCursor c;
    int ok = 1;
    void bytes(uint8_t* p, size_t n) { ok &= pst_w_bytes(&c, p, n); }
    void u8(uint8_t& v) { bytes(&v, 1); }
    void u16(uint16_t& v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        ok &= pst_w_bytes(&c, b, 2);
    }
    void i16(int16_t& v) {
        uint16_t u = uint16_t(v);
        u16(u);
    }
    void u32(uint32_t& v) { ok &= pst_w_u32(&c, v); }
    void i32(int32_t& v) { ok &= pst_w_u32(&c, uint32_t(v)); }
    void u64(uint64_t& v) {
        ok &= pst_w_u32(&c, uint32_t(v));
        ok &= pst_w_u32(&c, uint32_t(v >> 32));
    }
};

struct SnapshotReadIO {
    SnapshotCursor c;
    int ok = 1;
    void bytes(uint8_t* p, size_t n) { ok &= pst_r_bytes(&c, p, n); }
    void u8(uint8_t& v) { bytes(&v, 1); }
    void u16(uint16_t& v) { ok &= pst_r_u16(&c, &v); }
    void i16(int16_t& v) {
        uint16_t u = 0;
        ok &= pst_r_u16(&c, &u);
        v = int16_t(u);
    }
    void u32(uint32_t& v) { ok &= pst_r_u32(&c, &v); }
    void i32(int32_t& v) {
        uint32_t u = 0;
        ok &= pst_r_u32(&c, &u);
        v = int32_t(u);
    }
    void u64(uint64_t& v) {
        uint32_t lo = 0, hi = 0;
        ok &= pst_r_u32(&c, &lo);
        ok &= pst_r_u32(&c, &hi);
        v = uint64_t(hi) << 32 | lo;
    }
};
#endif

#endif
