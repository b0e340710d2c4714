/* The guest memory bus: the read and write chains installed as the CPU's bus
 * callbacks, the host-write entries, and the raw cores that decode an address
 * and touch a buffer or route the access to the I/O registers. */
#ifndef BRANTOVEX_RUNTIME_CORE_BUS_H
#define BRANTOVEX_RUNTIME_CORE_BUS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counters; they start at 0 and are never reset. */
extern uint64_t g_guest_store_count; /* raw stores entered, any width and outcome */
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
/* Nesting of host writes; cache isolation does not apply while above 0. */
extern uint32_t g_host_store_depth;

/* Watch ring of word stores to RAM offset 0x00079D44, read by a debug
 * command. Entry index = sequence number modulo 32. */
#define PSX_D44_RING_SIZE 32u
#define PSX_D44_OFFSET 0x00079D44u
typedef struct PsxD44Entry {
    uint64_t seq;
    uint32_t value;
    uint32_t previous;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxD44Entry;
extern PsxD44Entry g_d44_ring[PSX_D44_RING_SIZE];
extern uint64_t g_d44_seq;

/* Read and write chains: the CPU's read32/read16/read8 and write32/16/8.
 * Narrow reads return their value in the low bits, the rest zero. */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);
/* Points a CPU context's six memory callbacks at the chains above. */
void psx_cpu_attach_bus(CPUState* cpu);

/* Host code writing guest memory: the write chain without cache isolation. */
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

/* Raw cores, for addresses up to 0xBFFFFFFF (higher ones read 0). */
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
uint32_t psx_read_byte_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

/* Same behaviour as the read chain. */
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
