/* The clocked rows of a constexpr table compiled into one entry set that
 * calls each device directly, in table order: the clock steps and asks
 * every device with one call instead of walking the rows. C++ only. */
#ifndef BRANTOVEX_RUNTIME_CORE_MACHINE_COMPILED_CLOCK_H
#define BRANTOVEX_RUNTIME_CORE_MACHINE_COMPILED_CLOCK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/machine/machine.h"

namespace machine_detail {
constexpr const PsxClockedDevice* clock_of(const PsxClockedDevice& d) { return &d; }
constexpr const PsxClockedDevice* clock_of(const MachineDevice& d) {
    return d.clocked ? &d.clock : nullptr;
}
}  // namespace machine_detail

// Rows: a constexpr array of MachineDevice (its clocked rows) or of
// PsxClockedDevice (every row). First: the row asked first for the next
// event, the one that most often answers 1 (a transfer under way), so that
// the others are then not asked; the answer is the same in any order.
template <const auto& Rows, size_t First = 0>
struct CompiledClock {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr auto kSeq = std::make_index_sequence<std::size(Rows)>{};
    static_assert(First < std::size(Rows));

    template <size_t I>
    static constexpr const PsxClockedDevice* row() {
        return machine_detail::clock_of(Rows[I]);
    }
    template <size_t... I>
    static void advance_rows(uint32_t n, std::index_sequence<I...>) {
        ((row<I>() != nullptr ? row<I>()->advance(n) : void()), ...);
    }
    // Stops asking once an answer is 1 or less: the clock's horizon is at
    // least 1 whatever the others say.
    template <size_t... I>
    static uint32_t next_event_rows(std::index_sequence<I...>) {
        uint32_t h = row<First>() != nullptr ? row<First>()->cycles_to_next_event() : kNone;
        ((h = I != First && row<I>() != nullptr && h > 1
                  ? std::min(h, row<I>()->cycles_to_next_event())
                  : h),
         ...);
        return h;
    }
    template <size_t... I>
    static uint32_t irq_rows(uint32_t mask, std::index_sequence<I...>) {
        uint32_t m = kNone;
        ((m = row<I>() != nullptr ? std::min(m, row<I>()->cycles_to_irq(mask)) : m), ...);
        return m;
    }
    template <size_t... I>
    static uint32_t wake_rows(uint32_t mask, std::index_sequence<I...>) {
        uint32_t m = kNone;
        ((m = row<I>() != nullptr ? std::min(m, row<I>()->cycles_to_wake(mask)) : m), ...);
        return m;
    }

    static void advance(uint32_t n) { advance_rows(n, kSeq); }
    static uint32_t next_event() { return next_event_rows(kSeq); }
    static uint32_t irq(uint32_t mask) { return irq_rows(mask, kSeq); }
    static uint32_t wake(uint32_t mask) { return wake_rows(mask, kSeq); }

    static constexpr PsxClockedDevice kSet = {advance, next_event, irq, wake};
};

#endif
