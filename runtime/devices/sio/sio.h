/* SIO0: the serial port at 0x1F801040-0x1F80104F with the pad in port 1
 * and the memory-card protocol on either port. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SIO_H
#define BRANTOVEX_RUNTIME_DEVICES_SIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest side, called by the memory bus and the device scheduler. */
void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
uint32_t sio_cycles_to_irq(uint32_t interrupt_mask);
void sio_advance(int cycles);
int sio_tick(int cycles);
void sio_tick_quantum(void);
/* Whether each I_STAT read (through sio_tick) moves the legacy countdown. */
int sio_istat_reads_count_down(void);
uint32_t sio_peek_stat(void);
/* What the status word reads now and how many cycles it stands with nothing
 * stored (0: none); and n reads of it counted as made. For idle skip. */
uint32_t sio_stat_steady(uint32_t* value);
void sio_stat_reads_made(uint64_t n);
uint32_t sio_peek_ctrl(void);
uint32_t sio_peek_rx_data(void);
/* Progress stamp: changes whenever a pad or card exchange moves on. */
uint32_t sio_get_seq(void);
/* Whether an interrupt restored from a save state still counts down by
 * port accesses (sio_tick(0) steps it): read on every I_STAT read, so in
 * line. */
extern const int32_t* const g_sio_irq_countdown_at;
static inline int sio_irq_countdown_running(void) { return *g_sio_irq_countdown_at > 0; }

/* I_MASK bit 7 set or cleared by the guest, for the card hand-off log. */
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

/* Memory-card exchange state, for the VBLANK hold and the present path. */
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);

/* Host side: only port index 0 (port 1) holds a pad. */
void sio_set_pad_state_slot(int port, int buttons);
void sio_set_pad_state(int buttons);
void sio_set_pad_sticks(int port, int lx, int ly, int rx, int ry);
void sio_set_pad_analog(int port, int analog, int lx, int ly, int rx, int ry);
void sio_request_pad_type(int port, int analog);
void sio_set_pad_connected(int port, int connected);
void sio_connect_pad(int port);
void sio_set_pad_config_capable(int port, int capable);
void sio_set_legacy_cfg(int flag);
int sio_get_legacy_cfg(void);
uint8_t sio_get_pad_rumble(int port, uint8_t* small_out, uint8_t* large_out);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t* out4);
void sio_set_multitap(int flag);
void sio_set_multitap_port(int flag);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int flag);
int sio_get_multitap_analog(void);
void sio_netplay_canonicalize_session_pads(void);

/* Save-state section 13: 545 bytes; the older 537-byte form (without the
 * motor map and the motors) is also read. A refused section
 * changes nothing. */
#define SIO_SNAPSHOT_BYTES 545u
#define SIO_SNAPSHOT_BYTES_OLDER 537u
#define SIO_SNAPSHOT_PARTS 5u
uint32_t sio_snapshot_bytes(void);
/* 1 when written; a null buffer only counts. */
int sio_snapshot_write(void* buffer);
int sio_snapshot_validate(const void* data, size_t size);
int sio_snapshot_read(const void* data, size_t size);
/* Where the registers, pads, card, pacing and whole section end. */
void sio_snapshot_section_ends(uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif
