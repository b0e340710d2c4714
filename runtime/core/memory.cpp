#include "runtime/core/memory.h"

#include "diagnostics/recorder_stamps.h"
#include "diagnostics/store_watch.h"
#include "platform/zero_pages.h"
#include "runtime/core/bus_internal.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/store_attention.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The RAM buffer is always 8 MiB; only the first 2 MiB are addressable
// unless a mod asked for 8 MiB before memory_init. Page-aligned, so that
// clearing it hands its pages back instead of writing 8 MiB of zeros.
alignas(4096) uint8_t s_ram[PSX_RAM_BYTES_8MB];
alignas(64) uint8_t s_scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) uint8_t s_bios[PSX_BIOS_BYTES];
uint32_t s_mem_control[16];
uint32_t s_ram_size_register;
uint32_t s_cache_control;
uint32_t s_bios_sum;
bool s_want_8mb;
// SR reads 0 until the CPU registers it, so the bus reads it without a test.
uint32_t s_no_sr;

}  // namespace

extern "C" {

uint8_t* const g_psx_ram = s_ram;
uint32_t* g_psx_sr_ptr = &s_no_sr;
uint32_t g_psx_ram_mask = PSX_RAM_BYTES_2MB - 1;
uint32_t g_psx_ram_size = PSX_RAM_BYTES_2MB;
uint32_t i_stat;
// Beside the lines it mirrors; the idle-skip switch starts unread, which
// asks for the check and keeps the idle route off.
uint32_t g_psx_exit_attention = PSX_ATTEND_IDLE_SKIP | PSX_ATTEND_SKIP_UNREAD;
// The word is set, so every exit takes the exact test; no quiet exit yet.
uint32_t g_psx_exit_countdown = 1;
uint64_t g_psx_quiet_exit_mark = 1;
uint32_t i_mask;
// What a quiet store tests beside its line byte (store_attention.h).
uint32_t g_psx_store_attention;

void memory_init(const char* bios_path) {
    psx_ram_apply_size_request();
    psx_zero_pages(s_ram, sizeof s_ram);
    std::memset(s_scratchpad, 0, sizeof s_scratchpad);
    s_ram_size_register = 0;
    std::memset(s_mem_control, 0, sizeof s_mem_control);
    i_stat = 0;
    i_mask = 0;
    psx_exit_attention_note_lines();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    FILE* file = std::fopen(bios_path, "rb");
    if (!file) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    size_t got = std::fread(s_bios, 1, sizeof s_bios, file);
    std::fclose(file);
    if (got < sizeof s_bios) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                     int(PSX_BIOS_BYTES));
        std::exit(1);
    }

    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof s_bios; i += 4)
        sum += uint32_t(s_bios[i]) | uint32_t(s_bios[i + 1]) << 8 | uint32_t(s_bios[i + 2]) << 16 |
               uint32_t(s_bios[i + 3]) << 24;
    s_bios_sum = sum;
}

uint8_t* memory_get_ram_ptr(void) { return s_ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratchpad; }
uint8_t* memory_get_bios_ptr(void) { return s_bios; }
uint32_t memory_get_bios_checksum(void) { return s_bios_sum; }
void memory_clear_low_boot_scratch(void) { std::memset(s_ram, 0, 16); }
void memory_set_sr_ptr(uint32_t* sr) { g_psx_sr_ptr = sr != nullptr ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return *g_psx_sr_ptr; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_BYTES_2MB; }

int psx_mod_set_main_ram_8mb(int flag) {
    s_want_8mb = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_want_8mb = false; }

uint32_t psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_want_8mb ? PSX_RAM_BYTES_8MB : PSX_RAM_BYTES_2MB;
    g_psx_ram_mask = g_psx_ram_size - 1;
    // Answers kept on the code stamp were found under the old size.
    code_watch_note_rule_bounds();
    return g_psx_ram_mask;
}

uint32_t memory_get_cache_control(void) { return s_cache_control; }
void memory_set_cache_control(uint32_t value) { s_cache_control = value; }
uint32_t memory_get_control_word(uint32_t index) { return s_mem_control[index & 15]; }
void memory_set_control_word(uint32_t index, uint32_t value) { s_mem_control[index & 15] = value; }
uint32_t memory_get_ram_size_register(void) { return s_ram_size_register; }
void memory_set_ram_size_register(uint32_t value) { s_ram_size_register = value; }

}  // extern "C"

namespace {

// The event ring stamps its records with the interrupt registers.
[[maybe_unused]] const bool attached_to_recorders = [] {
    RecorderStamps part = {};
    part.irq_status = &i_stat;
    part.irq_mask = &i_mask;
    recorder_stamps_attach(&part);
    return true;
}();

// The parity and card watches keep their bits in the store-attention word.
[[maybe_unused]] const bool attached_store_watches = [] {
    diag_store_watch_attach(&g_psx_store_attention);
    return true;
}();

}  // namespace
