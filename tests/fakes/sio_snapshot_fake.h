// A stand-in SIO section for save-state tests until the SIO module writes its
// own: 545 bytes of plain state (537 also read), part ends 10, 34, 471, 529,
// 545. install_fake_sio_snapshot() points the container at it.
#pragma once

#include <stdint.h>

extern uint8_t g_fake_sio_state[545];

void install_fake_sio_snapshot(void);
void remove_fake_sio_snapshot(void);
// Powers on every device a state holds (the GPU on the software backend)
// and installs the stand-in SIO section: a machine at rest to save and load.
void power_on_state_devices(void);
