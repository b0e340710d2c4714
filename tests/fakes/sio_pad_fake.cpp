/*
 * Keeps what the frontend sets in one global record: buttons for ports 0 and 1, the rest for port
 * 0 alone. Rumble goes the other way, from values a test sets to the caller.
 */
#include "fakes/sio_pad_fake.h"

#include "runtime/devices/sio/sio.h"

SioPadFake g_sio_pad_fake;

extern "C" {
void sio_set_pad_state_slot(int port, int buttons) {
    if (port == 0 || port == 1) g_sio_pad_fake.buttons[port] = uint16_t(buttons);
    // Counts calls for other ports too, though their buttons are dropped.
    g_sio_pad_fake.state_writes++;
}
void sio_set_pad_sticks(int port, int lx, int ly, int rx, int ry) {
    if (port != 0) return;
    const int v[4] = {lx, ly, rx, ry};
    for (int i = 0; i < 4; i++) g_sio_pad_fake.sticks[i] = uint8_t(v[i]);
}
void sio_set_pad_analog(int port, int analog, int lx, int ly, int rx, int ry) {
    if (port != 0) return;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
    g_sio_pad_fake.analog = analog != 0;
}
void sio_request_pad_type(int port, int analog) {
    // The field starts at -1, so a test can tell no request from a request for 0.
    if (port == 0) g_sio_pad_fake.requested_type = analog != 0;
}
void sio_set_pad_connected(int port, int connected) {
    if (port == 0) g_sio_pad_fake.connected = connected != 0;
}
void sio_set_pad_config_capable(int port, int capable) {
    if (port == 0) g_sio_pad_fake.config_capable = capable != 0;
}
uint8_t sio_get_pad_rumble(int, uint8_t* small_out, uint8_t* large_out) {
    // Either pointer may be null; the small value is also the return value.
    if (small_out) *small_out = g_sio_pad_fake.rumble_small;
    if (large_out) *large_out = g_sio_pad_fake.rumble_large;
    return g_sio_pad_fake.rumble_small;
}
int sio_pad_on_multitap(int) { return 0; }
int sio_get_multitap_analog(void) { return 0; }
int sio_get_multitap(void) { return 0; }
// Masking keeps the index inside the two entries, so port 2 reads port 0's.
uint16_t sio_get_pad_buttons_slot(int port) { return g_sio_pad_fake.buttons[port & 1]; }
}
