/* I/O register dispatch: every access to physical 0x1F801000-0x1F803FFF
 * brings the devices it looks at up to the current cycle and is routed through a page
 * map of 16-byte lines to the port that owns the address; the machine layer
 * attaches the ports from its device table. A port's handlers get the width
 * (4, 2 or 1) and merge narrow accesses to wide registers themselves.
 * Addresses are physical. */
#ifndef BRANTOVEX_RUNTIME_CORE_IO_DISPATCH_H
#define BRANTOVEX_RUNTIME_CORE_IO_DISPATCH_H

#include <stdint.h>

#include "diagnostics/debug_globals.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counters; they start at 0 and are never reset. */
extern uint64_t g_mmio_access_count;
extern int g_shadow_mmio_watch; /* added to the hits on every access */
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_vblank_ack_count;

#define PSX_IMASK_TRACE_SIZE 4096u
typedef struct PsxImaskTraceEntry {
    uint32_t previous;
    uint32_t value;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t set_bit7;
    uint8_t cleared_bit7;
    uint8_t in_exception;
} PsxImaskTraceEntry;

/* An I/O window: whole 16-byte lines of 0x1F801000-0x1F801FFF, inclusive.
 * Writes get the value cut to the access width. */
typedef struct PsxIoPort {
    uint32_t first;
    uint32_t last;
    uint32_t (*read)(uint32_t address, uint32_t width);
    void (*write)(uint32_t address, uint32_t value, uint32_t width);
    /* The clocked rows (bit i: the i-th attached row) that a read (write 0)
     * or write (1) at `address`, of any width, looks at or changes, or that
     * must not fall behind it; the others may stay behind until an event.
     * NULL: every row. */
    uint32_t (*rows)(uint32_t address, int write);
    /* Takes a word store at `first` in place of `write`, where such a store
     * moves no clocked row's event; the GPU's GP0 port offers it. NULL: the
     * write handler takes every store. */
    void (*first_word_store)(uint32_t value);
    /* Takes a byte read in the window in place of `read` (width 1), the byte
     * in the low 8 bits and the rest 0; for a port whose byte reads come by
     * the million. NULL: the read handler takes every read. */
    uint32_t (*read_byte)(uint32_t address);
    /* Takes a read (width 4, 2 or 1) whose sync has brought up every row it
     * looks at but one, `row` (one bit, not the quiet row), and left the
     * clock at the access with nothing batched: the port reads ahead of the
     * row where its step would only owe the cycles, which it then owes
     * still (psx_port_row_lag, psx_port_sync_leave_rows), else steps it
     * (psx_devices_port_step_rows) and reads as `read` does; the value in
     * the access's width. NULL: the dispatch steps the row and `read` takes
     * the read. */
    uint32_t (*read_left)(uint32_t address, uint32_t width, uint32_t row);
} PsxIoPort;

#define PSX_IO_PORTS_MAX 32u

/* Replaces the attached ports; returns 0 and keeps the old ones when a
 * window is not whole lines of the I/O page or two windows overlap. */
int psx_io_attach_ports(const PsxIoPort* ports, uint32_t count);

/* Open bus inside a port's window: reads 0; both are counted. */
uint32_t psx_io_open_read(void);
void psx_io_open_write(void);

/* The GP0 source hint: the register address, or, for the retail BIOS's own
 * GP0 write loop, the RAM offset of the word being sent. */
#define PSX_IO_GP0_LOOP_STORE_PC 0x80050B1Cu
uint32_t psx_io_gp0_source_hint(void);
/* The same answer, without a call for any store but the loop's. */
static inline uint32_t psx_io_gp0_source_hint_fast(void) {
    return g_debug_last_store_pc == PSX_IO_GP0_LOOP_STORE_PC ? psx_io_gp0_source_hint()
                                                             : 0x1F801810u;
}

uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address); /* value in the low 16 bits */
uint32_t mmio_read8(uint32_t address);  /* value in the low 8 bits */
/* The same reads inside the port page (0x1F801000-0x1F801FFF) for a timed
 * load, which leaves the plain regime with nothing batched and the clock short
 * of the service deadline. */
uint32_t mmio_page_read32(uint32_t address);
uint32_t mmio_page_read16(uint32_t address);
uint32_t mmio_page_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits);
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width);

const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

#ifdef __cplusplus
}
#endif

#endif
