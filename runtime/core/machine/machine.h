/* The machine: one table of devices. Each row names a device and holds its
 * power-on and reset entries, the I/O window it answers with its read and
 * write handlers, its clock entries (advance, cycles to its next event) and
 * its save-state section. Installing a table hands the clocked rows to the
 * clock and compiles the I/O windows into the dispatch's page map; the clock,
 * the I/O dispatch, interrupts and idle skip then read the table instead of
 * naming devices. The table itself is put together where every device is
 * visible (runtime/devices/console.h). */
#ifndef BRANTOVEX_RUNTIME_CORE_MACHINE_MACHINE_H
#define BRANTOVEX_RUNTIME_CORE_MACHINE_MACHINE_H

#include <stdint.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/io_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What power-on needs from the caller: the disc, either opened already
 * (`disc_image`, which the drive then owns) or by its path (`disc_path`).
 * Both NULL: an empty drive or, on a second power-on, the disc already in
 * it. */
typedef struct MachineSetup {
    const char* disc_path;
    struct iso_handle* disc_image;
} MachineSetup;

/* A save-state section: its size in bytes, a writer that fills exactly that
 * many bytes (1 on success) and a reader that checks and takes them back
 * (1 on success, 0 leaves the device as it was or reports the fault). A
 * section that grew names the size of its older form, which the reader also
 * takes (states written before it grew still load). `id` is the section's
 * id in a state file; a state file is written and read from these rows. */
typedef struct MachineStateSection {
    uint32_t (*size)(void);
    int (*write)(void* buffer);
    int (*read)(const void* data, uint32_t size);
    uint32_t older_size; /* 0: none */
    uint32_t id;
    /* Content checks a load makes before anything is restored; changes
     * nothing. NULL: the size alone decides. */
    int (*validate)(const void* data, uint32_t size);
    /* Set: the validator decides the size, which is at most max_size() (or
     * size() where max_size is NULL); clear: exactly size() or older_size. */
    int sized_by_validator;
    uint32_t (*max_size)(void);
    /* Set: the bytes as they stand in the device, written without a copy
     * (memory rather than registers). */
    const void* (*view)(void);
} MachineStateSection;

/* What a render pass, which runs guest code it may have to take back, does
 * with a device's section. */
typedef enum MachinePassRule {
    MACHINE_PASS_HASHED = 0, /* in the pass's state hash, not put back */
    MACHINE_PASS_KEPT,       /* taken before the pass, put back after, hashed */
    MACHINE_PASS_OWN,        /* the pass's own checkpoint of the device keeps it */
    MACHINE_PASS_LEFT_OUT,   /* neither hashed nor put back */
} MachinePassRule;

typedef struct MachineDevice {
    const char* name;
    void (*power_on)(const MachineSetup* setup); /* NULL: nothing to do */
    void (*reset)(void);                         /* NULL: none apart from power-on */
    PsxIoPort io;                                /* read NULL: no I/O window */
    int clocked;                                 /* the clock entries below are set */
    PsxClockedDevice clock;
    MachineStateSection state; /* size NULL: no section */
    MachinePassRule pass;      /* read only where state.size is set */
} MachineDevice;

/* Hands the clocked rows (in table order) to the clock and the I/O windows
 * to the dispatch. `compiled`, when set, is the same clocked rows compiled
 * into direct calls (the clock then uses it instead of walking the rows).
 * Returns 0 and installs nothing when a window is not a whole number of
 * 16-byte lines of 0x1F801000-0x1F801FFF, two windows overlap, or there are
 * more clocked rows than the clock holds. */
int machine_install(const MachineDevice* rows, uint32_t count, const PsxClockedDevice* compiled);

/* The installed table; NULL and 0 before the first install. */
const MachineDevice* machine_devices(uint32_t* count);
const MachineDevice* machine_device_named(const char* name);

/* Runs every row's power-on in table order. */
void machine_power_on(const MachineSetup* setup);

/* Clock entries of the core's own timed modules (root counters, VBLANK
 * schedule, SPU sample event) where their functions ask differently. */
uint32_t machine_timers_next_event(void);
uint32_t machine_vblank_irq(uint32_t mask);
uint32_t machine_vblank_wake(uint32_t mask);
void machine_spu_sample_step(uint32_t cycles);
uint32_t machine_spu_sample_irq(uint32_t mask);
uint32_t machine_spu_sample_wake(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif
