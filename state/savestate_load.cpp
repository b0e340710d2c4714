// Reading the container: the header check with its reasons, then a parse
// phase that bounds, inflates and checks every section against the table
// before anything is restored, then the apply loop in file order.
#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "generated/psx_runtime.h"
#include "platform/perf_counter.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/devices/spu/spu.h"
#include "state/savestate.h"
#include "state/savestate_sections.h"

using namespace bx_state;

namespace {

// Turns a byte image back into a running machine in two phases. load_buffer first has the header
// compared with this build and machine, then parse_sections walks the sections, inflates them and
// collects a list of checked payloads. Only then does it run each section's reader over that list.
// boot_state_load merely reads a file into memory and joins the same path. A failure leaves one
// line in s_error for boot_state_last_error, which the next load_buffer call clears.
constexpr uint32_t kMaxSections = 256;
// The highest id that has a bit in the 32-bit seen mask.
constexpr uint32_t kLastKnownId = 31;
constexpr uint64_t kMiB = 1024 * 1024;

uint32_t get32(const uint8_t* p) {
    // Built byte by byte, so the data may be unaligned and the host's byte order does not matter.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t expected_cookie() {
    // XOR keeps the RAM size separable from the rest of the layout, so the header check can tell
    // when that alone differs.
    return psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? BOOT_STATE_RAM_8MB_COOKIE : 0u);
}

// Reasons joined by commas into a caller's buffer, as long as space remains.
struct Reasons {
    char* out;
    size_t size;
    // Set even when there is no buffer or no room, because the verdict rests on it and not on the
    // text.
    bool any = false;

    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        any = true;
        if (!out || size == 0) return;
        // Appends at the current end, so the buffer must hold a terminated string beforehand;
        // boot_state_check_buffer empties it first.
        size_t used = std::strlen(out);
        if (used && used + 1 < size) {
            out[used++] = ',';
            out[used] = 0;
        }
        if (used + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(out + used, size - used, fmt, ap);
        va_end(ap);
    }
};

struct Parsed {
    const Section* row;
    // Points into the caller's data for a raw section, or into Parse::owned for an inflated one.
    // Both must outlive the apply loop.
    const uint8_t* data;
    uint64_t size;
};

double ms(uint64_t ticks) { return double(ticks) * 1000.0 / double(psx_perf_frequency()); }

// Everything a load needs, checked. Inflated payloads live in `owned`.
struct Parse {
    std::vector<Parsed> sections;
    // The vector may move its pointers as it grows, but the blocks stay where they are, so
    // Parsed::data remains valid.
    std::vector<std::unique_ptr<uint8_t[]>> owned;
    uint64_t inflate_ticks = 0;
};

// The most all sections of a valid state of this machine hold together.
uint64_t total_bound() {
    size_t n;
    const Section* rows = sections(&n);
    uint64_t total = 0;
    // Asks the table for its limits on each load instead of keeping a constant.
    for (size_t i = 0; i < n; i++) total += section_max_bytes(rows[i]);
    return total;
}

// Why the last load refused its state, one line ("" after a success).
char s_error[320];

void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // A longer message is cut to fit and still terminated.
    std::vsnprintf(s_error, sizeof s_error, fmt, ap);
    va_end(ap);
}

const char* section_name(uint32_t id) {
    // Indexed by section id, so the order must follow BootStateSectionId. Ids past the end, from
    // 21, read as "unknown".
    static const char* const names[] = {
        "?",           "CPU",           "RAM",          "scratchpad",
        "interrupts",  "root counters", "cycle count",  "GPU",
        "VRAM",        "SPU",           "sound RAM",    "CD-ROM",
        "DMA",         "SIO",           "dirty RAM",    "MDEC",
        "cache tags",  "mod memory",    "game started", "checksum",
        "mix position"};
    return id < sizeof names / sizeof names[0] ? names[id] : "unknown";
}

// "section 5 (root counters), the 6th in the file: <why>".
#define SECTION_FAIL(id, index, fmt, ...)                                                      \
    (set_error("section %u (%s), number %u in the file: " fmt, unsigned(id), section_name(id), \
               unsigned(index) + 1, ##__VA_ARGS__),                                            \
     false)

// The closing checksum is checked before any section is inflated, so a
// damaged file costs no inflating. A walk that runs into a broken header
// stops here and leaves the reason to the full parse.
bool checksum_holds(const uint8_t* data, size_t size, const BootStateHeader& h) {
    uint64_t pos = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; i++) {
        // pos never passes size, as the length test below holds before each advance, so this
        // subtraction cannot wrap. The caller has already made sure of 36 header bytes.
        if (size - pos < 16) return true;
        const uint32_t id = get32(data + pos);
        const uint64_t len = uint64_t(get32(data + pos + 8)) | uint64_t(get32(data + pos + 12))
                                                                   << 32;
        if (len > size - pos - 16) return true;
        if (id == BS_SEC_CHECKSUM && len == 4 && i + 1 == h.section_count) {
            const uint32_t want = get32(data + pos + 16);
            // Covers the file header and all earlier sections, up to but not including the
            // checksum's own 16-byte section header.
            const uint32_t got = uint32_t(crc32(0L, data, uInt(pos)));
            if (got == want) return true;
            return SECTION_FAIL(id, i,
                                "the file's bytes do not match its checksum (CRC-32 %08X, "
                                "stored %08X)",
                                got, want);
        }
        pos += 16 + len;
    }
    // A state with no checksum section passes too.
    return true;
}

bool parse_sections(const uint8_t* data, size_t size, const BootStateHeader& h, Parse& out) {
    if (!checksum_holds(data, size, h)) return false;
    uint64_t pos = BOOT_STATE_HEADER_BYTES;
    uint32_t seen = 0;  // bit id for ids 1..31
    bool game_started_seen = false;
    const uint64_t total_max = total_bound();
    // Summed over the whole walk, because section_max_bytes limits one section at a time and
    // repeated sections would each pass it.
    uint64_t total = 0;
    for (uint32_t i = 0; i < h.section_count; i++) {
        if (size - pos < 16)
            return set_error("the file ends inside the header of section number %u of %u",
                             unsigned(i) + 1, unsigned(h.section_count)),
                   false;
        const uint32_t id = get32(data + pos);
        const uint32_t encoding = get32(data + pos + 4);
        const uint64_t len = uint64_t(get32(data + pos + 8)) | uint64_t(get32(data + pos + 12))
                                                                   << 32;
        pos += 16;
        // Compared with the bytes that remain rather than added to pos, so a huge 64-bit length
        // cannot wrap around.
        if (len > BOOT_STATE_MAX_BYTES || len > size - pos)
            return SECTION_FAIL(id, i, "its %llu bytes run past the end of the file",
                                static_cast<unsigned long long>(len));
        const uint8_t* payload = data + pos;
        pos += len;
        // Encoding 1 is compressed and starts with a 4-byte inflated length, hence the minimum of
        // 4.
        if (encoding > 1 || (encoding == 1 && len < 4))
            return SECTION_FAIL(id, i, "encoding %u is not known", unsigned(encoding));
        // The range test also guards the shift, which is undefined for ids of 32 and more.
        if (id >= 1 && id <= kLastKnownId) seen |= 1u << id;
        if (id == BS_SEC_CHECKSUM) {
            // The writer's last section, CRC-32 of every byte before it,
            // checked before the walk (checksum_holds).
            if (encoding != 0 || len != 4 || i + 1 != h.section_count)
                return SECTION_FAIL(id, i, "not a 4-byte raw checksum closing the file");
            continue;
        }
        const Section* row = section_for(id);
        if (!row) continue;  // ids 21..31 and above: skipped, never inflated
        if (id == BS_SEC_GAME_STARTED) {
            if (game_started_seen) return SECTION_FAIL(id, i, "it appears twice");
            game_started_seen = true;
        }
        const uint64_t bound = section_max_bytes(*row);
        uint64_t raw_len = len;
        // The claimed length is read and bounded before it is used as the size of an allocation.
        if (encoding == 1) raw_len = get32(payload);
        if (raw_len > bound || raw_len > BOOT_STATE_MAX_BYTES)
            return SECTION_FAIL(id, i, "%llu bytes, at most %llu fit",
                                static_cast<unsigned long long>(raw_len),
                                static_cast<unsigned long long>(bound));
        total += raw_len;
        if (total > total_max)
            return SECTION_FAIL(id, i, "the sections hold more than a state of this machine");
        if (encoding == 1) {
            if (raw_len == 0) return SECTION_FAIL(id, i, "compressed, but of length 0");
            // The nothrow form turns a lack of memory into a refused load instead of an exception.
            std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[raw_len]);
            if (!buf) return SECTION_FAIL(id, i, "no memory to inflate it");
            const uint64_t t0 = psx_perf_counter();
            // Goes in as the room available and comes out as the bytes produced. A stream that
            // yields fewer than its prefix claims is refused, so no tail of the buffer is left
            // unfilled.
            uLongf got = uLongf(raw_len);
            const int rc = uncompress(buf.get(), &got, payload + 4, uLong(len - 4));
            out.inflate_ticks += psx_perf_counter() - t0;
            if (rc != Z_OK || got != raw_len)
                return SECTION_FAIL(id, i, "its compressed data is damaged");
            // Taken before the move below, which empties buf; the block's address does not change.
            payload = buf.get();
            out.owned.push_back(std::move(buf));
        }
        // Runs on the inflated bytes, so both encodings meet the same test.
        if (!section_accepts(*row, payload, raw_len))
            return SECTION_FAIL(id, i, "its %llu bytes are not a valid %s state",
                                static_cast<unsigned long long>(raw_len), section_name(id));
        out.sections.push_back({row, payload, raw_len});
    }
    // The walk must end exactly at the end of the data: 10 extra bytes after the last section
    // refuse the state.
    if (pos != size)
        return set_error("%llu bytes follow the last section",
                         static_cast<unsigned long long>(size - pos)),
               false;
    // The required set.
    size_t n;
    const Section* rows = sections(&n);
    for (size_t i = 0; i < n; i++) {
        const Section& s = rows[i];
        bool required = false;
        switch (s.presence) {
            case Presence::Always:
                // A section required from version 9 may be absent from a version 8 state, but not
                // from a version 9 one.
                required = h.version >= s.required_from;
                break;
            case Presence::Optional:
            case Presence::WhenKept:
                required = false;
                break;
            case Presence::WhenInUse:
                // Depends on the machine as it is now: if the device has data to keep, the state
                // must bring its section.
                required = s.bytes() != 0;
                break;
        }
        if (required && !(seen & (1u << s.id)))
            return set_error("section %u (%s) is missing", unsigned(s.id), section_name(s.id)),
                   false;
    }
    return true;
}

// Check, parse and apply; `timing` prints the load-timing line of a load
// the player asked for (a rollback prints none).
int load_buffer(const void* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc,
                CPUState* cpu, bool timing) {
    const uint64_t t_entry = psx_perf_counter();
    // Cleared at the start, so a load that succeeds leaves an empty text.
    s_error[0] = 0;
    char reason[256];
    // Giving a buffer makes the check gather its reasons instead of stopping at the first
    // mismatch.
    if (!boot_state_check_buffer(data, size, bios_checksum, entry_pc, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        set_error("header: %s", reason[0] ? reason : "unknown");
        return 0;
    }
    psx_devices_settle();  // a section the load leaves alone keeps its device current
    // The comma runs set_error and returns 0; the same form recurs below.
    if (!cpu) return set_error("no CPU context"), 0;
    BootStateHeader h;
    boot_state_parse_header(data, &h);
    // Bounds the walk over the sections before it starts.
    if (h.section_count < 1 || h.section_count > kMaxSections)
        return set_error("header: %u sections (want 1..%u)", unsigned(h.section_count),
                         unsigned(kMaxSections)),
               0;

    Parse parse;
    // The last exit before sections are applied. The payloads belong to parse, which therefore has
    // to live until the loop is done.
    if (!parse_sections(static_cast<const uint8_t*>(data), size, h, parse)) return 0;

    // Everything is checked: from here on nothing can refuse. Batched cycles
    // go into the clock before the clock is replaced.
    psx_cyc_batch_flush();
    spu_mix_position_forget();  // a file without one re-bases the mix
    // One total per timing group, indexed by the row's timing value.
    uint64_t ticks[4] = {0, 0, 0, 0};
    for (const Parsed& p : parse.sections) {
        const uint64_t t0 = psx_perf_counter();
        const int ok = p.row->read(p.data, p.size, cpu);
        ticks[p.row->timing] += psx_perf_counter() - t0;
        if (!ok)
            return set_error("section %u (%s): its device did not take it", unsigned(p.row->id),
                             section_name(p.row->id)),
                   0;
    }
    // Placed after the loop so that it runs once, with all the restored sections in place.
    overlay_watch_invalidate_after_ram_restore();
    if (timing)
        std::fprintf(stderr,
                     "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                     "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                     ms(parse.inflate_ticks), ms(ticks[Section::Ram]), ms(ticks[Section::Vram]),
                     ms(ticks[Section::SoundRam]), ms(ticks[Section::Other]),
                     ms(psx_perf_counter() - t_entry), size);
    return 1;
}

}  // namespace

extern "C" {

int boot_state_parse_header(const void* data, BootStateHeader* header) {
    if (!data || !header) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Reads the nine consecutive fields as an array, so their order in BootStateHeader is the
    // order in the file: 9 words of 4 bytes make the 36-byte header. The caller must supply that
    // many bytes, since no size is passed.
    uint32_t* words = &header->magic;
    for (int i = 0; i < 9; i++) words[i] = get32(p + 4 * i);
    return 1;
}

int boot_state_check_buffer(const void* data, size_t size, uint32_t bios_checksum,
                            uint32_t entry_pc, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    Reasons r{reason, reason_size};
    // With no reason buffer the first mismatch settles the result; with one, later fields are
    // still compared so that the text can name several.
    const bool stop_first = !reason;
    if (!data || size < BOOT_STATE_HEADER_BYTES) {
        r.add("missing_or_truncated");
        return 0;
    }
    if (size > BOOT_STATE_MAX_BYTES) {
        r.add("too_large");
        return 0;
    }
    BootStateHeader h;
    boot_state_parse_header(data, &h);
    if (h.magic != BOOT_STATE_MAGIC) {
        r.add("magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
        if (stop_first) return 0;
    }
    const uint32_t cookie = expected_cookie();
    if (h.layout_cookie != cookie) {
        // Flipping the RAM flag in the state's cookie gives ours exactly when the RAM size is the
        // sole difference.
        if ((h.layout_cookie ^ BOOT_STATE_RAM_8MB_COOKIE) == cookie) {
            const unsigned now = unsigned(memory_get_ram_bytes() / kMiB);
            // The state's size is the opposite of the current mode: with 8 MiB active, the state
            // must be a 2 MiB one.
            r.add("main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u, now);
        } else {
            r.add("enhancement_memory_layout");
        }
        // Ends the check even when reasons are being gathered, unlike the mismatches around it.
        return 0;
    }
    if (h.version < BOOT_STATE_MIN_VERSION || h.version > BOOT_STATE_VERSION) {
        r.add("version=%u(want %u..%u)", h.version, BOOT_STATE_MIN_VERSION, BOOT_STATE_VERSION);
        if (stop_first) return 0;
    }
    if (h.bios_checksum != bios_checksum) {
        r.add("bios=%08X(want %08X)", h.bios_checksum, bios_checksum);
        if (stop_first) return 0;
    }
    if (h.entry_pc != entry_pc) {
        r.add("entry=%08X(want %08X)", h.entry_pc, entry_pc);
        if (stop_first) return 0;
    }
    // This and the next two tests tie a state to the generated code it was saved with.
    if (h.codegen_hash != PSX_CODEGEN_HASH) {
        r.add("codegen_hash=%08X(want %08X)", h.codegen_hash, PSX_CODEGEN_HASH);
        if (stop_first) return 0;
    }
    if (h.abi_tag != uint32_t(PSX_CODEGEN_ABI_TAG)) {
        r.add("abi_tag=%d(want %d)", int(h.abi_tag), PSX_CODEGEN_ABI_TAG);
        if (stop_first) return 0;
    }
    if (h.codegen_version != PSX_CODEGEN_VERSION) {
        r.add("codegen_ver=%u(want %u)", h.codegen_version, PSX_CODEGEN_VERSION);
        if (stop_first) return 0;
    }
    return r.any ? 0 : 1;
}

int boot_state_load_buffer(const void* data, size_t size, uint32_t bios_checksum, uint32_t entry_pc,
                           CPUState* cpu) {
    return load_buffer(data, size, bios_checksum, entry_pc, cpu, true);
}

int boot_state_restore_buffer(const void* data, size_t size, uint32_t bios_checksum,
                              uint32_t entry_pc, CPUState* cpu) {
    return load_buffer(data, size, bios_checksum, entry_pc, cpu, false);
}

const char* boot_state_last_error(void) { return s_error; }

int boot_state_load(const char* path, uint32_t bios_checksum, uint32_t entry_pc, CPUState* cpu) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        set_error("the file cannot be opened");
        return 0;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        set_error("the file cannot be read");
        return 0;
    }
    const long size = std::ftell(f);
    // ftell reports failure as -1, which the lower limit catches. Testing both limits here also
    // keeps the allocation to at most 64 MiB.
    if (size < long(BOOT_STATE_HEADER_BYTES) || size > long(BOOT_STATE_MAX_BYTES)) {
        std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", size, path);
        std::fclose(f);
        set_error("the file is %ld bytes", size);
        return 0;
    }
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size_t(size)]);
    // Each step runs only if the one before succeeded, and the result is kept so that the file is
    // closed on either outcome.
    const bool read = buf && std::fseek(f, 0, SEEK_SET) == 0 &&
                      std::fread(buf.get(), 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!read) return set_error("the file cannot be read"), 0;
    return boot_state_load_buffer(buf.get(), size_t(size), bios_checksum, entry_pc, cpu);
}

}  // extern "C"
