// A machine at rest to save and load in the state tests, benches and fuzz
// target, and byte access to the SIO's own section for tests that change
// the SIO state.
#pragma once

#include <stdint.h>

// Powers on every device a state holds (the GPU on the software backend).
void power_on_state_devices(void);

// One byte of the SIO section as the SIO writes it now.
uint8_t sio_state_byte(uint32_t offset);
// Writes the SIO section with one byte changed and reads it back; 0 when
// the SIO refuses the changed section.
int set_sio_state_byte(uint32_t offset, uint8_t value);
