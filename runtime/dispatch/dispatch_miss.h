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

/* Whether a guest address is a routine entry. */
typedef int (*PsxEntryPredicate)(uint32_t address);

uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate predicate, uint32_t r31,
                               uint32_t sp, uint32_t frame);
void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                             uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t address, PsxEntryPredicate predicate);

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
