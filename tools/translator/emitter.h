// C11 emission: one routine per guest function following the contract of
// translated routines, and the game dispatch tables over them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/translator/discovery.h"
#include "tools/translator/image.h"

namespace bxt {

struct EmitOptions {
    std::string stem = "game";     // file names: <stem>_decls.h, <stem>_partN.c, ...
    std::string prefix = "func_";  // routine names: prefix + eight hex digits
    std::string native_ok =
        "psx_game_text_native_ok";    // asked before falling into the next routine
    unsigned parts = 1;               // routine files
    bool dispatch_tables = true;      // write <stem>_dispatch.c
    bool physical_names = false;      // BIOS images: names carry physical addresses
    bool cont_entries = false;        // a <routine>_cont_<label> stub per resume label
    bool count_instructions = false;  // add each block's length to g_psx_translated_instructions
    bool leader_calls = false;        // call ls_at_leader at every block entry (block lockstep)
    // A test aid: instructions whose word is `miscompile_word` are
    // translated wrongly on purpose (`miscompile_kind` "result", "store" or
    // "load"), so that the lockstep checks have a fault to find. Empty kind:
    // none.
    uint32_t miscompile_word = 0;
    std::string miscompile_kind;
    std::set<uint32_t> mod_instruction_sites;  // physical addresses
    std::set<uint32_t> mod_entry_funcs;        // physical addresses
    std::set<uint32_t> hot_funcs;              // physical addresses
    // Widescreen sites (physical addresses): the result of the instruction
    // there goes through the widescreen layer's decision, as in the
    // interpreter.
    std::set<uint32_t> ws_sites;
    // An overlay library: one C file over overlays/overlay_library_runtime.h
    // that exports its entries and reaches the runtime through its table,
    // with no static-timing copies (they read the runtime's globals).
    bool library = false;
    // A part of a BIOS module: library code (through the tables) over
    // runtime/dispatch/bios_module_runtime.h, whose files the module's C file
    // includes together; nothing is exported, the dispatcher finds routines
    // through its table.
    bool bios_module = false;
};

struct EmittedFile {
    std::string name;
    std::string text;
};

// The files of one translation: the declarations header, `parts` routine
// files and, when asked, the dispatch file. Fails (empty result, error set)
// when the tables cannot index the records.
std::vector<EmittedFile> emit_program(const GuestImage& image, const Program& prog,
                                      const EmitOptions& opt, std::string& error);

// An overlay library's files: <stem>.c (routines and the library's
// exports), <stem>.ranges (its manifest) and <stem>.name (the cache file
// name without extension: physical region page and CRC-32 of the image).
std::vector<EmittedFile> emit_library(const GuestImage& image, const Program& prog,
                                      const EmitOptions& opt, std::string& error);

// The C text of one routine (with its entry wrappers for shared bodies).
std::string emit_routine(const GuestImage& image, const Program& prog, size_t index,
                         const EmitOptions& opt);

}  // namespace bxt
