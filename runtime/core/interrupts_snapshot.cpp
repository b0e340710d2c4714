// Interrupt controller: the save-state section. One walk over the stored
// fields gives the size (a dry run), the writer and the reader. The VBLANK
// phase came last into the section: a walk of the older form stops before it.
#include "runtime/core/interrupts.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/snapshot_cursor.h"

namespace {

struct Stored {
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t cycles_since_vblank;
};

template <class IO>
void walk(IO& io, Stored& v, bool older) {
    io.u32(v.i_stat);
    io.u32(v.i_mask);
    if (!older) io.u32(v.cycles_since_vblank);
}

uint32_t walked_bytes(bool older) {
    SnapshotWriteIO w{pst_cursor(nullptr, 0)};
    Stored v{};
    walk(w, v, older);
    return uint32_t(w.c.counted);
}

}  // namespace

extern "C" uint32_t interrupts_snapshot_bytes(void) { return walked_bytes(false); }

extern "C" int interrupts_snapshot_write(void* buffer) {
    Stored v = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    SnapshotWriteIO w{pst_cursor(buffer, interrupts_snapshot_bytes())};
    walk(w, v, false);
    return w.ok;
}

extern "C" int interrupts_snapshot_read(const void* data, uint32_t size) {
    if (data == nullptr) return 0;
    const bool older = size == walked_bytes(true);
    if (!older && size != walked_bytes(false)) return 0;
    Stored v{};
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    walk(r, v, older);
    if (!r.ok) return 0;
    i_stat = v.i_stat;
    i_mask = v.i_mask;
    psx_exit_attention_note_lines();
    interrupts_set_cycles_since_vblank(v.cycles_since_vblank);
    return 1;
}
