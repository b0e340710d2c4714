/* Twelve save slots per BIOS and per disc, requested by the frontend and the
 * start-up and carried out at the emulation safe point by savestate_poll; a
 * thumbnail beside each slot file for the save-state menu. Main thread only.
 * (savestate_configure, savestate_set_disc_scope and savestate_request_load
 * are declared in state/savestate.h.) */
#ifndef BRANTOVEX_STATE_SAVESTATE_SLOTS_H
#define BRANTOVEX_STATE_SAVESTATE_SLOTS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOTS 12
#define SLOT_THUMB_MAGIC 0x48545350u /* "PSTH" */
#define SLOT_THUMB_W 128
#define SLOT_THUMB_H 96

int savestate_request_save(int slot);
void savestate_poll(CPUState* cpu, uint32_t hint);
int savestate_pending(void);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t* t);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int w, int h);
void savestate_status_json(char* buf, size_t size);

const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* checksum, uint32_t* entry_pc);
int savestate_slot_path(int slot, char* buf, size_t size);
int savestate_read_slot(int slot, uint8_t** data, size_t* size);
int savestate_slot_compatible(int slot, char* reason, size_t size);
int savestate_write_slot(int slot, const void* data, size_t len);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const void* data, size_t size);

/* Test hooks: the millisecond clock of the save deferral, and what a
 * finished load resumes through (the scheduler's resume by default). */
void savestate_set_clock_ms(uint64_t (*now_ms)(void));
void savestate_set_resume(void (*resume)(uint32_t pc));

/* The save-state menu's image (its overlay calls are in state/savestate.h). */
void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);

/* Folder pieces shared by the slot files and the legacy migration. */
void savestate_ensure_dir(const char* path);
void savestate_migrate_legacy(const char* root, uint32_t openbios_wordsum);
void savestate_note_unscoped(const char* dir, uint32_t entry_pc);

#ifdef __cplusplus
}
#endif

#endif
