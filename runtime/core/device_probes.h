/* What the interrupt controller, the safe point and idle skip ask of the
 * devices above them. The port's progress stamp is a plain word the port
 * counts up; the two questions are a record the devices fill from static
 * initialisers in the files that answer them. A field nobody fills keeps a
 * default that answers as an idle device would (no card exchange, SPU
 * control 0, no countdown, no register known to stand still, no transfer
 * under way), so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_CORE_DEVICE_PROBES_H
#define BRANTOVEX_RUNTIME_CORE_DEVICE_PROBES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes the serial port routed to a pad or card: its progress stamp. */
extern uint32_t g_sio_routed_seq;
/* Words the DMA's transfers stored into RAM on their own: it only counts
 * up, as each is counted as a CPU store is. */
extern uint64_t g_dma_ram_words_stored;
/* Non-zero from the start of a transfer that stores into RAM on its own
 * (the MDEC's output, the CD-ROM's) to its end: a check that stored since
 * may be a poll's. */
extern uint32_t g_dma_ram_storing;

typedef struct CoreDeviceProbes {
    /* A memory-card exchange is under way (it holds VBLANK back). */
    int (*card_exchange_active)(void);
    /* The SPU control register. */
    uint16_t (*spu_control)(void);
    /* Reads of I_STAT count a device's interrupt down (the serial port's
     * countdown a restored state may hold): each read moves it. */
    int (*istat_reads_count_down)(void);
    /* What the CD-ROM's flags register (0x1F801803) reads now, put in
     * *value, and how many cycles from now a read is sure to answer the
     * same with nothing else changed (0: none), the drive brought up to the
     * clock. Asks without reading. */
    uint32_t (*cdrom_flags_steady)(uint32_t* value);
    /* What a DMA channel's control word at address reads now, put in
     * *value, and how many cycles from now a read is sure to answer the
     * same with nothing stored (0: none, or not a control word). Asks
     * without reading. */
    uint32_t (*dma_chcr_steady)(uint32_t address, uint32_t* value);
    /* The stores into RAM the transfers under way still make on their own:
     * each is counted as a CPU store is. */
    uint32_t (*dma_ram_words_left)(void);
    /* Counts n reads of the control word at address as if each was made. */
    void (*dma_chcr_reads_made)(uint32_t address, uint64_t n);
    /* What the serial port's status word (0x1F801044) reads now, put in
     * *value, and how many cycles from now a read is sure to answer the
     * same with nothing stored (0: none, as when a read itself moves it).
     * Asks without reading. */
    uint32_t (*sio_stat_steady)(uint32_t* value);
    /* Counts n reads of the serial status word as if each was made. */
    void (*sio_stat_reads_made)(uint64_t n);
} CoreDeviceProbes;

extern CoreDeviceProbes g_core_device_probes;

/* Fields left NULL keep what is there. */
void core_attach_device_probes(const CoreDeviceProbes* probes);

#ifdef __cplusplus
}
#endif

#endif
