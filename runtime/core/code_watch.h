/* Code-write watching: which guest code still equals what was translated.
 * Dirty pages for code written by the CPU below 64 KiB and by DMA or loaders
 * anywhere, a reference copy of the game's text compared exactly against RAM,
 * pages under overlay watch with a write generation each. */
#ifndef BRANTOVEX_RUNTIME_CORE_CODE_WATCH_H
#define BRANTOVEX_RUNTIME_CORE_CODE_WATCH_H

#include <stdint.h>

#include "runtime/core/store_attention.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DIRTY_WORDS 64u
#define PSX_DIRTY_PAGES 2048u

/* One code range of a game routine. */
typedef struct GameCodeRange {
    uint32_t start;
    uint32_t length;
} GameCodeRange;

typedef struct DirtyRamTextMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t mismatch; /* address of the first differing byte */
    uint32_t live;     /* RAM byte there */
    uint32_t ref;      /* image byte there */
} DirtyRamTextMismatch;

extern uint32_t g_dirty_ram_code_gen;

/* What code watching reads from the modules above it. Each fills its part
 * when it starts, that is when the program that holds it starts; a part
 * nobody filled keeps its defaults: rule bounds 0x10000 and 0x98000, no
 * records of run code to clear, no loader to tell. */
typedef struct CodeWatchDispatch {
    /* The dirty-RAM rules: RAM from the kernel area up to text_image_lo and
     * from overlay_region_floor up is dirty. Read where they live, so the
     * dispatch may move them at any time, telling code_watch_note_rule_bounds. */
    const uint32_t* text_image_lo;
    const uint32_t* overlay_region_floor;
    /* The interpreter's records of the code it ran and dispatched, cleared
     * page by page when a store lands on a page it ran: one bit per page
     * (64 words), one bit per instruction word (65536 words each). */
    uint32_t* exec_page_bitmap;
    uint32_t* exec_pc_bitmap;
    uint32_t* dispatch_pc_bitmap;
    uint32_t (*dispatch_seg_bitmap)[65536]; /* 3 of them */
    /* One bit per page that may hold dispatched-pc or segment records (set
     * with them); a page without it skips their clearing. Attached with
     * them; NULL: every page may. */
    uint32_t* dispatch_page_bitmap;
} CodeWatchDispatch;

typedef struct CodeWatchOverlayLoader {
    /* Native overlay functions now running; the loader checks stores
     * against their code only while this is not 0. */
    const int32_t* native_active_depth;
    void (*active_write_check)(uint32_t offset, uint32_t width);
    void (*note_code_write)(void);
    void (*resync_validation_after_restore)(void);
} CodeWatchOverlayLoader;

/* The native overlay depth the store path reads (the default until its
 * owner attaches), for the bus's in-line test of a store that needs none of
 * this module's work. */
extern const int32_t* g_code_watch_native_depth;

/* For every writer of the native overlay depth, after the write: the bus's
 * quiet stores see a native routine running through the store-attention
 * word. */
static inline void code_watch_note_native_depth(void) {
    psx_store_attention_put(PSX_STORE_NATIVE_OVERLAY, *g_code_watch_native_depth != 0);
}

/* Fields left NULL keep the defaults. */
void code_watch_attach_dispatch(const CodeWatchDispatch* dispatch);
/* Whether these are the executed-page and executed-word bitmaps attached,
 * the ones a store clears. */
int code_watch_exec_records_are(const uint32_t* exec_page_bitmap, const uint32_t* exec_pc_bitmap);
void code_watch_attach_overlay_loader(const CodeWatchOverlayLoader* loader);

/* The store-side rules for one CPU store to RAM at its masked offset. */
void dirty_ram_note_store(uint32_t offset, uint32_t width, uint32_t value);

/* One byte per line of 64 bytes of RAM, read by the bus and by translated
 * code on every CPU store: a store goes straight to RAM only when its line's
 * byte is exactly PSX_LINE_QUIET. Code watching sets that bit where a store
 * of any width was found to need nothing from its own records (not the
 * kernel area, no overlay watch, no unmodified text, no text word marked as
 * code) and clears it whenever those records change. PSX_LINE_HELD marks
 * lines other watchers keep for themselves; it survives every forgetting.
 * PSX_LINE_RUN is on every line of a page whose bit is set in the
 * interpreter's executed-page bitmap (and may stay a little longer): the bus
 * still makes such a store quietly and then clears the page's records,
 * translated code leaves it to the bus. Not covered: the overlay loader's
 * write check and the switches that watch every store; the store path
 * tests those. */
#define PSX_LINE_SHIFT 6u
#define PSX_LINE_COUNT (8u * 1024u * 1024u >> PSX_LINE_SHIFT)
#define PSX_LINE_QUIET 1u
#define PSX_LINE_HELD 2u
#define PSX_LINE_RUN 4u
extern uint8_t g_ram_store_lines[PSX_LINE_COUNT];

/* Keeps the line holding offset noted by every store, for good. */
void code_watch_hold_line(uint32_t offset);

/* What a store on a quiet line of a page the interpreter ran code from
 * needs: the page's execution records cleared. */
void code_watch_clear_exec_page(uint32_t page);

/* For every writer that sets a page's bit in the executed-page bitmap,
 * after the write: the page's lines carry PSX_LINE_RUN. The marks stay when
 * the bit is cleared, here or elsewhere, until a store finds the bit clear,
 * so a page noted again usually finds them there. */
#if defined(__GNUC__)
__attribute__((cold))
#endif
void code_watch_mark_exec_page(uint32_t page);
/* The page's lines are marked together: the first one tells. */
static inline uint32_t code_watch_exec_first_line(uint32_t page) {
    return (page & (PSX_DIRTY_PAGES - 1u)) << (12u - PSX_LINE_SHIFT);
}
/* The same with the page's first line worked out before. */
static inline void code_watch_note_exec_page_at(uint32_t page, uint32_t first_line) {
    if (!(g_ram_store_lines[first_line] & PSX_LINE_RUN)) code_watch_mark_exec_page(page);
}
static inline void code_watch_note_exec_page(uint32_t page) {
    code_watch_note_exec_page_at(page, code_watch_exec_first_line(page));
}

/* Whether the run is forced to interpret: every code-identity verdict is
 * then refused. */
int dirty_ram_interp_forced(void);
int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges(const GameCodeRange* ranges, uint32_t count);
/* A routine's positive code-identity verdict stays true while this key is
 * unchanged (0: no verdict may be kept); the routine's words must have been
 * marked as code first, so that stores changing them change the key. */
uint64_t dirty_ram_code_verdict_key(const GameCodeRange* ranges, uint32_t count);
void dirty_ram_mark_code_ranges(const GameCodeRange* ranges, uint32_t count);
/* Moves whenever any verdict key could have: while it stands still every
 * kept verdict holds without computing its key. */
uint64_t dirty_ram_code_stamp(void);
/* The stamp itself, for a test made in line; it is never 0. */
extern uint64_t g_code_watch_stamp;
/* For every writer of the rules' bounds (CodeWatchDispatch's text_image_lo
 * and overlay_region_floor), after the write: the stamp moves. */
void code_watch_note_rule_bounds(void);
int dirty_ram_text_native_ok_ranges_from(const GameCodeRange* ranges, uint32_t count,
                                         uint32_t entry_pc);
/* The caller keeps the image for the whole run; blessed bytes are copied into it. */
void dirty_ram_register_text_image(uint32_t start, uint8_t* image, uint32_t size);
int dirty_ram_text_image_registered(void);
void dirty_ram_text_bless(uint32_t start, const uint8_t* bytes, uint32_t length);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_mark_executable_range(uint32_t start, uint32_t length);
void dirty_ram_reset_for_boot(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void overlay_watch_set_range(uint32_t start, uint32_t length);
void overlay_watch_clear_range(uint32_t start, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t start, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
void overlay_watch_invalidate_after_ram_restore(void);

#ifdef __cplusplus
}
#endif

#endif
