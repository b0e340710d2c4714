/* Calls into the BIOS through its A0/B0/C0 tables and the two critical-
 * section system calls. Every entry follows the standard numbering, so the
 * game runs on any kernel that keeps it. */
#ifndef GUEST_SAMPLE_BIOS_H
#define GUEST_SAMPLE_BIOS_H

#include "guest.h"

/* A functions */
int bios_open(const char *name, int mode);           /* A(00h) */
int bios_read(int fd, void *dst, int len);           /* A(02h) */
int bios_write(int fd, const void *src, int len);    /* A(03h) */
int bios_close(int fd);                              /* A(04h) */
int bios_printf(const char *fmt, ...);               /* A(3Fh) */
void bios_flush_cache(void);                         /* A(44h) */
void bios_bu_init(void);                             /* A(55h) */

/* B functions */
int bios_enable_timer_irq(int timer);                /* B(04h) */
int bios_open_event(u32 cls, u32 spec, u32 mode, void *func); /* B(08h) */
int bios_test_event(int ev);                         /* B(0Bh) */
int bios_enable_event(int ev);                       /* B(0Ch) */
void bios_init_pad2(void *buf1, int size1, void *buf2, int size2); /* B(12h) */
void bios_start_pad2(void);                          /* B(13h) */
void *bios_firstfile(const char *pattern, void *direntry); /* B(42h) */
void bios_init_card2(int pad_enable);                /* B(4Ah) */
void bios_start_card2(void);                         /* B(4Bh) */

/* C functions: an element {next, handler, verifier, 0} of the interrupt
 * chain of a priority (0 first). */
void bios_enq_int_rp(int priority, void *element);   /* C(02h) */
void bios_deq_int_rp(int priority, void *element);   /* C(03h) */

/* System calls */
int bios_enter_critical(void);                       /* syscall 1 */
void bios_exit_critical(void);                       /* syscall 2 */

/* Open modes of the file functions. */
#define BIOS_O_RDONLY 0x0001
#define BIOS_O_WRONLY 0x0002
#define BIOS_O_CREAT 0x0200
#define BIOS_O_BLOCKS(n) ((n) << 16)

/* Event classes, specs and modes used here. */
#define BIOS_EV_RCNT_VBLANK 0xF2000003u
#define BIOS_EV_SPEC_INTERRUPTED 0x0002u
#define BIOS_EV_MODE_READY 0x2000u
#define BIOS_RCNT_VBLANK 3

/* The 40-byte directory entry filled by firstfile. */
typedef struct BiosDirEntry {
    char name[20];
    u32 attr;
    u32 size;
    u32 next;
    u32 first_sector;
    u32 reserved;
} BiosDirEntry;

#endif
