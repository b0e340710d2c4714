/* Segment misses: guest addresses dispatched in one segment (KUSEG, KSEG0,
 * KSEG1) while their routine exists at the same physical address in another,
 * kept in a ring and in a table of unique addresses listed by frequency. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_MISS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_MISS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SEGMENT_MISS_RING_SIZE 4096u
#define PSX_SEGMENT_MISS_UNIQUE_SIZE 1024u
#define PSX_SEGMENT_MISS_GAME 0u
#define PSX_SEGMENT_MISS_BIOS 1u

typedef struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t address, home, r31, sp, frame, kind;
} PsxSegmentMiss;

/* One address of the table of unique misses (address 0: empty). */
typedef struct PsxSegmentMissUnique {
    uint32_t address;
    uint32_t home;
    uint32_t kind;
    uint64_t count;
} PsxSegmentMissUnique;

/* The recorder's state: the ring, the table of unique addresses (open
 * addressing from slot (address >> 2) & 1023), misses recorded, addresses
 * in the table. */
typedef struct PsxSegmentMissState {
    PsxSegmentMiss ring[PSX_SEGMENT_MISS_RING_SIZE];
    PsxSegmentMissUnique unique[PSX_SEGMENT_MISS_UNIQUE_SIZE];
    uint64_t seq;
    uint32_t unique_count;
} PsxSegmentMissState;
extern PsxSegmentMissState g_segment_miss;

/* Whether a guest address is a routine entry. */
typedef int (*PsxEntryPredicate)(uint32_t address);

uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate predicate, uint32_t r31,
                               uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                             uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t address, PsxEntryPredicate predicate);

/* psx_segment_miss_record_kind for the hot path: a miss of an address that
 * sits in its own first slot of the table is its ring entry and one more
 * count; anything else goes the full way. */
static inline void psx_segment_miss_record_inline(uint32_t address, uint32_t home, uint32_t r31,
                                                  uint32_t sp, uint32_t frame, uint32_t kind) {
    PsxSegmentMissUnique* u =
        &g_segment_miss.unique[(address >> 2) & (PSX_SEGMENT_MISS_UNIQUE_SIZE - 1)];
    PsxSegmentMiss* m;
    if (u->address != address || address == 0) {
        psx_segment_miss_record_kind(address, home, r31, sp, frame, kind);
        return;
    }
    m = &g_segment_miss.ring[g_segment_miss.seq & (PSX_SEGMENT_MISS_RING_SIZE - 1)];
    m->seq = g_segment_miss.seq;
    m->address = address;
    m->home = home;
    m->r31 = r31;
    m->sp = sp;
    m->frame = frame;
    m->kind = kind;
    g_segment_miss.seq++;
    u->count++;
}

uint64_t psx_segment_miss_total(void);
int psx_segment_miss_unique(void);
void psx_segment_miss_get(PsxSegmentMiss* out, uint32_t index);
const char* psx_segment_miss_kind_name(int kind);
/* The most frequent misses first (ties by address); any output may be null.
 * Returns the number of entries written. */
unsigned psx_segment_miss_summary(uint32_t* addresses, uint32_t* homes, uint64_t* counts,
                                  int32_t* kinds, unsigned max);
void psx_segment_miss_reset(void);

#ifdef __cplusplus
}
#endif

#endif
