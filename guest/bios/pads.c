/* Pads: InitPAD/StartPAD/StopPAD and the read of both ports on every
 * VBlank through SIO0, plus the byte exchange the memory cards share. */
#include "kernel.h"

/* Polls before giving up: a byte takes about 1,100 cycles to shift, a
 * device acknowledges within a few hundred; an absent device must not hold
 * the VBlank handler for long. */
#define SIO_RX_POLLS 1000
#define SIO_ACK_POLLS 200

static u8 *pad_buf[2];
static u32 pad_size[2];
static u8 pads_started, pad_autoack;
u8 sio_card_busy;

/* Selects port 0x00 (slot 1) or 0x10 (slot 2) with the transmitter on. */
int sio_select(u32 port)
{
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = (u16)(0x1003 | (port & 0x10 ? 0x2000 : 0));
    return 1;
}

void sio_deselect(void) { JOY_CTRL = 0; }

/* Sends a byte and receives the answer. Unless it is the last byte of the
 * command the device must acknowledge; 0 = no answer or no acknowledge. */
int sio_exchange(u8 out, u8 *in, int last)
{
    JOY_DATA = out;
    int n = SIO_RX_POLLS;
    while (!(JOY_STAT & 2))
        if (--n == 0) return 0;
    *in = JOY_DATA;
    if (last) return 1;
    for (n = SIO_ACK_POLLS; !(JOY_STAT & 0x200);)
        if (--n == 0) return 0;
    JOY_CTRL |= 0x10; /* acknowledge the SIO interrupt */
    I_STAT = ~(1u << IRQ_SIO0);
    return 1;
}

/* B(12h) InitPAD(buf1, size1, buf2, size2) */
int InitPAD(u8 *buf1, u32 size1, u8 *buf2, u32 size2)
{
    pad_buf[0] = buf1;
    pad_buf[1] = buf2;
    pad_size[0] = size1 > 0x22 ? 0x22 : size1;
    pad_size[1] = size2 > 0x22 ? 0x22 : size2;
    for (int p = 0; p < 2; p++)
        if (pad_buf[p]) memset(pad_buf[p], 0, pad_size[p]);
    return 2;
}

/* B(13h): reading starts with the next VBlank, whose interrupt it enables. */
int StartPAD(void)
{
    pads_started = 1;
    I_MASK |= 1u << IRQ_VBLANK;
    return 1;
}

void StopPAD(void) { pads_started = 0; }

int ChangeClearPAD(int flag)
{
    int old = pad_autoack;
    pad_autoack = flag != 0;
    return old;
}

/* Reads one pad: 01 42 00 then its data words. Byte 0 of the buffer is
 * 00 on success and FF when no pad answered properly. */
static void read_pad(int p)
{
    u8 *buf = pad_buf[p], reply[0x22], in = 0xFF;
    u32 size = pad_size[p], n = 0;
    if (!buf || size < 2) return;
    sio_select(p ? 0x10 : 0x00);
    int ok = sio_exchange(0x01, &in, 0) && sio_exchange(0x42, &in, 0);
    u8 id = in;
    ok = ok && sio_exchange(0x00, &in, 0) && in == 0x5A;
    u32 words = (id & 0x0F) ? (id & 0x0F) : 16;
    if (ok) {
        for (u32 i = 0; i < 2 * words && i + 2 < sizeof reply; i++) {
            if (!sio_exchange(0x00, &in, i + 1 == 2 * words)) {
                ok = 0;
                break;
            }
            reply[n++] = in;
        }
    }
    sio_deselect();
    buf[0] = ok ? 0x00 : 0xFF;
    buf[1] = id;
    for (u32 i = 0; i < n && i + 2 < size; i++) buf[i + 2] = reply[i];
}

/* A card transfer the VBlank interrupted owns the port: the pads keep their
 * last data for this frame rather than cut into its exchange. */
void pads_on_vblank(void)
{
    if (!pads_started || sio_card_busy) return;
    read_pad(0);
    read_pad(1);
}

/* The old pad interface: PAD_init2 reads both pads on VBlank into the
 * kernel's own buffers, PAD_dr gives their buttons. */
static u8 old_pad_buf[2][0x22];
static u32 *old_pad_dest;

/* B(15h) PAD_init2(type, dest, 0, 0): type 20000000h or 20000001h. */
int PAD_init2(u32 type, u32 *dest)
{
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    old_pad_dest = dest;
    InitPAD(old_pad_buf[0], 0x22, old_pad_buf[1], 0x22);
    /* No pad has been read yet. */
    old_pad_buf[0][0] = old_pad_buf[1][0] = 0xFF;
    StartPAD();
    return 1;
}

static u32 old_pad_word(const u8 *buf)
{
    if (buf[0] != 0x00 || (buf[1] != 0x41 && buf[1] != 0x23)) return 0xFFFF;
    return (u32)buf[2] << 8 | buf[3];
}

/* B(16h) PAD_dr(): pad 1 in bits 0-15 and pad 2 in bits 16-31, each with
 * its first button byte in the upper half (0 = pressed); FFFFh for a port
 * without a digital pad or NeGcon. Also stored at PAD_init2's dest. */
u32 PAD_dr(void)
{
    u32 v = old_pad_word(old_pad_buf[0]) | old_pad_word(old_pad_buf[1]) << 16;
    if (old_pad_dest) *old_pad_dest = v;
    return v;
}
