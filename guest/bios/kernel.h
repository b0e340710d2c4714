/* The open BIOS kernel: low-memory layout, control blocks, hardware
 * registers and the functions the kernel's parts offer each other. */
#ifndef GUEST_BIOS_KERNEL_H
#define GUEST_BIOS_KERNEL_H

#include "guest.h"

/* Gives the kernel's parts one shared view of low memory, the hardware registers, the control
   blocks and each other's functions. An exception is described by the registers in the current
   thread's block; exception_dispatch reads them there and walks four priority chains of verifier
   and handler pairs. Handlers turn what happened into events through DeliverEvent, and system
   calls take arguments from and put results into the saved registers. Struct layouts are fixed in
   bytes, since assembly helpers and running programs work on the same memory. */
#define NULL ((void *)0)

/* Low memory (KSEG0). */
#define LOW_WORD(off) (*(volatile u32 *)(0x80000000u + (off)))
#define LOW_RAM_SIZE_MB 0x60
/* Entries are 8 bytes, so LOW_WORD(0x108) is the pointer of the second one; the system-call
   handler finds the pcb through it. */
#define LOW_TABLE_OF_TABLES 0x100
#define LOW_BOOT_ARGUMENT 0x180
#define LOW_A_TABLE 0x200
/* With four-byte pointers, 0xC0 entries take 0x300 bytes, so the A table fills 0x200..0x4FF. */
#define A_TABLE_ENTRIES 0xC0
#define B_TABLE_ENTRIES 0x60
#define C_TABLE_ENTRIES 0x20

/* Kernel heap for the control blocks. */
#define KERNEL_HEAP_START 0x8000E000u
/* The area is 0x2000 bytes. The defaults need 4 * 192 = 768 bytes for threads and 16 * 28 = 448
   for events; larger counts must still fit, or alloc_kernel_memory returns NULL. */
#define KERNEL_HEAP_END 0x80010000u

/* Defaults when SYSTEM.CNF says nothing. */
#define DEFAULT_TCB_COUNT 4
#define DEFAULT_EVENT_COUNT 16
#define DEFAULT_STACK 0x801FFF00u

/* Hardware registers. */
#define HW(addr) (*(volatile u32 *)(addr))
/* Access width matters: JOY_MODE and JOY_CTRL are neighbouring halfwords, so a 32-bit store to the
   first would also write the second. */
#define HW16(addr) (*(volatile u16 *)(addr))
#define HW8(addr) (*(volatile u8 *)(addr))
/* Writing 0 to a bit acknowledges that interrupt and writing 1 leaves it alone. Handlers therefore
   store ~bit, which cannot lose another line that becomes pending meanwhile. */
#define I_STAT HW(0x1F801070u)
#define I_MASK HW(0x1F801074u)
#define RAM_SIZE_REG HW(0x1F801060u)
/* Valid for t 0..2, 0x10 bytes apart: TIMER_TARGET(1) is 0x1F801118. Number 3 means VBlank in the
   root-counter functions and has no registers here. */
#define TIMER_COUNT(t) HW(0x1F801100u + (t) * 0x10)
#define TIMER_MODE(t) HW(0x1F801104u + (t) * 0x10)
#define TIMER_TARGET(t) HW(0x1F801108u + (t) * 0x10)
#define JOY_DATA HW8(0x1F801040u)
#define JOY_STAT HW(0x1F801044u)
#define JOY_MODE HW16(0x1F801048u)
#define JOY_CTRL HW16(0x1F80104Au)
#define JOY_BAUD HW16(0x1F80104Eu)

#define IRQ_VBLANK 0
/* Timers 0..2 use the consecutive bits 4..6 of I_STAT and I_MASK, which is why rcnt_irq_bit can
   add the timer number. */
#define IRQ_TIMER0 4
#define IRQ_SIO0 7

/* Table of tables entry: pointer and size in bytes. */
struct table_entry {
    void *ptr;
    u32 size;
};

/* Interrupt chain element, owned by whoever enqueues it. */
struct irq_element {
    /* Written by SysEnqIntRP. The element must stay in memory while chained, and enqueuing the
       current head again would link it to itself, so the walk would never end. */
    struct irq_element *next;
    void (*handler)(int);
    /* A nonzero result is passed to handler as its argument; an element without a verifier is
       skipped. */
    int (*verifier)(void);
    u32 unused;
};

/* Head of one priority's chain. Priority 0 is walked first, and within a chain the element
   enqueued last comes first. */
struct excb {
    struct irq_element *head;
    u32 unused;
};

/* Thread control block, 192 bytes. */
struct tcb {
    u32 status;
    u32 mode;
    /* Indexed by MIPS register number: system calls read a0 and a1 from reg[4] and reg[5] and
       return v0 in reg[2]. */
    u32 reg[32];          /* r0..r31 at +0x08 */
    /* The system-call handler adds 4, otherwise the return would run the same syscall instruction
       again. */
    u32 epc;              /* +0x88 */
    u32 hi, lo;           /* +0x8C, +0x90 */
    u32 sr;               /* +0x94 */
    /* The exception code sits in bits 2..6, hence the mask 0x7C: 0 is an interrupt, 0x20 (code 8)
       a system call. */
    u32 cause;            /* +0x98 */
    u32 unused[9];
};

/* System call 3 switches threads by replacing current before it leaves the exception. */
struct pcb {
    struct tcb *current;
};

/* Event control block, 28 bytes. */
struct evcb {
    u32 class_;
    u32 status;
    u32 spec;
    u32 mode;
    void (*handler)(void);
    u32 unused[2];
};

/* File control block, 0x2C bytes. */
struct fcb {
    u32 mode;       /* 0 = free */
    u32 port;
    u32 addr;
    u32 length;
    /* Byte position. Memory-card transfers accept it only as a multiple of 128 and advance it one
       frame at a time. */
    u32 pos;
    u32 flags;
    u32 error;
    u32 dcb;
    u32 size;
    u32 first_block;
    u32 index;
};

/* setjmp buffer and exception exit buffer. */
struct jmp_buf_ {
    /* kernel_setjmp and kernel_longjmp are assembly, so the order of these 12 words must match
       what they load and store. */
    u32 ra, sp, fp, s[8], gp;
};

#define TCB_FREE 0x1000
#define TCB_USED 0x4000
#define EV_FREE 0
#define EV_DISABLED 0x1000
#define EV_ENABLED 0x2000
#define EV_READY 0x4000
/* Shares its value with EV_DISABLED, as EV_MODE_READY does with EV_ENABLED, so status and mode
   constants must not be mixed up. */
#define EV_MODE_CALL 0x1000
#define EV_MODE_READY 0x2000

#define CLASS_IRQ(n) (0xF0000000u + (n))
#define CLASS_EXCEPTION 0xF0000010u
#define CLASS_CARD_LOW 0xF0000011u
#define CLASS_RCNT(n) (0xF2000000u + (n))
#define CLASS_CARD_HIGH 0xF4000001u
#define SPEC_COUNTER_ZERO 0x0001
#define SPEC_INTERRUPTED 0x0002
#define SPEC_END_IO 0x0004
#define SPEC_TIMEOUT 0x0100
#define SPEC_NEW_DEVICE 0x2000
#define SPEC_GENERAL_IRQ 0x1000
#define SPEC_SYSCALL 0x4000
#define SPEC_ERROR 0x8000

/* Error numbers for B(54h). */
#define ENOENT 2
#define ENXIO 6
#define EBADF 9
/* These numbers are the console's own; EIO, for one, is 16 and not the 5 common on Unix. */
#define EIO 16
#define EEXIST 17
#define EXDEV 18
#define ENODEV 19
#define EINVAL 22
#define EMFILE 24
#define ENOSPC 28

/* Tables and control blocks (tables.c, kernel RAM). */
extern void *b_table[B_TABLE_ENTRIES];
extern void *c_table[C_TABLE_ENTRIES];
extern struct fcb file_table[16];
struct tcb *current_tcb(void);
struct tcb *tcb_table(u32 *count);
struct evcb *evcb_table(u32 *count);
struct excb *excb_table(void);

/* Assembly helpers (vectors.S, exception.S). */
void ReturnFromException(void) __attribute__((noreturn));
int ChangeTh(u32 handle);
int EnterCriticalSection(void);
void ExitCriticalSection(void);
int kernel_setjmp(struct jmp_buf_ *buf);
void kernel_longjmp(struct jmp_buf_ *buf, int value) __attribute__((noreturn));
int Exec(u32 *header, int a0, int a1);
void FlushCache(void);
void event_call_handler(void (*fn)(void));
void tty_raw_putchar(int c); /* calls the B(3Dh) vector */
extern struct jmp_buf_ *exception_exit;
extern struct jmp_buf_ default_exception_exit;
extern u8 exception_stack_top[];

/* Kernel heap (kheap.c). */
void SysInitMemory(void *addr, u32 size);
void *alloc_kernel_memory(u32 size);
/* Releases nothing and returns 0, because the kernel heap only moves forward until SysInitMemory
   resets it. */
int free_kernel_memory(void *ptr);

/* Events (events.c). */
void events_init(u32 count);
int DeliverEvent(u32 class_, u32 spec);
u32 OpenEvent(u32 class_, u32 spec, u32 mode, void (*handler)(void));
int CloseEvent(u32 ev);
int WaitEvent(u32 ev);
int TestEvent(u32 ev);
int EnableEvent(u32 ev);
int DisableEvent(u32 ev);
void UnDeliverEvent(u32 class_, u32 spec);
int get_free_EvCB_slot(void);

/* Threads (threads.c). */
void threads_init(u32 count);
u32 OpenTh(u32 pc, u32 sp, u32 gp);
int CloseTh(u32 handle);
int get_free_TCB_slot(void);

/* Interrupts and exceptions (interrupts.c). */
void interrupts_init(void);
void exception_dispatch(void);
void SysEnqIntRP(int priority, struct irq_element *e);
void SysDeqIntRP(int priority, struct irq_element *e);
void EnqueueTimerAndVblankIrqs(int priority);
void EnqueueSyscallHandler(int priority);
void InitDefInt(int priority);
/* Returns the previous setting, with t 3 for VBlank. While the flag is on, the counter's handler
   leaves the exception itself, so later chain elements do not run for it. */
int ChangeClearRCnt(int t, int flag);
int SetIrqAutoAck(int irq, int flag);
struct jmp_buf_ *SetDefaultExitFromException(void);
void SetCustomExitFromException(struct jmp_buf_ *buf);
void SystemErrorUnresolvedException(void) __attribute__((noreturn));
void SystemError(int type, int code) __attribute__((noreturn));
void init_timer(int t, u32 reload, u32 flags);
u32 get_timer(int t);
int enable_timer_irq(int t);
int disable_timer_irq(int t);
int restart_timer(int t);

/* TTY and printf (tty.c). */
int putchar(int c);
int puts(const char *s);
int printf(const char *fmt, ...);
int getchar(void);
char *gets(char *buf);
int kernel_unsupported(u32 vector, u32 number);

/* Heap (heap.c). */
void InitHeap(void *addr, u32 size);
void *malloc(u32 size);
void free(void *ptr);
void *calloc(u32 n, u32 size);
void *realloc(void *ptr, u32 size);

/* Strings and memory (string.c). */
void *memcpy(void *dst, const void *src, u32 n);
void *memset(void *dst, int c, u32 n);
void *memmove(void *dst, const void *src, u32 n);
int memcmp(const void *a, const void *b, u32 n);
u32 strlen(const char *s);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, u32 n);
char *strcpy(char *dst, const char *src);
char *strncpy(char *dst, const char *src, u32 n);
char *strchr(const char *s, int c);
int toupper(int c);
int tolower(int c);

/* Pads (pads.c). */
int InitPAD(u8 *buf1, u32 size1, u8 *buf2, u32 size2);
int StartPAD(void);
void StopPAD(void);
int ChangeClearPAD(int flag);
int PAD_init2(u32 type, u32 *dest);
u32 PAD_dr(void);
void pads_on_vblank(void);
int sio_select(u32 port);
int sio_exchange(u8 out, u8 *in, int last);
void sio_deselect(void);
extern u8 sio_card_busy; /* a card transfer holds SIO0 */

/* Memory cards (cards.c). */
int InitCARD(int pad_enable);
int StartCARD(void);
int StopCARD(void);
int _card_info(int port);
int _card_read(int port, int sector, u8 *dst);
int _card_write(int port, int sector, const u8 *src);
/* Both frame functions return 0 on success. The sector counts 128-byte frames from the start of
   the card, and the buffer must hold one whole frame. */
int card_read_frame(int port, int sector, u8 *dst);
int card_write_frame(int port, int sector, const u8 *src);
int _card_status(int slot);
int _card_wait(int slot);
int _card_chan(void);
int _new_card(void);
int _card_load(int port);
int _card_auto(int flag);
int _bu_init(void);

/* Files (files.c, memcard_fs.c). */
void files_init(void);
int open(const char *name, u32 mode);
int lseek(int fd, int offset, int whence);
int read(int fd, void *dst, int length);
int write(int fd, const void *src, int length);
int close(int fd);
int ioctl(int fd, int cmd, int arg);
int isatty(int fd);
int getc(int fd);
int putc(int c, int fd);
int _get_errno(void);
int _get_error(int fd);
struct direntry;
struct direntry *firstfile(const char *pattern, struct direntry *entry);
struct direntry *nextfile(struct direntry *entry);
int erase(const char *name);
int rename(const char *old_name, const char *new_name);
int undelete(const char *name);
int format(const char *device);
int testdevice(const char *name);
void set_errno(int err);

/* Exec and boot (exec.c). */
int Load(const char *name, u32 *header);
int LoadTest(const char *name, u32 *header);
int LoadExec(const char *name, u32 stack_base, u32 stack_offset);
int SetMem(int megabytes);
void *GetB0Table(void);
void *GetC0Table(void);
int SetConf(u32 events, u32 tcbs, u32 stack);
void GetConf(u32 *events, u32 *tcbs, u32 *stack);
void kernel_boot(const u8 *rom_exe) __attribute__((noreturn));
int boot_executable(const char *path, u32 stack);
/* Boot from SYSTEM.CNF on the disc (boot_disc.c); 0 when there is no disc
 * or its executable cannot be loaded. */
int boot_from_disc(void);
void _exit(int code) __attribute__((noreturn));

#endif
