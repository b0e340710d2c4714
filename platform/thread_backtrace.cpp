/*
 * Interrupts one chosen thread with a queued signal and collects its return addresses in a single
 * static record that the calling thread then reads. The caller moves the state from idle to
 * requested; the handler claims it, writes the frames, marks it done and posts a semaphore; the
 * caller copies the frames out and sets the state back to idle. A mutex admits one caller at a
 * time, because there is only one record.
 */
#include "platform/thread_backtrace.h"

#include <execinfo.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// Request states: the walker claims a request before writing, so a walk
// that answers after the caller gave up never writes into a later one.
enum : int { kIdle = 0, kRequested = 1, kWriting = 2, kDone = 3 };

struct Walk {
    std::atomic<int> state{kIdle};
    // Number of the current walk, also carried in the signal's value: a signal left over from a
    // walk that timed out holds an older number and is ignored.
    std::atomic<int> request{0};
    void* raw[PSX_BACKTRACE_MAX_FRAMES + 8];
    uintptr_t frames[PSX_BACKTRACE_MAX_FRAMES];
    int count;
    sem_t done;
    bool ready;
};

Walk s_walk;
std::mutex s_one_walk;
std::once_flag s_prepare_once;
int s_prepare_result = -1;

// A function, since SIGRTMIN is a run-time value in glibc, not a constant.
int walk_signal() { return SIGRTMIN + 4; }

void on_walk_signal(int, siginfo_t* si, void* ctx) {
    const int saved_errno = errno;
    Walk& w = s_walk;
    int expected = kRequested;
    if (si->si_value.sival_int != w.request.load() ||
        !w.state.compare_exchange_strong(expected, kWriting)) {
        errno = saved_errno;
        return;
    }
    // The unwinder walks through the signal frame into the interrupted
    // function; drop the frames of this handler and the trampoline.
    const int n = backtrace(w.raw, PSX_BACKTRACE_MAX_FRAMES + 8);
    uintptr_t pc = 0;
#if defined(__x86_64__)
    pc = uintptr_t(static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_RIP]);
#endif
    int first = -1;
    for (int i = 0; i < n && pc; ++i)
        if (uintptr_t(w.raw[i]) == pc) {
            first = i;
            break;
        }
    int k = 0;
    // The interrupted address was not among the raw frames: put it first and skip two raw entries
    // as the handler's own. With n = 10, raw[2] to raw[9] follow it.
    if (first < 0) {
        if (pc) w.frames[k++] = pc;
        first = n > 2 ? 2 : n;
    }
    for (int i = first; i < n && k < PSX_BACKTRACE_MAX_FRAMES; ++i)
        w.frames[k++] = uintptr_t(w.raw[i]);
    w.count = k;
    w.state.store(kDone);
    sem_post(&w.done);
    errno = saved_errno;
}

void prepare_once() {
    if (sem_init(&s_walk.done, 0, 0) != 0) return;
    void* warm[4];
    backtrace(warm, 4);  // loads libgcc's unwinder now, not inside a handler
    struct sigaction sa {};
    sa.sa_sigaction = on_walk_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(walk_signal(), &sa, nullptr) != 0) return;
    s_walk.ready = true;
    s_prepare_result = 0;
}

// sem_timedwait wants an absolute CLOCK_REALTIME time with nanoseconds below one second: 1500 ms
// after 10.7 s gives 11 s + 1.2e9 ns, carried to 12.2 s.
timespec deadline_in(int ms) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace

extern "C" int psx_thread_backtrace_prepare(void) {
    std::call_once(s_prepare_once, prepare_once);
    return s_prepare_result;
}

extern "C" int psx_thread_backtrace(pthread_t thread, uintptr_t* frames, int max, int timeout_ms) {
    if (!frames || max <= 0 || psx_thread_backtrace_prepare() != 0) return -1;
    if (pthread_equal(thread, pthread_self())) return -1;
    std::lock_guard<std::mutex> one(s_one_walk);
    Walk& w = s_walk;
    while (sem_trywait(&w.done) == 0) {
    }
    // The new number is stored before the state opens, so a late signal that sees kRequested
    // already fails the number check.
    const int id = w.request.load() + 1;
    w.request.store(id);
    w.state.store(kRequested);
    sigval v;
    v.sival_int = id;
    if (pthread_sigqueue(thread, walk_signal(), v) != 0) {
        w.state.store(kIdle);
        return -1;
    }
    const timespec until = deadline_in(timeout_ms);
    int rc;
    do rc = sem_timedwait(&w.done, &until);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int expected = kRequested;
        // Winning this exchange withdraws the request, and a late handler finds nothing to claim.
        // Losing it means the handler has claimed the walk, so its post is awaited and its frames
        // are returned despite the time-out.
        if (w.state.compare_exchange_strong(expected, kIdle)) return -1;
        // The handler is writing right now: it finishes in a moment.
        while (sem_wait(&w.done) != 0 && errno == EINTR) {
        }
    }
    const int n = w.count < max ? w.count : max;
    for (int i = 0; i < n; ++i) frames[i] = w.frames[i];
    w.state.store(kIdle);
    return n;
}
