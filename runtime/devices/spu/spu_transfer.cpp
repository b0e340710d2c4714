// Sound-RAM transfers through the register port (2 bytes per write) and
// DMA channel 4 (4 bytes per word), sharing one transfer address, and the
// sound-RAM interrupt they and every other sound-RAM access can raise.
#include "runtime/core/interrupts.h"
#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_internal.h"

void spu_irq_fire(uint32_t unit) {
    g_spu.irq_flag = 1;
    psx_irq_raise(9, unit * 8);
    spu_event_record(SPU_EVENT_IRQ, 0xFF, unit * 8);
}

void spu_transfer_set_addr(uint16_t value) {
    g_spu.transfer_addr = ((uint32_t)value * 8) & SPU_RAM_MASK;
    spu_irq_check(g_spu.transfer_addr, 2);
}

void spu_transfer_write_data(uint16_t value) {
    uint32_t addr = g_spu.transfer_addr & SPU_RAM_MASK;
    spu_irq_check(addr, 2);
    g_spu_ram[addr] = (uint8_t)value;
    g_spu_ram[(addr + 1) & SPU_RAM_MASK] = (uint8_t)(value >> 8);
    g_spu.transfer_addr = (addr + 2) & SPU_RAM_MASK;
}

extern "C" {

void spu_dma_write(uint32_t word) {
    uint32_t addr = g_spu.transfer_addr & SPU_RAM_MASK;
    spu_irq_check(addr, 4);
    if (addr + 3 <= SPU_RAM_MASK) {
        g_spu_ram[addr] = (uint8_t)word;
        g_spu_ram[addr + 1] = (uint8_t)(word >> 8);
        g_spu_ram[addr + 2] = (uint8_t)(word >> 16);
        g_spu_ram[addr + 3] = (uint8_t)(word >> 24);
    }
    g_spu.transfer_addr = (addr + 4) & SPU_RAM_MASK;
}

uint32_t spu_dma_read(void) {
    uint32_t addr = g_spu.transfer_addr & SPU_RAM_MASK;
    spu_irq_check(addr, 4);
    uint32_t word = 0;
    if (addr + 3 <= SPU_RAM_MASK)
        word = (uint32_t)g_spu_ram[addr] | (uint32_t)g_spu_ram[addr + 1] << 8 |
               (uint32_t)g_spu_ram[addr + 2] << 16 | (uint32_t)g_spu_ram[addr + 3] << 24;
    g_spu.transfer_addr = (addr + 4) & SPU_RAM_MASK;
    return word;
}

int spu_dma_ready(void) { return 1; }

}  // extern "C"
