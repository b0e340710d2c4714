/* Memory cards: the raw frame protocol on SIO0 and the B/A functions built
 * on it. Transfers complete inside the call; the completion is reported as
 * the card events games wait for (F0000011 low level, F4000001 high level). */
#include "kernel.h"

static u8 cards_started, last_port, card_state[2];

#define CARD_READY 0x01
#define CARD_NONE 0x11

static int slot_of(int port) { return (port & 0x10) ? 1 : 0; }

/* Sends the bytes of `out` (n of them) and keeps the answers in `in`. */
static int card_transfer(int port, const u8 *out, u8 *in, int n)
{
    sio_card_busy = 1;
    sio_select(port);
    int ok = 1;
    for (int i = 0; i < n && ok; i++) ok = sio_exchange(out[i], &in[i], i + 1 == n);
    sio_deselect();
    sio_card_busy = 0;
    return ok;
}

/* Reads frame `sector` (0..0x3FF): 0 on success, else -1. */
int card_read_frame(int port, int sector, u8 *dst)
{
    u8 out[140], in[140];
    if (sector < 0 || sector > 0x3FF) return -1;
    memset(out, 0, sizeof out);
    out[0] = 0x81;
    out[1] = 'R';
    out[4] = (u8)(sector >> 8);
    out[5] = (u8)sector;
    if (!card_transfer(port, out, in, sizeof out)) return -1;
    if (in[2] != 0x5A || in[3] != 0x5D || in[6] != 0x5C || in[7] != 0x5D) return -1;
    u8 sum = in[8] ^ in[9];
    for (int i = 0; i < 128; i++) sum ^= in[10 + i];
    if (sum != in[138] || in[139] != 'G') return -1;
    memcpy(dst, &in[10], 128);
    return 0;
}

int card_write_frame(int port, int sector, const u8 *src)
{
    u8 out[138], in[138];
    if (sector < 0 || sector > 0x3FF) return -1;
    memset(out, 0, sizeof out);
    out[0] = 0x81;
    out[1] = 'W';
    out[4] = (u8)(sector >> 8);
    out[5] = (u8)sector;
    u8 sum = out[4] ^ out[5];
    for (int i = 0; i < 128; i++) sum ^= out[6 + i] = src[i];
    out[134] = sum;
    if (!card_transfer(port, out, in, sizeof out)) return -1;
    return in[2] == 0x5A && in[3] == 0x5D && in[137] == 'G' ? 0 : -1;
}

static int finish(int port, int result)
{
    last_port = (u8)port;
    card_state[slot_of(port)] = result == 0 ? CARD_READY : CARD_NONE;
    DeliverEvent(CLASS_CARD_LOW, result == 0 ? SPEC_END_IO : SPEC_TIMEOUT);
    return 1;
}

/* B(4Fh) _card_read(port, sector, dst) */
int _card_read(int port, int sector, u8 *dst)
{
    if (!cards_started) return 0;
    return finish(port, card_read_frame(port, sector, dst));
}

/* B(4Eh) _card_write(port, sector, src) */
int _card_write(int port, int sector, const u8 *src)
{
    if (!cards_started) return 0;
    return finish(port, card_write_frame(port, sector, src));
}

/* A(ABh), B(4Dh) _card_info(port): whether a card answers. */
int _card_info(int port)
{
    u8 frame[128];
    return finish(port, card_read_frame(port, 0, frame));
}

/* A(ACh) _card_load(port): the directory is read when files are opened;
 * report the high-level completion. */
int _card_load(int port)
{
    u8 frame[128];
    int r = card_read_frame(port, 0, frame);
    last_port = (u8)port;
    DeliverEvent(CLASS_CARD_HIGH, r == 0 ? SPEC_END_IO : SPEC_TIMEOUT);
    return 1;
}

int _card_auto(int flag)
{
    (void)flag;
    return 1;
}

/* B(4Ah) InitCARD(pad_enable) */
int InitCARD(int pad_enable)
{
    (void)pad_enable;
    cards_started = 0;
    card_state[0] = card_state[1] = CARD_READY;
    return 1;
}

int StartCARD(void)
{
    cards_started = 1;
    return 1;
}

int StopCARD(void)
{
    cards_started = 0;
    return 1;
}

int _card_status(int slot) { return card_state[slot ? 1 : 0]; }
int _card_wait(int slot) { return card_state[slot ? 1 : 0]; }
int _card_chan(void) { return last_port; }
int _new_card(void) { return 1; }

/* A(55h) _bu_init */
int _bu_init(void)
{
    cards_started = 1;
    return 1;
}
