/* The save-state container: the whole emulated machine as one byte image (a
 * 36-byte header and one section per device) and back. One writer serves a
 * file, a compressed memory buffer and a raw memory buffer; the reader checks
 * the header and every section before it changes anything. Main thread only,
 * at the emulation safe point. */
#ifndef BRANTOVEX_STATE_SAVESTATE_H
#define BRANTOVEX_STATE_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_VERSION 9u
#define BOOT_STATE_MIN_VERSION 7u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_MAX_BYTES 67108864u /* 64 MiB */
#define BOOT_STATE_RAM_8MB_COOKIE 0x384D4252u

typedef enum BootStateSectionId {
    BS_SEC_CPU = 1,
    BS_SEC_RAM = 2,
    BS_SEC_SCRATCHPAD = 3,
    BS_SEC_INTERRUPTS = 4,
    BS_SEC_TIMERS = 5,
    BS_SEC_CYCLES = 6,
    BS_SEC_GPU = 7,
    BS_SEC_VRAM = 8,
    BS_SEC_SPU = 9,
    BS_SEC_SPU_RAM = 10,
    BS_SEC_CDROM = 11,
    BS_SEC_DMA = 12,
    BS_SEC_SIO = 13,
    BS_SEC_DIRTY_RAM = 14,
    BS_SEC_MDEC = 15,
    BS_SEC_ICACHE = 16,
    BS_SEC_MOD_MEMORY = 17,
    BS_SEC_GAME_STARTED = 18,
    /* CRC-32 of every byte before it, the last section of a file or a
     * compressed buffer; readers that predate it skip it as unknown. */
    BS_SEC_CHECKSUM = 19,
    /* How far the SPU's output was mixed and the CD audio waiting for the
     * mix (optional; readers that predate it skip it, and a file without it
     * re-bases the mix at the first pump). */
    BS_SEC_MIX_POSITION = 20,
} BootStateSectionId;

typedef struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t layout_cookie;
} BootStateHeader;

/* Where the writer puts the container: a file (file set), or a growing heap
 * buffer. raw turns compression off and takes VRAM from the dirty-row mirror. */
typedef struct BootStateSink {
    FILE* file;
    uint8_t* buffer;
    uint64_t used;
    uint64_t capacity;
    uint32_t raw;
    uint32_t crc; /* CRC-32 of the bytes written so far */
} BootStateSink;

/* Writers: 1 on success, 0 on failure. */
int boot_state_save_to(BootStateSink* sink, CPUState* cpu, uint32_t bios_checksum,
                       uint32_t entry_pc);
/* Replaces the file at path; a failure leaves the old file as it was. */
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path);
/* A new heap buffer (free()) that the caller owns on success. */
int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** blob,
                           size_t* size);
int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** blob, size_t* size);

/* Header checks only; reasons comma-joined into reason when given. */
int boot_state_check_buffer(const void* data, size_t size, uint32_t bios_checksum,
                            uint32_t entry_pc, char* reason, size_t reason_size);
int boot_state_parse_header(const void* data, BootStateHeader* header);
/* Checks everything, then restores the machine; a refused state changes
 * nothing. The caller keeps data. */
int boot_state_load_buffer(const void* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu);
int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu);
/* boot_state_load_buffer without the load-timing line: the machine goes
 * back to a copy after a failed load. */
int boot_state_restore_buffer(const void* data, size_t size, uint32_t bios_checksum,
                              uint32_t entry_pc, CPUState* cpu);
/* Why the last load refused its state, as one line naming the section and
 * the reason; "" after a load that succeeded. */
const char* boot_state_last_error(void);

/* One-shot capture at game start. */
void boot_state_set_capture(const char* path, uint32_t checksum, uint32_t entry_pc);
void boot_state_trigger_capture(CPUState* cpu);

uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

/* 1 when every section of the table has a writer; a state is saved only
 * then. */
int boot_state_sections_complete(void);

/* Save slots (state/savestate_slots.h) and rewind, as start-up configures
 * them. */
void savestate_set_disc_scope(int disc);
void savestate_configure(const char* folder, uint32_t bios_checksum, uint32_t entry,
                         const char* bios_token, uint32_t openbios_wordsum);
int savestate_request_load(int slot);
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry);
void psx_rewind_shutdown(void);

/* The rewind browser's and the save-state menu's images for the frontend's
 * overlays: 32-bit ARGB; 0 and null, 0, 0 while nothing shows. */
int psx_rewind_needs_present(void);
int psx_savestate_menu_needs_present(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* w, int* h);
float psx_rewind_slide(void);
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* w, int* h);

#ifdef __cplusplus
}
#endif

#endif
