/* The GTE on known vectors: RTPS, RTPT, NCLIP and AVSZ3 with an identity
 * rotation, the scene 1000 units ahead and the projection plane at the same
 * distance, so every projected point is the vector itself plus the screen
 * offset. */
#include "check.h"

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((u32)(v)))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"((u32)(v)))
#define MFC2(reg) ({ u32 r_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(r_)); r_; })
#define CFC2(reg) ({ u32 r_; __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(r_)); r_; })
#define GTE_CMD(word) __asm__ volatile("nop\n\t.word " #word "\n\tnop\n\tnop" : : : "memory")

#define XY(x, y) (((u32)(u16)(s16)(y) << 16) | (u16)(s16)(x))

static void setup(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0, 0x00001000); /* RT11 = 1.0, RT12 = 0 */
    CTC2(1, 0x00000000);
    CTC2(2, 0x00001000); /* RT22 = 1.0 */
    CTC2(3, 0x00000000);
    CTC2(4, 0x00001000); /* RT33 = 1.0 */
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, 1000);       /* TRZ */
    CTC2(24, 160 << 16); /* OFX */
    CTC2(25, 120 << 16); /* OFY */
    CTC2(26, 1000);      /* H */
    CTC2(29, 0x555);     /* ZSF3 = 1/3 */
}

static void rtps(void) {
    MTC2(0, XY(100, 50));
    MTC2(1, 0);
    GTE_CMD(0x4A180001);
    check_eq("RTPS MAC1", MFC2(25), 100);
    check_eq("RTPS MAC3", MFC2(27), 1000);
    check_eq("RTPS IR2", MFC2(10), 50);
    check_eq("RTPS SZ3", MFC2(19), 1000);
    check_eq("RTPS SXY2", MFC2(14), XY(260, 170));
    check_eq("RTPS FLAG", CFC2(31), 0);
}

static void rtpt_nclip_avsz(void) {
    MTC2(0, XY(0, 0));
    MTC2(1, 0);
    MTC2(2, XY(100, 0));
    MTC2(3, 0);
    MTC2(4, XY(0, 100));
    MTC2(5, 0);
    GTE_CMD(0x4A280030);
    check_eq("RTPT SXY0", MFC2(12), XY(160, 120));
    check_eq("RTPT SXY1", MFC2(13), XY(260, 120));
    check_eq("RTPT SXY2", MFC2(14), XY(160, 220));
    check_eq("RTPT SZ1", MFC2(17), 1000);
    GTE_CMD(0x4B400006);
    check_eq("NCLIP MAC0", MFC2(24), 10000);
    MTC2(2, XY(160, 220));
    MTC2(4, XY(260, 120));
    /* Reverse winding: push the points in the other order. */
    MTC2(12, XY(160, 120));
    MTC2(13, XY(160, 220));
    MTC2(14, XY(260, 120));
    GTE_CMD(0x4B400006);
    check_eq("NCLIP MAC0 reversed", MFC2(24), (u32)-10000);
    MTC2(17, 1000);
    MTC2(18, 2000);
    MTC2(19, 3000);
    GTE_CMD(0x4B58002D);
    check_eq("AVSZ3 MAC0", MFC2(24), 0x555u * 6000u);
    check_eq("AVSZ3 OTZ", MFC2(7), (0x555u * 6000u) >> 12);
}

int main(void) {
    setup();
    rtps();
    rtpt_nclip_avsz();
    return check_done();
}
