#include "platform/crash_signals.h"

#include <csignal>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

psx_signal_fn s_soft;
psx_signal_fn s_abort;
psx_fault_fn s_fault;

// The main thread's alternate stack: large enough for the report writer's
// own frames after a stack overflow.
constexpr size_t kAltStackBytes = 256 * 1024;
alignas(16) unsigned char s_main_altstack[kAltStackBytes];
bool s_main_altstack_set;

volatile uintptr_t s_interrupted_sp;

uintptr_t context_sp(const void* uc_raw) {
#if defined(__x86_64__)
    return uc_raw ? uintptr_t(static_cast<const ucontext_t*>(uc_raw)->uc_mcontext.gregs[REG_RSP])
                  : 0;
#elif defined(__aarch64__)
    return uc_raw ? uintptr_t(static_cast<const ucontext_t*>(uc_raw)->uc_mcontext.sp) : 0;
#else
    (void)uc_raw;
    return 0;
#endif
}

void on_soft(int signo, siginfo_t*, void* uc) {
    s_interrupted_sp = context_sp(uc);
    if (s_soft) s_soft(signo);
}

void on_abort(int signo, siginfo_t*, void* uc) {
    s_interrupted_sp = context_sp(uc);
    if (s_abort)
        s_abort(signo);
    else
        psx_crash_signals_reraise(signo);
}

void fill_from_context(PsxFaultInfo* info, const void* uc_raw) {
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(uc_raw);
    const greg_t* g = uc->uc_mcontext.gregs;
    info->pc = uintptr_t(g[REG_RIP]);
    info->sp = uintptr_t(g[REG_RSP]);
    info->regs[0] = uintptr_t(g[REG_RAX]);
    info->regs[1] = uintptr_t(g[REG_RCX]);
    info->regs[2] = uintptr_t(g[REG_RDX]);
    info->regs[3] = uintptr_t(g[REG_R8]);
    info->regs[4] = uintptr_t(g[REG_R9]);
    if (info->signo == SIGSEGV) {
        // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const greg_t err = g[REG_ERR];
        info->access = (err & 0x10)  ? PSX_FAULT_EXECUTE
                       : (err & 0x2) ? PSX_FAULT_WRITE
                                     : PSX_FAULT_READ;
    }
#elif defined(__aarch64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(uc_raw);
    info->pc = uintptr_t(uc->uc_mcontext.pc);
    info->sp = uintptr_t(uc->uc_mcontext.sp);
    for (int i = 0; i < 5; ++i) info->regs[i] = uintptr_t(uc->uc_mcontext.regs[i]);
#else
    (void)info;
    (void)uc_raw;
#endif
}

void on_fault(int signo, siginfo_t* si, void* uc) {
    PsxFaultInfo info;
    std::memset(&info, 0, sizeof info);
    info.signo = signo;
    info.code = si ? si->si_code : 0;
    info.access = PSX_FAULT_UNKNOWN;
    if (si && (signo == SIGSEGV || signo == SIGBUS)) {
        info.has_fault_addr = 1;
        info.fault_addr = uintptr_t(si->si_addr);
        if (signo == SIGSEGV) info.access = PSX_FAULT_READ;
    }
    if (uc) fill_from_context(&info, uc);
    if (s_fault) s_fault(&info);
    psx_crash_signals_reraise(signo);
}

// The requests to end the run that the soft handler takes.
void add_termination_signals(sigset_t* set) {
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
    sigaddset(set, SIGQUIT);
}

int set_handler(int signo, void (*with_info)(int, siginfo_t*, void*)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sa.sa_sigaction = with_info;
    // While one ending handler runs, the others wait.
    add_termination_signals(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGABRT);
    return sigaction(signo, &sa, nullptr);
}

}  // namespace

extern "C" int psx_crash_signals_thread_altstack(void) {
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    if (!s_main_altstack_set) {
        ss.ss_sp = s_main_altstack;
        ss.ss_size = kAltStackBytes;
        if (sigaltstack(&ss, nullptr) != 0) return -1;
        s_main_altstack_set = true;
        return 0;
    }
    // Further threads: a stack of their own, made once and kept for the
    // thread's lifetime (the kernel refers to it while the thread lives).
    static thread_local unsigned char* t_stack;
    if (t_stack) return 0;
    t_stack = new (std::nothrow) unsigned char[kAltStackBytes];
    if (!t_stack) return -1;
    ss.ss_sp = t_stack;
    ss.ss_size = kAltStackBytes;
    return sigaltstack(&ss, nullptr);
}

extern "C" int psx_crash_signals_install(psx_signal_fn soft, psx_signal_fn abort_fn,
                                         psx_fault_fn fault) {
    s_soft = soft;
    s_abort = abort_fn;
    s_fault = fault;
    int rc = psx_crash_signals_thread_altstack();
    rc |= set_handler(SIGINT, on_soft);
    rc |= set_handler(SIGTERM, on_soft);
    // The terminal's hang-up and quit key end the run as the interrupt does.
    rc |= set_handler(SIGHUP, on_soft);
    rc |= set_handler(SIGQUIT, on_soft);
    rc |= set_handler(SIGABRT, on_abort);
    rc |= set_handler(SIGSEGV, on_fault);
    rc |= set_handler(SIGBUS, on_fault);
    rc |= set_handler(SIGILL, on_fault);
    rc |= set_handler(SIGFPE, on_fault);
    return rc == 0 ? 0 : -1;
}

extern "C" void psx_crash_signals_reraise(int signo) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    // The signal stays blocked while the handler runs; it is delivered, with
    // its default action, as soon as the handler returns.
    raise(signo);
}

extern "C" void psx_block_termination_signals(void) {
    sigset_t set;
    sigemptyset(&set);
    add_termination_signals(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

extern "C" uintptr_t psx_crash_signals_interrupted_sp(void) { return s_interrupted_sp; }

extern "C" long psx_current_thread_id(void) { return long(syscall(SYS_gettid)); }
