// Text helpers shared by the routine and table emitters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"
#include "tools/translator/image.h"

namespace bxt {

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// A routine's name: the prefix and eight hex digits of its entry.
std::string routine_name(const EmitOptions& opt, uint32_t entry);
// A routine's variant for direct calls (see game_dispatch.h).
std::string direct_name(const EmitOptions& opt, uint32_t entry);
// The shared body of a routine with several entries. BIOS images name it by
// the physical entry, as their routines, so a BIOS translated for RAM never
// takes the name of a game routine at the same kseg0 address.
std::string alias_body_name(const EmitOptions& opt, uint32_t first_entry);
// The entry a BIOS dispatch table holds for a resume label.
std::string cont_name(const EmitOptions& opt, uint32_t parent, uint32_t label);

// <stem>_decls.h: the prototypes of every routine of the translation.
// `direct_calls`: with the variants of the routines that have them.
std::string decls_header(const Program& prog, const EmitOptions& opt, bool direct_calls);
// One record of the game dispatch table: an entry (resume 0) or a resume
// label of routine `range`, called through `routine`.
struct DispatchRecord {
    uint32_t pc, resume, range;
    std::string routine;
};
// The records in table order (by address).
std::vector<DispatchRecord> dispatch_records(const Program& prog, const EmitOptions& opt);
// Where routines may call each other directly: each record address the
// table finds as its own, with its index in the table. Empty when the
// translation writes no game dispatch table or its routines must leave at
// every call (libraries, BIOS modules, leader calls).
std::map<uint32_t, uint32_t> direct_call_records(const GuestImage& image, const Program& prog,
                                                 const EmitOptions& opt);

// <stem>_dispatch.c: the game dispatch tables; false (error set) when the
// index cannot number the records.
bool dispatch_file(const GuestImage& image, const Program& prog, const EmitOptions& opt,
                   std::string& text, std::string& error);
// The records a BIOS dispatch file is generated from, one per line:
// "<guest address> <routine> <function start> <function end>" in hex, for
// every entry and resume label (untranslatable entries have start = end = 0).
std::string records_file(const Program& prog, const EmitOptions& opt);

}  // namespace bxt
