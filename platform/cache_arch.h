/* The architecture folder of the native code caches (overlay libraries and
 * BIOS modules) for this host. */
#ifndef BRANTOVEX_PLATFORM_CACHE_ARCH_H
#define BRANTOVEX_PLATFORM_CACHE_ARCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* "linux-x64". */
const char* overlay_loader_arch_abi(void);

#ifdef __cplusplus
}
#endif

#endif
