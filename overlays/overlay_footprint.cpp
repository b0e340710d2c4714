// The footprint log: register states before and after overlay calls, in a
// ring of 65,536 records, kept only while PSX_OVERLAY_FP_LOG is on, and
// written to a JSON file on request.
#include "overlays/overlay_footprint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/cycles.h"
#include "runtime/disc/crc32.h"

namespace {

constexpr uint32_t kRing = 65536;

// One call's record. The sequence number tells its age, and the two CRCs allow a quick comparison
// before the full register sets are looked at.
struct OverlayFootprint {
    uint64_t seq, cycle;
    uint32_t address, crc_in, crc_out, native;
    uint32_t before[OVERLAY_REGS_WORDS], after[OVERLAY_REGS_WORDS];
};

struct FootprintState {
    int enabled = -1;                          // -1 until the switch is read
    std::unique_ptr<OverlayFootprint[]> s_fp;  // made at the first record
    // The number of the latest record, which is also the count made since the last reset; 0 means
    // none yet. It keeps growing after the ring has filled.
    uint64_t s_fp_seq;
};
FootprintState s;

// Registers 1-31, HI and LO of a snapshot (132 bytes).
uint32_t snap_crc(const uint32_t* snap) { return crc32_compute(snap + 1, 33 * 4); }

void put_regs(std::FILE* f, const uint32_t* regs) {
    for (int i = 0; i < OVERLAY_REGS_WORDS; i++)
        std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]);
}

}  // namespace

extern "C" {

int overlay_fp_enabled(void) {
    // The answer is kept after the first call, so a later change of the environment goes unnoticed
    // until overlay_fp_reset.
    if (s.enabled < 0) {
        const char* v = std::getenv("PSX_OVERLAY_FP_LOG");
        s.enabled = v != nullptr && v[0] != 0 && v[0] != '0';
    }
    return s.enabled;
}

// Fills OVERLAY_REGS_WORDS words: the general registers at 0 to 31, HI at 32 and LO at 33.
// snap_crc relies on this layout.
void overlay_regs_snap(uint32_t* snapshot, const CPUState* cpu) {
    std::memcpy(snapshot, cpu->gpr, 32 * sizeof(uint32_t));
    snapshot[32] = cpu->hi;
    snapshot[33] = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    uint32_t snap[OVERLAY_REGS_WORDS];
    overlay_regs_snap(snap, cpu);
    return snap_crc(snap);
}

// Does not look at the switch itself, so the caller has to ask overlay_fp_enabled first.
uint32_t overlay_fp_log(uint32_t address, const uint32_t* before, const CPUState* cpu, int native) {
    // The ring takes 65,536 records of 304 bytes, about 19 MiB, which is why it is not allocated
    // before the first record.
    if (!s.s_fp) s.s_fp.reset(new OverlayFootprint[kRing]());
    // Numbers start at 1. Record 1 goes to slot 1, record 65,536 to slot 0, and record 65,537
    // replaces record 1.
    const uint64_t seq = ++s.s_fp_seq;
    OverlayFootprint& r = s.s_fp[seq % kRing];
    r.seq = seq;
    r.cycle = psx_get_cycle_count();
    r.address = address & 0x1FFFFFFFu;
    r.native = uint32_t(native);
    std::memcpy(r.before, before, sizeof r.before);
    overlay_regs_snap(r.after, cpu);
    // Both CRCs come from the stored snapshots by the same routine as overlay_regs_crc, so the
    // values can be compared directly.
    r.crc_in = snap_crc(r.before);
    r.crc_out = snap_crc(r.after);
    return r.crc_out;
}

int overlay_loader_write_fp_file(const char* path) {
    // A null path is treated like a file that cannot be opened. An existing file is replaced.
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) return -1;
    const uint64_t count = s.s_fp_seq < kRing ? s.s_fp_seq : kRing;
    std::fputs("[", f);
    for (uint64_t i = 0; i < count; i++) {
        // Starts at the oldest record still held. After 70,000 calls, count is 65,536 and the file
        // runs from record 4,465 to 70,000. With no records the loop does not run, so the ring
        // that was not allocated is not read.
        const OverlayFootprint& r = s.s_fp[(s.s_fp_seq - count + 1 + i) % kRing];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\","
                     "\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
                     i ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle,
                     r.address, r.crc_in, r.crc_out, int(r.native));
        put_regs(f, r.before);
        std::fputs("],\"out_regs\":[", f);
        put_regs(f, r.after);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return int(count);
}

void overlay_fp_reset(void) {
    s.s_fp.reset();
    s.s_fp_seq = 0;
    s.enabled = -1;
}
}
