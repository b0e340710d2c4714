/* Loading and starting PS-X EXE programs, and the boot sequence. */
#include "kernel.h"

/* Header as Exec sees it: the EXE header from its offset 0x10. */
struct exec_header {
    u32 pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size;
    u32 saved[5];
};

static u8 exe_page[0x800];
static struct exec_header boot_header;

/* The body must lie in user RAM (above the kernel's 64 KiB). */
static int body_fits(const struct exec_header *h)
{
    u32 phys = h->t_addr & 0x1FFFFFFFu, ram = LOW_WORD(LOW_RAM_SIZE_MB) << 20;
    return phys >= 0x10000 && phys < ram && h->t_size <= ram - phys;
}

static int read_header(int fd, struct exec_header *h)
{
    if (read(fd, exe_page, sizeof exe_page) != (int)sizeof exe_page) return 0;
    if (memcmp(exe_page, "PS-X EXE", 8)) return 0;
    memcpy(h, exe_page + 0x10, sizeof *h);
    return 1;
}

/* A(41h) LoadTest(name, header): the header only. */
int LoadTest(const char *name, u32 *header)
{
    int fd = open(name, 1);
    if (fd < 0) return 0;
    int ok = read_header(fd, (struct exec_header *)header);
    close(fd);
    return ok ? (int)((struct exec_header *)header)->pc0 : 0;
}

/* A(42h) Load(name, header): header and body, then the cache is flushed. */
int Load(const char *name, u32 *header)
{
    struct exec_header *h = (struct exec_header *)header;
    int fd = open(name, 1);
    if (fd < 0) return 0;
    int ok = read_header(fd, h) && body_fits(h) &&
             read(fd, (void *)h->t_addr, (int)h->t_size) == (int)h->t_size;
    close(fd);
    if (ok) FlushCache();
    return ok;
}

/* A(51h) LoadExec(name, stack_base, stack_offset) */
int LoadExec(const char *name, u32 stack_base, u32 stack_offset)
{
    if (!Load(name, (u32 *)&boot_header)) {
        printf("openbios: cannot load %s\n", name ? name : "<NULL>");
        return 0;
    }
    boot_header.s_addr = stack_base;
    boot_header.s_size = stack_offset;
    EnterCriticalSection();
    return Exec((u32 *)&boot_header, 1, 0);
}

/* A(9Fh) SetMem(megabytes): 2 or 8. */
int SetMem(int megabytes)
{
    if (megabytes != 2 && megabytes != 8) return 0;
    RAM_SIZE_REG = megabytes == 8 ? 0x00000B88u | 0x300u : 0x00000B88u;
    LOW_WORD(LOW_RAM_SIZE_MB) = (u32)megabytes;
    return 1;
}

void *GetB0Table(void) { return b_table; }
void *GetC0Table(void) { return c_table; }

void _exit(int code)
{
    printf("openbios: exit(%d)\n", code);
    for (;;) {}
}

/* A boot hands over a blank display: the shell's picture does not stay on
 * screen for a program that never draws. */
static void blank_display(void) { HW(0x1F801814u) = 0x03000001u; }

/* Loads a boot executable from a file and starts it with the given stack;
 * 0 when it cannot be loaded. */
int boot_executable(const char *path, u32 stack)
{
    if (!Load(path, (u32 *)&boot_header)) {
        printf("openbios: cannot load %s\n", path);
        return 0;
    }
    boot_header.s_addr = stack;
    boot_header.s_size = 0;
    printf("openbios: starting %s at %08x\n", path, boot_header.pc0);
    blank_display();
    EnterCriticalSection();
    Exec((u32 *)&boot_header, 1, 0);
    return 1;
}

/* A PS-X EXE placed in the ROM image at build time: copy and start it. */
static int boot_from_rom(const u8 *exe)
{
    if (!exe || memcmp(exe, "PS-X EXE", 8)) return 0;
    memcpy(&boot_header, exe + 0x10, sizeof boot_header);
    if (!body_fits(&boot_header) || boot_header.t_size > 0x40000 - 0x800) {
        printf("openbios: the ROM executable does not fit in RAM\n");
        return 0;
    }
    memcpy((void *)boot_header.t_addr, exe + 0x800, boot_header.t_size);
    FlushCache();
    u32 stack;
    GetConf(NULL, NULL, &stack);
    boot_header.s_addr = stack;
    boot_header.s_size = 0;
    printf("openbios: starting the ROM executable at %08x\n", boot_header.pc0);
    blank_display();
    EnterCriticalSection();
    Exec((u32 *)&boot_header, 1, 0);
    return 1;
}

/* Called by the ROM start-up after the shell: the disc first, then an
 * executable in the ROM image. A boot executable that returns is an error. */
void kernel_boot(const u8 *rom_exe)
{
    printf("openbios: kernel ready\n");
    if (boot_from_disc() || boot_from_rom(rom_exe)) {
        SystemError('B', 0x38C);
    }
    printf("openbios: no boot executable\n");
    for (;;) {}
}
