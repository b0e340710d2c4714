/*
 * Runs several stacks on one thread by saving and restoring ucontext records. A thread's own
 * record is made by conversion, explicitly or at its first switch, and borrows the stack the
 * thread already has; created fibers own a mapped stack. A per-thread pointer names the running
 * fiber, and switching moves it together with the context.
 */
#include "platform/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

struct psx_fiber {
    ucontext_t context;
    void* mapping = nullptr;  // stack mapping with its guard page; null for a thread
    size_t mapping_bytes = 0;
    psx_fiber_start_fn start = nullptr;
    void* param = nullptr;
};

namespace {

constexpr size_t kDefaultStackBytes = 1u << 20;
constexpr size_t kMinStackBytes = 64u << 10;

thread_local psx_fiber* t_current = nullptr;

size_t page_bytes() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// makecontext passes int arguments only, so the fiber pointer travels in two halves.
void fiber_trampoline(unsigned hi, unsigned lo) {
    auto* self = reinterpret_cast<psx_fiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
    // Control must leave through a switch: the context has no successor (uc_link is null), so a
    // return here aborts with a message.
    self->start(self->param);
    std::fprintf(stderr, "brantovex runtime: a fiber start routine returned\n");
    std::abort();
}

}  // namespace

extern "C" psx_fiber* psx_fiber_convert_thread(void) {
    if (t_current) return t_current;
    auto* self = new (std::nothrow) psx_fiber;
    if (!self) return nullptr;
    t_current = self;
    return self;
}

extern "C" psx_fiber* psx_fiber_current(void) { return t_current; }

extern "C" psx_fiber* psx_fiber_create(size_t stack_bytes, psx_fiber_start_fn start, void* param) {
    if (!start) return nullptr;
    if (stack_bytes == 0) stack_bytes = kDefaultStackBytes;
    if (stack_bytes < kMinStackBytes) stack_bytes = kMinStackBytes;
    const size_t page = page_bytes();
    // Checked before rounding, so that neither the round-up nor the added guard page can wrap
    // around.
    if (stack_bytes > SIZE_MAX / 2) return nullptr;
    // Rounds up to whole pages, relying on a power-of-two page size: with 4096-byte pages, 70000
    // becomes 73728.
    stack_bytes = (stack_bytes + page - 1) & ~(page - 1);

    auto* fiber = new (std::nothrow) psx_fiber;
    if (!fiber) return nullptr;
    // One inaccessible page below the stack turns an overflow into a fault
    // instead of silent corruption of a neighbouring allocation.
    const size_t total = stack_bytes + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED || mprotect(mapping, page, PROT_NONE) != 0 ||
        getcontext(&fiber->context) != 0) {
        if (mapping != MAP_FAILED) munmap(mapping, total);
        delete fiber;
        return nullptr;
    }
    fiber->mapping = mapping;
    fiber->mapping_bytes = total;
    fiber->start = start;
    fiber->param = param;
    // The usable stack starts one page up, since the lowest page is the guard.
    fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    fiber->context.uc_stack.ss_size = stack_bytes;
    fiber->context.uc_link = nullptr;
    const auto bits = uintptr_t(fiber);
    makecontext(&fiber->context, reinterpret_cast<void (*)()>(fiber_trampoline), 2,
                unsigned(bits >> 32), unsigned(bits & 0xFFFFFFFFu));
    return fiber;
}

extern "C" void psx_fiber_switch(psx_fiber* fiber) {
    psx_fiber* from = t_current;
    if (!fiber || fiber == from) return;
    if (!from) from = psx_fiber_convert_thread();
    if (!from) return;
    // Must be set before the swap: the target runs at once and may ask for the current fiber,
    // while code after swapcontext waits until this one is resumed.
    t_current = fiber;
    swapcontext(&from->context, &fiber->context);
}

extern "C" void psx_fiber_destroy(psx_fiber* fiber) {
    if (!fiber || fiber == t_current) return;
    // Unmapping runs no destructors for objects still living on the suspended stack. A converted
    // thread has no mapping, so just its record goes.
    if (fiber->mapping) munmap(fiber->mapping, fiber->mapping_bytes);
    delete fiber;
}
