// The one table of save-state sections: for each id its place in the file,
// from which format version it is required, its size rule, and the functions
// that write, check and restore it. The container, the state digests and the
// tests all walk this table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/machine/machine.h"

namespace bx_state {

enum class SizeRule : uint8_t {
    Exact,         // exactly bytes()
    ExactOrShort,  // bytes(), or the older form of `older` bytes
    WordsUpTo,     // a multiple of 4, at most bytes()
    Validator,     // the validator decides, at most max_bytes()
};

enum class Presence : uint8_t {
    Always,     // written always, required from `required_from`
    Optional,   // written always, never required
    WhenInUse,  // written and required only while bytes() is not 0
    WhenKept,   // written only while bytes() is not 0, never required
};

// The calls of a section the state builds itself.
struct OwnCalls {
    uint64_t (*bytes)();      // the size the writer produces now
    uint64_t (*max_bytes)();  // the largest payload a load accepts (null: bytes)
    // Either a view of the bytes as they are (no copy; raw is the sink's raw
    // flag) or a writer filling exactly bytes() into out.
    const uint8_t* (*view)(bool raw);
    int (*write)(uint8_t* out, const CPUState* cpu);
    // Content checks beyond the size rule; never touches the machine.
    int (*validate)(const uint8_t* data, uint64_t size);
    // Restores; cannot refuse what the size rule and validate accepted.
    int (*read)(const uint8_t* data, uint64_t size, CPUState* cpu);
};

struct Section {
    uint32_t id;
    uint32_t required_from;  // first format version that must hold it
    Presence presence;
    SizeRule rule;
    uint32_t older;  // ExactOrShort: the older form's size
    // Which load-timing total the apply step adds to.
    enum Timing : uint8_t { Other, Ram, Vram, SoundRam } timing;
    // A section of the state's own, or a device's from its row of the
    // console table (runtime/devices/console.h); device is null for the first.
    OwnCalls own;
    const MachineStateSection* device;

    uint64_t bytes() const;      // the size the writer produces now
    uint64_t max_bytes() const;  // the largest payload a load accepts
    bool viewed() const;         // written from a view, without a copy
    bool writable() const;       // has a view or a writer
    const uint8_t* view(bool raw) const;
    int write(uint8_t* out, const CPUState* cpu) const;
    int validate(const uint8_t* data, uint64_t size) const;  // 1 without checks
    int read(const uint8_t* data, uint64_t size, CPUState* cpu) const;
};

// The rows in the writer's order: 1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12,
// 13, 15, 16, 14, 18, 20. Every device row of the console table with a section
// is one of them, at the place of its id.
const Section* sections(size_t* count);
// The row of an id, or null (ids 21..31 are known and ignored).
const Section* section_for(uint32_t id);

// The largest payload a load accepts for the row.
uint64_t section_max_bytes(const Section& s);
// Size rule and validator together.
bool section_accepts(const Section& s, const uint8_t* data, uint64_t size);

}  // namespace bx_state
