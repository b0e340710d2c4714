/* Intro ordering-table hints: guest code of the game's intro reports where
 * in RAM it builds the ordering table of its "wood" batch (optionally tagged
 * by the intro part) and a sibling table; other code asks for them later.
 * Nothing is drawn or written to guest memory. Emulation thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_INTRO_OT_HINTS_H
#define BRANTOVEX_RENDER_WIDESCREEN_INTRO_OT_HINTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Batch tags: four characters, little-endian. */
#define WQ_BATCH_TAG_CODE 0x45444F43u /* "CODE" */
#define WQ_BATCH_TAG_GLOW 0x574F4C47u /* "GLOW" */
#define WQ_BATCH_TAG_BOX 0x5F584F42u  /* "BOX_" */

/* Each note keeps a word-aligned address of 0x800F0000..0x800F7FFF and
 * ignores any other; all return the address's offset from 0x800F0000. */
uint32_t psx_wq_note_wood_batch_ot(uint32_t addr);
uint32_t psx_wq_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag);
uint32_t psx_wq_note_sibling_ot_hint(uint32_t addr);
/* The first tagged table noted (CODE, GLOW, BOX_), else the plain one. */
uint32_t psx_wq_wood_batch_ot(void);
uint32_t psx_wq_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
