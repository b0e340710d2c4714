/* Timed loads: the instruction cycle, the region's wait states and the
 * load-overlap credit that lets later instructions run under a load's wait.
 * Plain C: the runtime header of generated code includes it. */
#ifndef BRANTOVEX_RUNTIME_CORE_TIMED_LOAD_H
#define BRANTOVEX_RUNTIME_CORE_TIMED_LOAD_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The load-delay switch: -1 until read, then 0 or 1. Generated code reads
 * it directly. */
extern int32_t g_psx_load_delay;

/* Flags of the lockstep trace and data-shard capture that send every load
 * to the slow path (kept in lockstep_mode.cpp; the lockstep layer sets
 * them). */
extern uint32_t g_ls_mode;
extern uint32_t g_ls_replay_active;
extern uint32_t g_ds_recording;
/* Non-zero while g_ls_mode or g_ds_recording is: the one word a translated
 * load reads before the RAM fast path. Only psx_ls_mode_set and
 * psx_ds_recording_set write the two, and they keep its bits. */
extern uint32_t g_psx_load_attention;
enum { PSX_LOAD_LOCKSTEP = 1u, PSX_LOAD_DATA_SHARDS = 2u };
/* Set while an access must not be recorded into the lockstep trace. */
extern int32_t g_ls_suppress_record;

/* Wait states of the RAM window and the extra cycles when no load came
 * just before. */
#define PSX_RAM_LOAD_WAIT 5u
#define PSX_LOAD_AFTER_NON_LOAD_EXTRA 2u

int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
/* The loads of a static block copy (not from the scratchpad), made after
 * the copy's own step and hand-over with `pre` cycles still owed: the rest
 * of what the loads above make (psx_cyc_load_word and psx_cyc_load_half of
 * the runtime header for word and half-word loads), the same cycles and
 * reads. A byte load leaves nothing batched. */
uint32_t psx_cyc_static_load_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_static_load_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_static_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
/* The same loads at an address in the port page (0x1F801000-0x1F801FFF,
 * aligned to the width, in KUSEG, KSEG0 or KSEG1) that the translator knew:
 * one piece for the usual case, the loads above for anything else. */
uint32_t psx_cyc_known_port_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_known_port_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
uint32_t psx_cyc_known_port_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
/* The registers the guest polls most, each with a load of its own built
 * with its address fixed: its wait is folded in when it is compiled, and
 * tests the general known-port load makes on the address fold away; the
 * sync rows and the port are looked up as the general load looks them up.
 * Name and physical address, by width. */
#define PSX_KNOWN_PORT_WORDS(X)   \
    X(gpustat, 0x1F801814u)       \
    X(i_stat, 0x1F801070u)        \
    X(i_mask, 0x1F801074u)        \
    X(timer0_count, 0x1F801100u)  \
    X(timer0_mode, 0x1F801104u)   \
    X(timer0_target, 0x1F801108u) \
    X(timer1_count, 0x1F801110u)  \
    X(timer1_mode, 0x1F801114u)   \
    X(timer1_target, 0x1F801118u) \
    X(timer2_count, 0x1F801120u)  \
    X(timer2_mode, 0x1F801124u)   \
    X(timer2_target, 0x1F801128u) \
    X(dma0_chcr, 0x1F801088u)     \
    X(dma1_chcr, 0x1F801098u)     \
    X(dma2_chcr, 0x1F8010A8u)     \
    X(dma3_chcr, 0x1F8010B8u)     \
    X(dma4_chcr, 0x1F8010C8u)     \
    X(dma5_chcr, 0x1F8010D8u)     \
    X(dma6_chcr, 0x1F8010E8u)     \
    X(dicr, 0x1F8010F4u)
#define PSX_KNOWN_PORT_HALVES(X)      \
    X(spustat, 0x1F801DAEu)           \
    X(timer0_count_half, 0x1F801100u) \
    X(timer1_count_half, 0x1F801110u) \
    X(timer2_count_half, 0x1F801120u)
#define PSX_KNOWN_PORT_BYTES(X)  \
    X(cdrom_status, 0x1F801800u) \
    X(cdrom_flags, 0x1F801803u)
#define PSX_KNOWN_PORT_DECLARE(name, phys) \
    uint32_t psx_cyc_port_##name(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre);
PSX_KNOWN_PORT_WORDS(PSX_KNOWN_PORT_DECLARE)
PSX_KNOWN_PORT_HALVES(PSX_KNOWN_PORT_DECLARE)
PSX_KNOWN_PORT_BYTES(PSX_KNOWN_PORT_DECLARE)
#undef PSX_KNOWN_PORT_DECLARE
/* The load of a known port by its address, a constant where the translator
 * calls it: the register's own load where it has one. */
#define PSX_KNOWN_PORT_CASE(name, phys) \
    case phys:                          \
        return psx_cyc_port_##name(cpu, address, dest, pre);
#define PSX_KNOWN_PORT_SWITCH(width, list)                                                      \
    static inline uint32_t psx_cyc_port_##width(CPUState* cpu, uint32_t address, uint32_t dest, \
                                                uint32_t pre) {                                 \
        switch (address & 0x1FFFFFFFu) {                                                        \
            list(PSX_KNOWN_PORT_CASE) default                                                   \
                : return psx_cyc_known_port_##width(cpu, address, dest, pre);                   \
        }                                                                                       \
    }
PSX_KNOWN_PORT_SWITCH(word, PSX_KNOWN_PORT_WORDS)
PSX_KNOWN_PORT_SWITCH(half, PSX_KNOWN_PORT_HALVES)
PSX_KNOWN_PORT_SWITCH(byte, PSX_KNOWN_PORT_BYTES)
#undef PSX_KNOWN_PORT_SWITCH
#undef PSX_KNOWN_PORT_CASE
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);
/* The bus time of an access of `bytes` (1, 2 or 4) at address: the wait of
 * a load of that width there. The write queue drains stores by it. */
uint32_t psx_bus_access_wait(uint32_t address, uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
