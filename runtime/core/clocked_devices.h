/* The devices the clock steps, in stepping order. The machine layer hands
 * the clock its rows at power-on; the clock's horizon and stepping, the
 * interrupt controller's next-interrupt query and idle skip read them
 * instead of naming devices. Every entry is set (the machine fills gaps). */
#ifndef BRANTOVEX_RUNTIME_CORE_CLOCKED_DEVICES_H
#define BRANTOVEX_RUNTIME_CORE_CLOCKED_DEVICES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxClockedDevice {
    /* Moves the device forward by `cycles` (never across one of its events). */
    void (*advance)(uint32_t cycles);
    /* Cycles to the device's next event of any kind, every line considered;
     * 0xFFFFFFFF when none is scheduled. An advance by fewer cycles than
     * this lowers it by exactly that many (the clock relies on it, and keeps
     * the answer until it is reached); a device whose answer changes any
     * other way calls psx_clock_events_moved. Once a row answers 1 or less
     * the clock asks no further rows: its horizon is at least 1 cycle
     * whatever they say. */
    uint32_t (*cycles_to_next_event)(void);
    /* Cycles to the next interrupt it raises on one of the lines in `mask`. */
    uint32_t (*cycles_to_irq)(uint32_t mask);
    /* Cycles to the next event idle skip must not jump over, for `mask`. */
    uint32_t (*cycles_to_wake)(uint32_t mask);
} PsxClockedDevice;

#define PSX_CLOCKED_DEVICES_MAX 16u

/* The clock keeps the devices' horizon from one service to the next and asks
 * them again only when it has run out or something moved an event outside a
 * device's own advance: a register access, another device, the host, a
 * restore. Whatever does so sets this flag (psx_clock_events_moved). */
extern uint32_t g_psx_clock_events_moved;
/* The cycle below which a port access may take the clock's usual lazy case
 * (the kept event, the next hook, the rows apart, nothing moved); 0: it may
 * not. The clock keeps it; moving an event clears it. */
extern uint64_t g_psx_port_lazy_until;
/* The cycle below which a known port's load needs nothing but its read and
 * its cycles (0: not known). A known load that made the port sync's usual
 * case sets it to the nearer of the lazy limit and the deadline; whatever
 * changes either of them, the known loads' switch word
 * (port_load_attention.h), or the rows the load takes, clears it, so that
 * the next load finds its way again. */
extern uint64_t g_psx_port_horizon;
/* The lazy limit off, and with it the known loads' horizon that folds it. */
static inline void psx_clock_lazy_off(void) {
    g_psx_port_lazy_until = 0;
    g_psx_port_horizon = 0;
}
static inline void psx_clock_events_moved(void) {
    g_psx_clock_events_moved = 1u;
    psx_clock_lazy_off();
}
/* The serial line routed a byte (g_sio_routed_seq moved) or took its count
 * back from a restore: the next port access notes the progress through the
 * whole sync. The clock sets the lazy limit only while no progress is left
 * to note, so a port access short of it need not compare the two counts. */
static inline void psx_clock_serial_moved(void) { psx_clock_lazy_off(); }

/* Counts the times the clock asked the devices afresh or stepped them one
 * cycle at a time: whatever moved an event is followed by a new count before
 * the devices are stepped again. A device may keep a conclusion about its own
 * quiet state while the count stands. */
extern uint32_t g_psx_clock_asks;

/* Every port write counts as moving an event, unless the port's write
 * function says it moved none (its device is not clocked and no clocked
 * device reads what it changed). The mark lives from the write to the end
 * of the access: the next access's sync forgets it. */
extern uint32_t g_psx_port_write_moves_nothing;
static inline void psx_port_write_moves_nothing(void) { g_psx_port_write_moves_nothing = 1u; }

/* Copies `count` rows (at most PSX_CLOCKED_DEVICES_MAX); replaces the last
 * set. The clock then walks the rows in order. */
void psx_clock_attach_devices(const PsxClockedDevice* devices, uint32_t count);
/* After psx_clock_attach_devices: the same rows compiled into one entry set
 * that calls each device directly, which the clock uses instead of walking
 * the rows (NULL: walk them). */
void psx_clock_attach_compiled(const PsxClockedDevice* all);
uint32_t psx_clock_device_count(void);
/* After psx_clock_attach_devices: the row `row_bit` names steps nothing while
 * the flag it keeps at `moving` reads false (the DMA between transfers), so a
 * port access moves its position alone then, without the call. While the flag
 * reads true, a port access that steps that row alone calls `step` (NULL: the
 * row's advance), which must do what the advance does for 1 cycle or more.
 * One such row; attaching the rows again forgets it. */
void psx_clock_attach_quiet_row(uint32_t row_bit, const bool* moving, void (*step)(uint32_t));

/* The least of the rows' answers, 0xFFFFFFFF when there are none. */
uint32_t psx_clocked_cycles_to_irq(uint32_t mask);
uint32_t psx_clocked_cycles_to_wake(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
