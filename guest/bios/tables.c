/* The A/B/C function tables, the table of tables and the kernel's
 * initialisation of low memory. The tables' initial contents are constant;
 * kernel_init copies them into RAM, where games may replace entries. */
#include "kernel.h"

/* Builds the kernel's call interface and its low-memory state. Constant function lists are
   expanded into RAM tables, with empty slots pointed at a common fallback, and the four-word
   vector templates are copied to their fixed addresses. kernel_init runs once and in a strict
   order: clear the variables, install vectors, set default counts, fill the tables, then create
   the control blocks. SetConf later repeats just the control-block and interrupt steps with new
   counts. Other code finds the control blocks through the table of tables rather than through
   variables here. */
extern const u32 exception_vector_template[4], a_vector_template[4];
extern const u32 b_vector_template[4], c_vector_template[4];
extern void call_not_offered(void);
extern u8 __bss_start[], __bss_end[];

/* String, memory and helper functions offered only through the A table. */
int todigit(int c);
u32 strtoul(const char *s, char **end, int base);
long strtol(const char *s, char **end, int base);
int abs_(int v);
int atoi(const char *s);
char *strcat(char *dst, const char *src);
char *strncat(char *dst, const char *src, u32 n);
char *strrchr(const char *s, int c);
char *strpbrk(const char *s, const char *set);
u32 strspn(const char *s, const char *set);
u32 strcspn(const char *s, const char *set);
char *strtok(char *s, const char *set);
char *strstr(const char *s, const char *find);
void bcopy(const void *src, void *dst, u32 n);
void bzero(void *dst, u32 n);
int bcmp(const void *a, const void *b, u32 n);
void *memchr(const void *s, int c, u32 n);
int rand(void);
void srand(u32 seed);
int GetSystemInfo(int index);
void init_a0_b0_c0_vectors(void);
void AdjustA0Table(void);
int cd(const char *path);
int _96_init(void);
int _96_remove(void);
void InstallExceptionHandlers(void);
void SysInitKernelVariables(void);
/* stdlib.c */
typedef int (*compare_fn)(const void *, const void *);
void qsort(void *base, u32 n, u32 width, compare_fn cmp);
void *lsearch(const void *key, void *base, u32 n, u32 width, compare_fn cmp);
void *bsearch(const void *key, void *base, u32 n, u32 width, compare_fn cmp);
u64 atof(const char *s);
/* gpu.c */
void GPU_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src);
int gpu_send_dma(u32 x, u32 y, u32 w, u32 h, const u32 *src);
void SendGP1Command(u32 cmd);
int GPU_cw(u32 cmd);
void GPU_cwp(const u32 *src, u32 count);
int send_gpu_linked_list(const u32 *src);
void gpu_abort_dma(void);
u32 GetGPUStatus(void);
int gpu_sync(void);
/* cd_async.c */
int CdAsyncSeekL(const u8 *msf);
int CdAsyncGetStatus(u8 *dst);
int CdAsyncReadSector(u32 count, u8 *dst, u32 mode);
int CdAsyncSetMode(u32 mode);
int CdGetLbn(const char *name);
int CdReadSector(u32 count, u32 lba, void *dst);
int CdGetStatus(void);
/* font.c */
const u8 *Krom2RawAdd(u32 sjis);
int Krom2Offset(u32 sjis);

/* Functions of different types share one array, so each is cast to a plain pointer. */
#define F(fn) ((void *)(fn))

/* An index in brackets sets the slot and the entries after it take the following ones, so an added
   or dropped entry shifts the rest up to the next bracket. Slots not named, and those written as
   0, stay null until fill_table replaces them. */
static void *const a_functions[A_TABLE_ENTRIES] = {
    [0x00] = F(open), F(lseek), F(read), F(write), F(close), F(ioctl), F(_exit), F(isatty),
    [0x08] = F(getc), F(putc), F(todigit), F(atof), F(strtoul), F(strtol), F(abs_), F(abs_),
    [0x10] = F(atoi), F(atoi), 0, F(kernel_setjmp), F(kernel_longjmp), F(strcat), F(strncat),
    [0x17] = F(strcmp), F(strncmp), F(strcpy), F(strncpy), F(strlen), F(strchr), F(strrchr),
    [0x1E] = F(strchr), F(strrchr), F(strpbrk), F(strspn), F(strcspn), F(strtok), F(strstr),
    [0x25] = F(toupper), F(tolower), F(bcopy), F(bzero), F(bcmp), F(memcpy), F(memset),
    [0x2C] = F(memmove), F(memcmp), F(memchr), F(rand), F(srand), F(qsort),
    [0x33] = F(malloc), F(free), F(lsearch), F(bsearch), F(calloc), F(realloc), F(InitHeap),
    [0x3A] = F(_exit),
    [0x3B] = F(getchar), F(putchar), F(gets), F(puts), F(printf),
    [0x40] = F(SystemErrorUnresolvedException), F(LoadTest), F(Load), F(Exec), F(FlushCache),
    [0x45] = F(init_a0_b0_c0_vectors), F(GPU_dw), F(gpu_send_dma), F(SendGP1Command),
    [0x49] = F(GPU_cw), F(GPU_cwp), F(send_gpu_linked_list), F(gpu_abort_dma),
    [0x4D] = F(GetGPUStatus), F(gpu_sync),
    [0x51] = F(LoadExec), [0x54] = F(_96_init), F(_bu_init), F(_96_remove),
    [0x70] = F(_bu_init), F(_96_init), F(_96_remove),
    [0x78] = F(CdAsyncSeekL), [0x7C] = F(CdAsyncGetStatus), [0x7E] = F(CdAsyncReadSector),
    [0x81] = F(CdAsyncSetMode),
    [0x9C] = F(SetConf), F(GetConf), [0x9F] = F(SetMem),
    [0xA1] = F(SystemError), [0xA4] = F(CdGetLbn), F(CdReadSector), F(CdGetStatus),
    [0xAB] = F(_card_info), F(_card_load), F(_card_auto),
    [0xB4] = F(GetSystemInfo),
};

/* Several functions also stand in the A table, such as open at A(00h) and B(32h). AdjustA0Table
   relies on 32h-3Fh keeping the same order as their A counterparts. */
static void *const b_functions[B_TABLE_ENTRIES] = {
    [0x00] = F(alloc_kernel_memory), F(free_kernel_memory), F(init_timer), F(get_timer),
    [0x04] = F(enable_timer_irq), F(disable_timer_irq), F(restart_timer),
    [0x07] = F(DeliverEvent), F(OpenEvent), F(CloseEvent), F(WaitEvent), F(TestEvent),
    [0x0C] = F(EnableEvent), F(DisableEvent), F(OpenTh), F(CloseTh), F(ChangeTh),
    [0x12] = F(InitPAD), F(StartPAD), F(StopPAD), F(PAD_init2), F(PAD_dr),
    [0x17] = F(ReturnFromException), F(SetDefaultExitFromException),
    [0x19] = F(SetCustomExitFromException), [0x20] = F(UnDeliverEvent),
    [0x32] = F(open), F(lseek), F(read), F(write), F(close), F(ioctl), F(_exit), F(isatty),
    [0x3A] = F(getc), F(putc), F(getchar), F(putchar), F(gets), F(puts), F(cd), F(format),
    [0x42] = F(firstfile), F(nextfile), F(rename), F(erase), F(undelete),
    [0x4A] = F(InitCARD), F(StartCARD), F(StopCARD), F(_card_info), F(_card_write),
    [0x4F] = F(_card_read), F(_new_card), F(Krom2RawAdd), 0, F(Krom2Offset),
    [0x54] = F(_get_errno), F(_get_error),
    [0x56] = F(GetC0Table), F(GetB0Table), F(_card_chan), F(testdevice),
    [0x5B] = F(ChangeClearPAD), F(_card_status), F(_card_wait),
};

static void *const c_functions[C_TABLE_ENTRIES] = {
    [0x00] = F(EnqueueTimerAndVblankIrqs), F(EnqueueSyscallHandler), F(SysEnqIntRP),
    [0x03] = F(SysDeqIntRP), F(get_free_EvCB_slot), F(get_free_TCB_slot),
    [0x07] = F(InstallExceptionHandlers), F(SysInitMemory), F(SysInitKernelVariables),
    [0x0A] = F(ChangeClearRCnt), [0x0C] = F(InitDefInt), F(SetIrqAutoAck),
    [0x1C] = F(AdjustA0Table),
};

/* Unlike the A table, which has a fixed low address, these two are ordinary variables. They are
   zero after the clearing in kernel_init and must be filled before use. */
void *b_table[B_TABLE_ENTRIES];
void *c_table[C_TABLE_ENTRIES];
struct fcb file_table[16];

/* Set by kernel_init: the kernel keeps no initialised writable data. */
static u32 conf_events, conf_tcbs, conf_stack;

/* at is a low-memory byte address and n counts words: four words at 0xA0 fill 0xA0-0xAF and end
   just before the B vector. */
static void copy_words(u32 at, const u32 *src, int n)
{
    for (int i = 0; i < n; i++) LOW_WORD(at + 4 * i) = src[i];
}

static void fill_table(void **dst, void *const *src, int n)
{
    /* No slot stays null, so a call to an absent function reaches call_not_offered instead of
       jumping to address 0. */
    for (int i = 0; i < n; i++) dst[i] = src[i] ? src[i] : F(call_not_offered);
}

/* A(45h): the call vectors and the three tables. */
void init_a0_b0_c0_vectors(void)
{
    copy_words(0xA0, a_vector_template, 4);
    copy_words(0xB0, b_vector_template, 4);
    copy_words(0xC0, c_vector_template, 4);
    fill_table((void **)(0x80000000u + LOW_A_TABLE), a_functions, A_TABLE_ENTRIES);
    fill_table(b_table, b_functions, B_TABLE_ENTRIES);
    fill_table(c_table, c_functions, C_TABLE_ENTRIES);
}

/* C(1Ch): A(00h..09h) and A(3Bh..3Eh) mirror B(32h..3Bh) and B(3Ch..3Fh). */
void AdjustA0Table(void)
{
    void **a = (void **)(0x80000000u + LOW_A_TABLE);
    /* This reads the B table in RAM, not the constant list, so an entry replaced there is carried
       into A. The B table must therefore be filled first. With the initial contents both sides
       already hold the same functions and nothing changes. */
    for (int i = 0; i < 10; i++) a[i] = b_table[0x32 + i];
    for (int i = 0; i < 4; i++) a[0x3B + i] = b_table[0x3C + i];
}

/* C(07h): the exception vector. */
void InstallExceptionHandlers(void)
{
    copy_words(0x80, exception_vector_template, 4);
}

static void set_table(int slot, void *ptr, u32 size)
{
    /* An entry is a pointer and a size in bytes, eight bytes together: slot 0 is at 0x100, slot 1
       at 0x108 and slot 2, which threads_init writes itself, at 0x110. */
    struct table_entry *t = (struct table_entry *)(0x80000000u + LOW_TABLE_OF_TABLES);
    t[slot].ptr = ptr;
    t[slot].size = size;
}

/* C(09h): the control blocks in the kernel heap and the table of tables. */
void SysInitKernelVariables(void)
{
    /* The heap must be set up before the first allocation below. */
    SysInitMemory((void *)KERNEL_HEAP_START, KERNEL_HEAP_END - KERNEL_HEAP_START);
    struct excb *excb = alloc_kernel_memory(4 * sizeof(struct excb));
    struct pcb *pcb = alloc_kernel_memory(sizeof(struct pcb));
    memset(excb, 0, 4 * sizeof(struct excb));
    set_table(0, excb, 4 * sizeof(struct excb));
    /* Must precede threads_init, which fetches the PCB pointer from this slot and stores the
       current thread in it. */
    set_table(1, pcb, sizeof(struct pcb));
    threads_init(conf_tcbs);
    events_init(conf_events);
    /* SetConf comes here too: stdin and stdout stay open. */
    files_init();
    /* The size covers all 16 file blocks in bytes, so a reader divides by the block size to get
       the count. */
    set_table(8, file_table, sizeof file_table);
}

struct excb *excb_table(void) { return ((struct table_entry *)(0x80000100u))[0].ptr; }

struct tcb *current_tcb(void)
{
    /* 0x108 is the pointer word of slot 1. A null there means no PCB yet and gives NULL; the PCB's
       own current is also NULL when threads_init had no blocks. */
    struct pcb *pcb = (struct pcb *)LOW_WORD(0x108);
    return pcb ? pcb->current : NULL;
}

/* A(9Ch) SetConf: re-create the control blocks with new counts. */
int SetConf(u32 events, u32 tcbs, u32 stack)
{
    /* Counts come from SYSTEM.CNF: they must fit the kernel heap beside the
     * ExCBs and the PCB, or the blocks would overrun it. */
    const u32 room = KERNEL_HEAP_END - KERNEL_HEAP_START - 4 * sizeof(struct excb) -
                     sizeof(struct pcb);
    /* The order of the tests matters: once tcbs is known to fit, the product cannot overflow and
       the subtraction cannot wrap. If room held 10 TCBs, tcbs = 11 would be refused before it
       could turn into a huge remainder. A refused call changes nothing. */
    if (events == 0 || tcbs == 0 || tcbs > room / sizeof(struct tcb) ||
        events > (room - tcbs * sizeof(struct tcb)) / sizeof(struct evcb))
        return 0;
    conf_events = events;
    conf_tcbs = tcbs;
    conf_stack = stack;
    /* This rebuilds the thread table too: every TCB is marked free except TCB 0, which becomes the
       current one, so threads opened earlier are gone. */
    SysInitKernelVariables();
    interrupts_init();
    return 1;
}

void GetConf(u32 *events, u32 *tcbs, u32 *stack)
{
    /* A NULL pointer skips that value. */
    if (events) *events = conf_events;
    if (tcbs) *tcbs = conf_tcbs;
    if (stack) *stack = conf_stack;
}

/* A(B4h): 0 = kernel date (BCD), 2 = RAM size in KiB; others 0. */
int GetSystemInfo(int index)
{
    if (index == 0) return 0x20261217;
    /* With the 2 that kernel_init stores, this gives 2048. */
    if (index == 2) return (int)LOW_WORD(LOW_RAM_SIZE_MB) * 1024;
    return 0;
}

/* Called by the ROM start-up once the kernel is in RAM. */
void kernel_init(void)
{
    /* Has to come first: the configured counts, the B and C tables and the file table live here,
       and anything stored in them earlier would be wiped. */
    for (u8 *p = __bss_start; p < __bss_end; p++) *p = 0;
    InstallExceptionHandlers();
    /* The exception code is also placed at address 0, so a jump through a null pointer runs into
       the exception handler. */
    copy_words(0x00, exception_vector_template, 4);
    LOW_WORD(LOW_RAM_SIZE_MB) = 2;
    LOW_WORD(0x64) = 0;
    LOW_WORD(0x68) = 0xFF;
    /* Needed before SysInitKernelVariables, which passes the counts on. Left at the cleared 0,
       threads_init would create no TCB and there would be no current thread. */
    conf_events = DEFAULT_EVENT_COUNT;
    conf_tcbs = DEFAULT_TCB_COUNT;
    conf_stack = DEFAULT_STACK;
    init_a0_b0_c0_vectors();
    /* Depends on the tables filled just above. */
    AdjustA0Table();
    SysInitKernelVariables();
    interrupts_init();
}
