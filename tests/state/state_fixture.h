// A whole machine at rest (memory, GPU on the software backend, SPU, CD-ROM,
// DMA, MDEC, a stand-in SIO section) with recognisable contents, and helpers
// to save, load and fingerprint it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fakes/state_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/vram_dirty.h"
#include "state/savestate.h"
#include "state/state_digest.h"

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

using Bytes = std::vector<uint8_t>;

// Every digest of the machine, compared whole.
struct Digests {
    CoreDigestParts core;
    SioDigestParts sio;
    uint32_t av, cdrom, spu, mdec, spad, dma;
    bool operator==(const Digests& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

inline Digests digests_of(const CPUState& cpu) {
    Digests d;
    std::memset(&d, 0, sizeof d);
    netplay_core_digest_parts(&cpu, &d.core);
    netplay_sio_digest_parts(&d.sio);
    d.av = netplay_av_digest();
    d.cdrom = netplay_cdrom_digest();
    d.spu = netplay_spu_digest();
    d.mdec = netplay_mdec_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    return d;
}

// A state of the machine through one of the memory sinks.
inline Bytes save_state(CPUState& cpu, bool raw) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    const int ok = raw ? boot_state_save_buffer_raw(&cpu, kBios, kEntry, &blob, &size)
                       : boot_state_save_buffer(&cpu, kBios, kEntry, &blob, &size);
    EXPECT_EQ(ok, 1);
    Bytes out(blob, blob + size);
    std::free(blob);
    return out;
}

class StateTest : public ::testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
        power_on_state_devices();
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        fill(1);
    }
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        mod_memory_used = 0;
    }

    // Recognisable contents in every part, different for each seed.
    void fill(uint32_t seed) {
        for (uint32_t i = 0; i < 32; i++) cpu.gpr[i] = seed * 0x01010101u + i;
        cpu.gpr[0] = 0;
        cpu.pc = 0x80010000u + 4 * seed;
        cpu.cop0[12] = 0x40000401u;
        cpu.gte_data[9] = seed;
        gte_canonicalize_cpu_state(&cpu);  // as a load leaves it
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 4093) ram[i] = uint8_t(i * seed + 3);
        memory_get_scratchpad_ptr()[5] = uint8_t(seed);
        i_stat = seed & 0x7FF;
        i_mask = 0x0D;
        psx_cycle_count = 1000000ull * seed;
        uint16_t* vram = gpu_get_vram();
        for (uint32_t i = 0; i < 1024 * 512; i += 511) vram[i] = uint16_t(i * seed);
        spu_get_ram_ptr()[0x1000] = uint8_t(seed);
        g_psx_icache_tv[7] = seed;
        set_sio_state_byte(20, uint8_t(seed));
    }

    Bytes save(bool raw = false) { return save_state(cpu, raw); }
    int load(const Bytes& b) {
        return boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &cpu);
    }
};

// The sections of a container, as the writer laid them out.
struct SectionAt {
    uint32_t id, encoding;
    size_t header;  // offset of the 16-byte section header
    uint64_t length;
};

inline uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

inline void put_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

inline std::vector<SectionAt> walk(const Bytes& b) {
    std::vector<SectionAt> out;
    size_t pos = 36;
    for (uint32_t i = 0; i < le32(b, 28) && pos + 16 <= b.size(); i++) {
        SectionAt s{le32(b, pos), le32(b, pos + 4), pos,
                    uint64_t(le32(b, pos + 8)) | uint64_t(le32(b, pos + 12)) << 32};
        out.push_back(s);
        pos += 16 + s.length;
    }
    return out;
}

// A container taken apart and put together again, for crafting files.
struct RawSection {
    uint32_t id, encoding;
    Bytes payload;
};

// The closing checksum is left out: a crafted file is one without it, as
// files written before it were.
inline std::vector<RawSection> split(const Bytes& b) {
    std::vector<RawSection> out;
    for (const SectionAt& s : walk(b))
        if (s.id != BS_SEC_CHECKSUM)
            out.push_back({s.id, s.encoding,
                           Bytes(b.begin() + long(s.header + 16),
                                 b.begin() + long(s.header + 16 + s.length))});
    return out;
}

inline Bytes join(const Bytes& original, const std::vector<RawSection>& sections) {
    Bytes out(original.begin(), original.begin() + 36);
    put_le32(out, 28, uint32_t(sections.size()));
    for (const RawSection& s : sections) {
        const size_t at = out.size();
        out.resize(at + 16);
        put_le32(out, at, s.id);
        put_le32(out, at + 4, s.encoding);
        put_le32(out, at + 8, uint32_t(s.payload.size()));
        put_le32(out, at + 12, uint32_t(uint64_t(s.payload.size()) >> 32));
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
}
