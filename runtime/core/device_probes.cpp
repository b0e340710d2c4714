/*
 * Holds the table through which the core queries devices, with a working default in each slot, so
 * a call made before any device attaches still gets an answer. Attaching overwrites slots in that
 * one shared table.
 */
#include "runtime/core/device_probes.h"

#include "platform/take_set_slots.h"

namespace {

int no_card_exchange() { return 0; }
uint16_t spu_control_off() { return 0; }
int no_read_countdown() { return 0; }
uint32_t never_steady(uint32_t* value) {
    *value = 0;
    return 0;
}
uint32_t chcr_never_steady(uint32_t, uint32_t* value) { return never_steady(value); }
uint32_t no_ram_words() { return 0; }
void reads_uncounted(uint32_t, uint64_t) {}
void stat_reads_uncounted(uint64_t) {}

}  // namespace

extern "C" {

uint32_t g_sio_routed_seq;
uint64_t g_dma_ram_words_stored;
uint32_t g_dma_ram_storing;

// constinit forces the defaults in at compile time, so a static initialiser in another file can
// attach its probes without their being overwritten later.
constinit CoreDeviceProbes g_core_device_probes = {.card_exchange_active = no_card_exchange,
                                                   .spu_control = spu_control_off,
                                                   .istat_reads_count_down = no_read_countdown,
                                                   .cdrom_flags_steady = never_steady,
                                                   .dma_chcr_steady = chcr_never_steady,
                                                   .dma_ram_words_left = no_ram_words,
                                                   .dma_chcr_reads_made = reads_uncounted,
                                                   .sio_stat_steady = never_steady,
                                                   .sio_stat_reads_made = stat_reads_uncounted};

void core_attach_device_probes(const CoreDeviceProbes* probes) {
    take_set_slots(g_core_device_probes, probes);
}

}  // extern "C"
