/* Streamed media: the intro movie (MDEC frames and XA sound read with
 * ReadS), the title screen's CD audio tune and the level's XA music. */
#ifndef GUEST_SAMPLE_MEDIA_H
#define GUEST_SAMPLE_MEDIA_H

#include "game.h"

/* Shared picture buffer: a movie frame (15-bit) or the still (24-bit). */
extern u32 picture_pixels[320 * 224 * 3 / 4];

/* Plays MOVIE.STR until its last frame or Start. */
void movie_play(Game *game);
/* Starts the title tune (CD audio track) with position reports. */
void title_music_start(void);
/* Stops it; prints how far it got. */
void title_music_stop(void);
/* The level's XA music: one channel of MUSIC.XA, looped. */
void music_start(int channel);
void music_poll(void);
void music_stop(void);

#endif
