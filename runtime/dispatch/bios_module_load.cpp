// Loading a BIOS module: the library's four exports, its version answers,
// the tables it is handed and the registration of its backend.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "platform/shared_library.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/bios_module.h"
#include "runtime/dispatch/bios_module_internal.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/game_dispatch.h"

namespace {

// Opens a BIOS module as a shared library, checks that it fits this program, gives it the host's
// functions and variables and registers the backend it returns. psx_bios_module_load goes through
// a fixed order: exports, ABI tag, codegen hash, init, descriptor, registration. A failure after
// the opening ends in refuse, which closes the library again. The static state holds the text of
// the last note and the callback table whose address init receives; an overlay table must be
// attached before a load to reach that module.
struct LoaderState {
    char message[512];
    // The copy handed to modules; it outlives them all.
    BiosModuleCallbacks table;
};
LoaderState s;
// Null until psx_bios_module_attach_overlay_table is called; init then gets a null overlay table.
PsxBiosModuleOverlayTable s_overlay_table;

// A module's dispatcher takes the call vectors itself and its tables hold no
// guest TTY entry: the putchar calls it will take through a vector reach the
// TTY here, when the dispatcher first records the vector's address, as the
// compiled-in dispatcher takes them (no HLE hook standing in the way).
void module_fntrace_record(CPUState* ctx, uint32_t pc) {
    fntrace_record(ctx, pc);
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // The first mask drops the segment bits and bit 4, so 0xA0 and 0xB0 both pass: 0x800000B0
    // becomes 0xA0. 0xC0 differs in other bits and needs its own test.
    if (((pc & 0x1FFFFFEFu) != 0xA0u && phys != 0xC0u) || g_psx_bios_hle_hook != nullptr) return;
    uint32_t words[4];
    if (psx_bios_vector_form(ctx, phys, words) == 0) return;
    // A negative answer means the call is no putchar; 0 is a character like the others.
    const int c = psx_bios_vector_putchar(ctx, phys);
    if (c >= 0) psx_guest_tty_putchar(c);
}

// Unloads the library and gives the reason.
const PsxBiosBackend* refuse(void* library, char* err, int err_size, const char* text) {
    if (library != nullptr) psx_library_close(library);
    bios_module::give_reason(err, err_size, text);
    return nullptr;
}

}  // namespace

namespace bios_module {

void note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Longer notes are cut to 511 characters. The arguments must not point into s.message, which
    // is being overwritten, so the result of psx_bios_module_last_message cannot be passed here.
    std::vsnprintf(s.message, sizeof s.message, format, args);
    va_end(args);
    std::printf("psx_bios_module: %s\n", s.message);
    std::fflush(stdout);
}

void give_reason(char* err, int err_size, const char* text) {
    // Callers that want no reason may pass null or a size of 0; the test also keeps a negative
    // size from becoming a huge size_t.
    if (err == nullptr || err_size <= 0) return;
    std::snprintf(err, size_t(err_size), "%s", text);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_image(const char* path, std::vector<uint8_t>* bytes) {
    if (path == nullptr || !is_regular_file(path)) return false;
    // Opened at the end, so that tellg gives the size before anything is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // The signed test comes first: a failed tellg gives -1, which the cast would turn into a huge
    // number.
    if (size < 1 || uint64_t(size) > kReadLimit) return false;
    // A refusal above leaves the caller's vector as it was; a failed read below leaves it resized,
    // so its contents count only when the result is true.
    bytes->resize(size_t(size));
    in.seekg(0);
    return bool(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

}  // namespace bios_module

extern "C" {

void psx_bios_module_fill_callbacks(BiosModuleCallbacks* t) {
    if (t == nullptr) return;
    *t = BiosModuleCallbacks{};
    t->size = PSX_BIOS_MODULE_CALLBACKS_SIZE;
    t->arith_overflow = psx_arith_overflow;
    t->brk = psx_break;
    t->unaligned_access = psx_unaligned_access;
    t->rfe_escape_check = psx_rfe_escape_check;
    t->dirty_ram_dispatch = dirty_ram_dispatch;
    t->dirty_ram_is_dirty = dirty_ram_is_dirty;
    t->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    t->kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    t->game_address_in_text = psx_game_address_in_text;
    t->fntrace_is_game_started = fntrace_is_game_started;
    // The wrapper above, not fntrace_record itself, or guest putchar calls made through a vector
    // would miss the TTY.
    t->fntrace_record = module_fntrace_record;
    t->debug_server_trace_dispatch = debug_server_trace_dispatch;
    t->debug_server_log_probe = debug_server_log_probe;
    t->segment_miss_record_kind = psx_segment_miss_record_kind;
    // From here on the table holds addresses of host variables, so a module sees later changes and
    // can write to those not const.
    t->bios_hle_hook = &g_psx_bios_hle_hook;
    t->dispatch_depth = &g_psx_dispatch_depth;
    t->dispatch_static_hits = &g_dispatch_static_hits;
    t->debug_current_func_addr = &g_debug_current_func_addr;
    t->bail_flattened = &g_psx_bail_flattened;
    t->ram_mask = &g_psx_ram_mask;
    t->frame_count = &s_frame_count;
}

const PsxBiosBackend* psx_bios_module_load(const char* path, char* err, int err_size) {
    if (path == nullptr || path[0] == 0 || !bios_module::is_regular_file(path))
        return refuse(nullptr, err, err_size, "module file missing");
    // Cleared so that the number in the reason below cannot be left over from an earlier call.
    errno = 0;
    char loader_text[256];
    void* lib = psx_library_open(path, loader_text, sizeof loader_text);
    if (lib == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "LoadLibrary failed (%lu)", (unsigned long)errno);
        return refuse(nullptr, err, err_size, text);
    }
    const auto abi =
        reinterpret_cast<PsxBiosModuleAbiFn>(psx_library_symbol(lib, "psx_bios_module_abi"));
    const auto hash = reinterpret_cast<PsxBiosModuleCodegenHashFn>(
        psx_library_symbol(lib, "psx_bios_module_codegen_hash"));
    const auto init =
        reinterpret_cast<PsxBiosModuleInitFn>(psx_library_symbol(lib, "psx_bios_module_init"));
    const auto backend_of = reinterpret_cast<PsxBiosModuleBackendFn>(
        psx_library_symbol(lib, "psx_bios_module_backend"));
    // Tested before the first call through these pointers; a library lacking one of the four
    // exports is closed without being asked anything.
    if (abi == nullptr || hash == nullptr || init == nullptr || backend_of == nullptr)
        return refuse(lib, err, err_size, "not a BIOS module (exports missing)");
    char text[96];
    // Both version answers are compared before init, so a module built for another table layout
    // never receives the table.
    if (const uint32_t v = abi(); v != PSX_BIOS_MODULE_ABI) {
        std::snprintf(text, sizeof text, "ABI tag %08x != host %08x", unsigned(v),
                      unsigned(PSX_BIOS_MODULE_ABI));
        return refuse(lib, err, err_size, text);
    }
    if (const uint32_t v = hash(); v != PSX_BIOS_MODULE_CODEGEN_HASH) {
        std::snprintf(text, sizeof text, "codegen hash %08x != host %08x", unsigned(v),
                      unsigned(PSX_BIOS_MODULE_CODEGEN_HASH));
        return refuse(lib, err, err_size, text);
    }
    psx_bios_module_fill_callbacks(&s.table);
    // The module keeps the table's address, which is why the static copy is passed and not a local
    // one. An answer of 0 is a refusal.
    if (init(s_overlay_table != nullptr ? s_overlay_table() : nullptr, &s.table) == 0)
        return refuse(lib, err, err_size, "module init refused the callback tables");
    const PsxBiosBackend* b = backend_of();
    // The descriptor is asked for after init; its image is dereferenced for the note below, so
    // null must be ruled out here.
    if (b == nullptr || b->image == nullptr || b->dispatch == nullptr ||
        b->dispatch_call == nullptr)
        return refuse(lib, err, err_size, "module descriptor incomplete");
    if (psx_bios_register(b) == 0) return refuse(lib, err, err_size, "backend registry full");
    bios_module::note("loaded %s (%s, CRC %08X)", path,
                      b->image->image_id != nullptr ? b->image->image_id : "?",
                      unsigned(b->image->crc32));
    // The library stays open on success: the descriptor and its dispatcher were obtained from it.
    return b;
}

// Points at the live buffer: the next note replaces the text, so a caller that needs it longer
// must copy it.
const char* psx_bios_module_last_message(void) { return s.message; }

void psx_bios_module_attach_overlay_table(PsxBiosModuleOverlayTable fn) { s_overlay_table = fn; }

}  // extern "C"
