// Where a guest store made during a render pass goes: RAM and the
// scratchpad take it, the GPU ports, their DMA channels and the interrupt
// registers get it, and every other device never hears of it, so that no
// device outside the GPU path notices the pass.
#include "render/widescreen/render_pass.h"

namespace {

enum : int { kRouted = -1, kSpu = 0, kCdrom = 1, kTimers = 2, kDma = 3, kGpu = 4, kOther = 5 };

bool within(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

}  // namespace

extern "C" {

int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (within(p, 0x1F801810u, 0x1F801813u)) return width == 4 ? kRouted : kGpu;
    if (within(p, 0x1F801814u, 0x1F801817u)) {
        const uint32_t command = value >> 24;
        return width == 4 && (command == 0x04u || command == 0x10u) ? kRouted : kGpu;
    }
    if (within(p, 0x1F801070u, 0x1F801077u) || within(p, 0x1F8010A0u, 0x1F8010AFu) ||
        within(p, 0x1F8010E0u, 0x1F8010F7u))
        return kRouted;
    if (within(p, 0x1F801080u, 0x1F8010FFu)) return kDma;
    if (within(p, 0x1F801C00u, 0x1F801FFFu)) return kSpu;
    if (within(p, 0x1F801800u, 0x1F801803u)) return kCdrom;
    if (within(p, 0x1F801100u, 0x1F80112Fu)) return kTimers;
    return kOther;
}

int render_pass_store_to(RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width) {
    if (address > 0xBFFFFFFFu) return kOther;
    if (!target || target->disabled) return kRouted;
    if (width == 0 || width > 4) width = 4;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p < 0x00800000u) {
        // RAM mirrors through the whole 8 MiB window; the size is a power of two.
        if (!target->ram || target->ram_size == 0) return kOther;
        for (uint32_t i = 0; i < width; ++i)
            target->ram[(p + i) & (target->ram_size - 1)] = uint8_t(value >> (8 * i));
        return kRouted;
    }
    if (p < 0x1F800000u) return kOther;
    if (target->scratchpad && p - 0x1F800000u < target->scratchpad_size) {
        const uint32_t at = p - 0x1F800000u;
        for (uint32_t i = 0; i < width && at + i < target->scratchpad_size; ++i)
            target->scratchpad[at + i] = uint8_t(value >> (8 * i));
        return kRouted;
    }
    if (!within(p, 0x1F801000u, 0x1F803FFFu)) return kOther;
    const int code = render_pass_mmio_class(p, value, width);
    if (code == kRouted && target->mmio_write) target->mmio_write(p, value, width);
    return code;
}

}  // extern "C"
