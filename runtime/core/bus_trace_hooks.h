/* What the bus offers the lockstep trace and the data-shard capture. The bus
 * calls these only while g_ls_mode or g_ds_recording is set, which only their
 * owners set, so each owner fills its record from a static initialiser in the
 * file that sets its mode word. A field nobody fills keeps a default that does
 * nothing (a read hook hands the value back), so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_CORE_BUS_TRACE_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_BUS_TRACE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BusLockstepHooks {
    /* Replaying: the recorded value; recording: value, after noting it. */
    uint32_t (*read)(uint32_t address, uint32_t width, uint32_t value);
    void (*write)(uint32_t address, uint32_t width, uint32_t value);
    /* An access a replay cannot reproduce was recorded. */
    void (*record_unreplayable)(void);
    /* Every interrupt or exception delivered, lockstep on or not. */
    void (*exception_entry)(void);
} BusLockstepHooks;

typedef struct BusDataShardHooks {
    void (*read)(uint32_t address, uint32_t width);
    void (*write)(uint32_t address, uint32_t width);
    void (*dma_write)(void);
    /* Every BIOS thread switch, capture on or not. */
    void (*thread_switch)(void);
} BusDataShardHooks;

extern BusLockstepHooks g_bus_lockstep_hooks;
extern BusDataShardHooks g_bus_data_shard_hooks;

/* Fields left NULL keep what is there. */
void bus_attach_lockstep_hooks(const BusLockstepHooks* hooks);
void bus_attach_data_shard_hooks(const BusDataShardHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
