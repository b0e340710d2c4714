// Helpers shared by the GTE tests: a zeroed CPU context and register lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/gte.h"

struct GteReg {
    bool ctrl;
    uint32_t index;
    uint32_t value;
};

inline GteReg D(uint32_t index, uint32_t value) { return {false, index, value}; }
inline GteReg C(uint32_t index, uint32_t value) { return {true, index, value}; }

inline CPUState zeroed_cpu() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    return cpu;
}

// Register moves as MTC2 / CTC2 make them.
inline void gte_load(CPUState& cpu, const std::vector<GteReg>& regs) {
    for (const GteReg& r : regs) {
        if (r.ctrl)
            gte_write_ctrl(&cpu, r.index, r.value);
        else
            gte_write_data(&cpu, r.index, r.value);
    }
}

inline std::string gte_reg_name(const GteReg& r) {
    return std::string(r.ctrl ? "ctrl " : "data ") + std::to_string(r.index);
}

// Command words: number plus the sf, lm, mx, v, cv fields.
constexpr uint32_t SF = 1u << 19;
constexpr uint32_t LM = 1u << 10;
constexpr uint32_t mvmva_word(uint32_t mx, uint32_t v, uint32_t cv) {
    return 0x12 | (mx << 17) | (v << 15) | (cv << 13);
}
