/* BIOS functions called by the test programs through the A/B vectors. */
#ifndef GUEST_TESTS_BIOS_CALLS_H
#define GUEST_TESTS_BIOS_CALLS_H

#include "guest.h"

/* Declares the kernel's calls as plain C functions, along with the directory record and event
   constants they share. File calls work on the descriptor that bios_open returns, and
   bios_get_errno tells why one failed. Order matters: bios_InitHeap comes before bios_malloc, and
   bios_InitCARD, bios_StartCARD and bios_bu_init come before files on "bu00:" are used. */
int bios_printf(const char *fmt, ...);
int bios_puts(const char *s);
u32 bios_strlen(const char *s);
void *bios_malloc(u32 size);
void bios_free(void *p);
void bios_InitHeap(void *addr, u32 size);
int bios_DeliverEvent(u32 class_, u32 spec);
u32 bios_OpenEvent(u32 class_, u32 spec, u32 mode, void (*handler)(void));
int bios_CloseEvent(u32 ev);
int bios_WaitEvent(u32 ev);
int bios_TestEvent(u32 ev);
int bios_EnableEvent(u32 ev);
int bios_DisableEvent(u32 ev);
u32 bios_OpenTh(void (*pc)(void), u32 sp, u32 gp);
int bios_CloseTh(u32 handle);
int bios_ChangeTh(u32 handle);
int bios_enable_timer_irq(int t);
void **bios_GetB0Table(void);
int bios_Krom2RawAdd(u32 sjis);
int bios_AddDrv(void *dcb); /* not offered by the open BIOS */
/* Returns -1 on failure. When creating a card file, the upper half of mode is its size in blocks:
   (2u << 16) | 0x200 | 2 makes a 0x4000-byte file. */
int bios_open(const char *name, u32 mode);
int bios_lseek(int fd, int offset, int whence);
/* Returns the count read, clipped at the file's end: 4096 asked for at offset 3000 of a 5000-byte
   file gives 2000. */
int bios_read(int fd, void *dst, int length);
int bios_write(int fd, const void *src, int length);
int bios_close(int fd);
int bios_bu_init(void);
int bios_format(const char *device);
int bios_testdevice(const char *name);
/* Returns 0 and keeps the old counts when the new blocks don't fit. Sizes can wrap: 0x01555556
   TCBs of 0xC0 bytes come to only 0x80 in 32 bits. */
int bios_SetConf(u32 events, u32 tcbs, u32 stack);
void bios_GetConf(u32 *events, u32 *tcbs, u32 *stack);
/* Filled in by the kernel, so field order and the 40-byte size must stay fixed. */
struct bios_direntry {
    char name[20];
    u32 attr, size, next, head;
    u8 system[4];
};
struct bios_direntry *bios_firstfile(const char *pattern, struct bios_direntry *e);
struct bios_direntry *bios_nextfile(struct bios_direntry *e);
int bios_erase(const char *name);
int bios_InitCARD(int pad_enable);
int bios_StartCARD(void);
int bios_card_read(int port, int sector, void *dst);
int bios_get_errno(void);
int bios_InitPAD(u8 *buf1, u32 size1, u8 *buf2, u32 size2);
int bios_StartPAD(void);
void bios_StopPAD(void);
u32 bios_PAD_init2(u32 type, u32 *dest, u32 zero1, u32 zero2);
u32 bios_PAD_dr(void);
u64 bios_atof(const char *s); /* the bits of a double */
typedef int (*bios_compare)(const void *, const void *);
void bios_qsort(void *base, u32 n, u32 width, bios_compare cmp);
void *bios_lsearch(const void *key, void *base, u32 n, u32 width, bios_compare cmp);
void *bios_bsearch(const void *key, void *base, u32 n, u32 width, bios_compare cmp);
void bios_GPU_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src);
int bios_gpu_send_dma(u32 x, u32 y, u32 w, u32 h, const u32 *src);
int bios_GPU_cw(u32 cmd);
int bios_send_gpu_linked_list(const u32 *list);
u32 bios_GetGPUStatus(void);
int bios_gpu_sync(void);
int bios_CdAsyncSeekL(const u8 *msf);
int bios_CdAsyncGetStatus(u8 *dst);
int bios_CdAsyncReadSector(u32 count, void *dst, u32 mode);
int bios_CdAsyncSetMode(u32 mode);
int bios_CdGetLbn(const char *name);
int bios_CdReadSector(u32 count, u32 lba, void *dst);
int bios_CdGetStatus(void);
int bios_cd(const char *path);
int bios_rename(const char *old_name, const char *new_name);
int bios_undelete(const char *name);
int bios_Krom2Offset(u32 sjis);
int EnterCriticalSection(void);
void ExitCriticalSection(void);

#define EVENT_VBLANK_CLASS 0xF2000003u
#define EVENT_SPEC_INTERRUPTED 0x0002u
#define EVENT_MODE_READY 0x2000u
/* Runs the handler given to bios_OpenEvent, whereas ready mode only marks the event for
   bios_TestEvent or bios_WaitEvent. */
#define EVENT_MODE_CALL 0x1000u

#endif
