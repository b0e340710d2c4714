/* The host output volume, 0..100, that the player sets with the volume
 * hotkeys and the on-screen volume bar shows. Main thread only. */
#ifndef BRANTOVEX_HOST_HOST_VOLUME_H
#define BRANTOVEX_HOST_HOST_VOLUME_H

#ifdef __cplusplus
extern "C" {
#endif

int host_volume_get(void);
/* Clamps to 0..100. */
void host_volume_set(int v);

#ifdef __cplusplus
}
#endif

#endif
