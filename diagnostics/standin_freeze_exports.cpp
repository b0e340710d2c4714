// Stand-in for the exporters of the debug server's rings, which are not
// built yet: every ring exports as an empty array. Delete this file when
// the exporters arrive.
#include "diagnostics/debug_freeze_exports.h"

namespace {
void empty_array(FILE* f) {
    if (f) fputs("[]", f);
}
}  // namespace

extern "C" {
void debug_server_freeze_dump_wtrace_all_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_wtrace_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_frame_history_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_sio_pc_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_thread_trace_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_restore_trace_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_fn_entry_json(FILE* f, unsigned) { empty_array(f); }
void debug_server_freeze_dump_dirty_block_json(FILE* f, unsigned) { empty_array(f); }
}
