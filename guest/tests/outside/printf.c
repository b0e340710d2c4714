/* A program written the way outside test programs are: it reports through
 * the BIOS printf A(3Fh), draws one picture through the GPU ports and ends
 * through exit A(06h); the runner has no translation of it unless one is
 * made for it. */
#include "guest.h"

#define GP0 GUEST_REG32(0x1F801810u)
#define GP1 GUEST_REG32(0x1F801814u)


/* A(3Fh) printf through the usual call stub: li t2, 0xA0 / jr t2 / li t1, 3Fh. */
__asm__(".text\n"
        ".set push\n"
        ".set noreorder\n"
        ".globl bios_printf\n"
        "bios_printf:\n"
        "  li $t2, 0xA0\n"
        "  jr $t2\n"
        "  li $t1, 0x3F\n"
        ".set pop\n");
int bios_printf(const char *fmt, ...);

static void bios_exit(int code) {
    register u32 a0 __asm__("$4") = (u32)code;
    register u32 t1 __asm__("$9") = 0x06;
    __asm__ volatile("li $t0, 0xA0\n\tjalr $t0\n\tnop" : "+r"(a0), "+r"(t1) : : "$2", "$8", "$31", "memory");
    for (;;) {
    }
}

static void fill(u32 colour, u32 x, u32 y, u32 w, u32 h) {
    GP0 = 0x02000000u | colour;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

int main(void) {
    int written = 0;
    bios_printf("outside: hello from printf\n");
    bios_printf("d=%d i=%i u=%u neg=%d\n", 42, -7, 4000000000u, -2147483647 - 1);
    bios_printf("x=%x X=%X o=%o #x=%#x #o=%#o p=%p\n", 0xbeefu, 0xbeefu, 8u, 255u, 8u, (void *)0x80010000u);
    bios_printf("[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%*d]\n", 12, 12, 12, 12, 12, 7, 4, 9);
    bios_printf("[%s] [%.2s] [%6s] [%-6s] [%c%c] [%%] [%hd] [%lx]\n", "text", "text", "ab", "ab",
                'o', 'k', 0x12345, 0xCAFEu);
    bios_printf("eight %d %d %d %d %d %d %d %d%n\n", 1, 2, 3, 4, 5, 6, 7, 8, &written);
    bios_printf("count %d, null [%s]\n", written, (const char *)0);

    GP1 = 0x00000000u;
    GP1 = 0x08000001u;
    GP1 = 0x05000000u;
    GP1 = 0x06000000u | (0xC60u << 12) | 0x260u;
    GP1 = 0x07000000u | (256u << 10) | 16u;
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP1 = 0x03000000u;
    fill(0x402000u, 0, 0, 320, 240);
    for (u32 i = 0; i < 8; i++) fill(0x0000FFu + (i << 13), 16 + i * 36, 40 + i * 16, 32, 32);
    bios_exit(0);
    return 0;
}
