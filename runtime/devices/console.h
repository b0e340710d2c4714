/* The console's device table: every device of the machine, once, in the
 * order they are powered on and stepped (runtime/core/machine/machine.h
 * says what a row holds). */
#ifndef BRANTOVEX_RUNTIME_DEVICES_CONSOLE_H
#define BRANTOVEX_RUNTIME_DEVICES_CONSOLE_H

#include <stdint.h>

#include "runtime/core/machine/machine.h"

#ifdef __cplusplus
extern "C" {
#endif

const MachineDevice* console_devices(uint32_t* count);

/* Installs the table (clock rows and I/O windows); idempotent. Programs and
 * tests that drive the clock or the I/O page without powering on call it. */
void console_install(void);

/* Installs the table and powers every device on: the one call of the
 * program's and the runner's bring-up. */
void console_power_on(const MachineSetup* setup);

#ifdef __cplusplus
}
#endif

#endif
