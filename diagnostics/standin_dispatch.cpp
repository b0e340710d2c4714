// Stand-in for the interpreter's two JSON probes, which are not built yet.
// Delete this file when runtime/dispatch provides them.
#include "runtime/dispatch/dispatch_records.h"

extern "C" int dirty_ram_re954_json(char*, int) { return 0; }
extern "C" int dirty_ram_xprobe_json(char*, int) { return 0; }
