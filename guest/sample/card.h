/* The score on the memory card in slot 1, through the BIOS file functions
 * of device bu00:. */
#ifndef GUEST_SAMPLE_CARD_H
#define GUEST_SAMPLE_CARD_H

#include "guest.h"

void card_init(void);
/* 1 when written. */
int card_save_score(u32 score);
/* The second save block: the level reached, with its own icon. 1 when written. */
int card_save_level(u32 level, u32 score);
/* 1 and *score set when a valid save was read. */
int card_load_score(u32 *score);

#endif
