// Writing the container: the header, then every section of the table in
// order, into a file or a memory sink; saving a file through an atomic
// replacement; the one-shot capture at game start.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/psx_runtime.h"
#include "platform/atomic_file.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/dispatch/fntrace.h"
#include "state/savestate.h"
#include "state/savestate_sections.h"
#include "state/scratch_buffer.h"

using namespace bx_state;

namespace {

constexpr uint64_t kFirstGrowth = 256 * 1024;
constexpr uint64_t kCompressedInitial = 2 * 1024 * 1024;
constexpr uint64_t kRawInitial = 0xC00000;
// Sections shorter than this many bytes are stored as they are.
constexpr uint64_t kCompressFrom = 256;

// Two buffers are needed because a section built in s_section is still being read while its
// compressed form is written to s_deflate. Both are shared by every save, so two saves must not
// run at once.
ScratchBuffer s_section;  // a device section before it is written
ScratchBuffer s_deflate;  // a compressed section

// Every byte of the container passes through here, which is what lets the checksum cover it all.
// Returns false on a failed write or allocation, and the save is then abandoned.
bool bs_write(BootStateSink* sink, const void* bytes, uint64_t len) {
    if (len == 0) return true;
    // A raw sink is an in-memory copy taken every few frames: no checksum.
    if (!sink->raw)
        for (uint64_t done = 0; done < len;) {
            // crc32() takes its length as a uInt, so long input is fed in pieces of at most 1 GiB,
            // each continuing from the previous sum.
            const uInt part = uInt(len - done < 0x40000000u ? len - done : 0x40000000u);
            sink->crc = uint32_t(crc32(sink->crc, static_cast<const Bytef*>(bytes) + done, part));
            done += part;
        }
    if (sink->file) return std::fwrite(bytes, 1, len, sink->file) == len;
    // Without this test the addition below could wrap and make a huge request look as if it fits.
    if (len > UINT64_MAX - sink->used) return false;
    const uint64_t need = sink->used + len;
    if (need > sink->capacity) {
        // Doubles until the data fits: with 2 MiB of capacity and 5 MiB needed it goes to 4, then
        // 8. The loop stops once cap passes INT64_MAX, before another doubling could wrap.
        uint64_t cap = sink->capacity ? sink->capacity * 2 : kFirstGrowth;
        while (cap < need && cap <= uint64_t(INT64_MAX)) cap *= 2;
        if (cap > uint64_t(INT64_MAX) || cap > SIZE_MAX) return false;
        // The result goes into p first, because a failed realloc leaves the old block alive; the
        // sink keeps it and its owner can still free it.
        void* p = std::realloc(sink->buffer, size_t(cap));
        if (!p) return false;
        sink->buffer = static_cast<uint8_t*>(p);
        sink->capacity = cap;
    }
    std::memcpy(sink->buffer + sink->used, bytes, size_t(len));
    sink->used = need;
    return true;
}

// Sixteen bytes: id, encoding (0 raw, 1 compressed), then the stored length as low and high words.
// For a compressed section that length includes the 4-byte raw length in front of the stream.
bool write_section_header(BootStateSink* sink, uint32_t id, uint32_t encoding, uint64_t len) {
    uint8_t h[16];
    SnapshotCursor c = pst_cursor(h, sizeof h);
    pst_w_u32(&c, id);
    pst_w_u32(&c, encoding);
    pst_w_u32(&c, uint32_t(len));
    pst_w_u32(&c, uint32_t(len >> 32));
    return bs_write(sink, h, sizeof h);
}

// Compressed (zlib level 1) behind its u32 raw length in a non-raw sink when
// it is 256 bytes or more, else raw. A failed compression stores it raw.
bool write_section(BootStateSink* sink, uint32_t id, const uint8_t* bytes, uint64_t len) {
    // The upper limit is there because the raw length is stored in 32 bits.
    if (!sink->raw && len >= kCompressFrom && len <= 0xFFFFFFFFull) {
        uLongf stream = compressBound(uLong(len));
        uint8_t* z = s_deflate.reserve(size_t(stream) + 4);
        // stream goes in as the room available and comes back as the size produced. The first 4
        // bytes of z are left free for the raw length, so a 4096-byte section that packs to 900 is
        // stored with length 904.
        if (z && compress2(z + 4, &stream, bytes, uLong(len), 1) == Z_OK) {
            SnapshotCursor c = pst_cursor(z, 4);
            pst_w_u32(&c, uint32_t(len));
            return write_section_header(sink, id, 1, uint64_t(stream) + 4) &&
                   bs_write(sink, z, uint64_t(stream) + 4);
        }
    }
    return write_section_header(sink, id, 0, len) && bs_write(sink, bytes, len);
}

// Optional sections are left out when empty; the others are written even at length 0. The section
// count and the writing loop both ask this function, so the count in the header matches what
// follows.
bool written(const Section& s) {
    const bool sized = s.presence == Presence::WhenInUse || s.presence == Presence::WhenKept;
    return !sized || s.bytes() != 0;
}

// A viewed section is written straight from the memory it exposes, without a copy into s_section.
// The others are first serialised into that buffer.
bool write_module_section(BootStateSink* sink, const Section& s, const CPUState* cpu) {
    const uint64_t len = s.bytes();
    if (s.viewed()) {
        const uint8_t* bytes = s.view(sink->raw != 0);
        // A null view is acceptable only for an empty section.
        if (!bytes && len) return false;
        return write_section(sink, s.id, bytes, len);
    }
    if (!s.writable() || len > SIZE_MAX) return false;
    uint8_t* buf = s_section.reserve(size_t(len));
    if (!buf || !s.write(buf, cpu)) return false;
    return write_section(sink, s.id, buf, len);
}

// A file sink has written only when its bytes reached the disk.
bool finish_file(FILE* file) {
    // The flush must come first: fsync() only covers what stdio has already handed to the system.
    // Targets that are not regular files skip the fsync.
    if (std::fflush(file) != 0 || std::ferror(file)) return false;
    struct stat st;
    const int fd = fileno(file);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) return false;
    return true;
}

// On success the caller owns *blob and releases it with free(). On failure *blob is null and *size
// is 0, provided both pointers were given.
int save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** blob,
                size_t* size, bool raw) {
    if (!blob || !size) return 0;
    *blob = nullptr;
    *size = 0;
    BootStateSink sink{};
    sink.raw = raw ? 1 : 0;
    sink.capacity = raw ? kRawInitial : kCompressedInitial;
    sink.buffer = static_cast<uint8_t*>(std::malloc(size_t(sink.capacity)));
    if (!sink.buffer) return 0;
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        // Frees the sink's pointer, since the buffer may have moved while it grew.
        std::free(sink.buffer);
        return 0;
    }
    *blob = sink.buffer;
    *size = size_t(sink.used);
    return 1;
}

// An empty path means no capture is pending.
char s_capture_path[512];
uint32_t s_capture_checksum;
uint32_t s_capture_entry_pc;

}  // namespace

extern "C" {

int boot_state_sections_complete(void) {
    size_t n;
    const Section* rows = sections(&n);
    for (size_t i = 0; i < n; i++) {
        const Section& s = rows[i];
        if (!s.writable()) return 0;
    }
    return 1;
}

int boot_state_save_to(BootStateSink* sink, CPUState* cpu, uint32_t bios_checksum,
                       uint32_t entry_pc) {
    // Checked before the first byte, so a table with an unwritable section fails without leaving
    // partial output.
    if (!sink || !cpu || !boot_state_sections_complete()) return 0;
    // Devices are brought up to the clock before sizes are counted and sections read, so both
    // describe the same moment.
    psx_devices_settle_to_clock();
    size_t n;
    const Section* rows = sections(&n);
    // The count goes into the header ahead of the sections, so it is worked out in advance. Raw
    // sinks carry no checksum section and start at 0.
    uint32_t count = sink->raw ? 0 : 1;  // the closing checksum
    for (size_t i = 0; i < n; i++) count += written(rows[i]) ? 1 : 0;
    sink->crc = 0;

    uint8_t header[BOOT_STATE_HEADER_BYTES];
    SnapshotCursor c = pst_cursor(header, sizeof header);
    pst_w_u32(&c, BOOT_STATE_MAGIC);
    pst_w_u32(&c, BOOT_STATE_VERSION);
    pst_w_u32(&c, bios_checksum);
    pst_w_u32(&c, entry_pc);
    pst_w_u32(&c, PSX_CODEGEN_HASH);
    pst_w_u32(&c, uint32_t(PSX_CODEGEN_ABI_TAG));
    pst_w_u32(&c, PSX_CODEGEN_VERSION);
    pst_w_u32(&c, count);
    // The RAM size is folded into the layout word: with 8 MB active the cookie changes it,
    // otherwise XOR with 0 leaves it alone.
    pst_w_u32(&c, psx_mod_memory_layout_cookie() ^
                      (psx_ram_8mb_active() ? BOOT_STATE_RAM_8MB_COOKIE : 0u));
    if (!bs_write(sink, header, sizeof header)) return 0;

    for (size_t i = 0; i < n; i++)
        if (written(rows[i]) && !write_module_section(sink, rows[i], cpu)) return 0;
    if (!sink->raw) {
        // CRC-32 of every byte before it, so damage to a raw section shows.
        uint8_t crc[4];
        SnapshotCursor k = pst_cursor(crc, sizeof crc);
        // The sum is copied out before write_section() runs, because writing the section's own
        // header advances sink->crc. At 4 bytes the section stays below the compression threshold.
        pst_w_u32(&k, sink->crc);
        if (!write_section(sink, BS_SEC_CHECKSUM, crc, sizeof crc)) return 0;
    }
    return sink->file ? (finish_file(sink->file) ? 1 : 0) : 1;
}

int boot_state_save_buffer(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** blob,
                           size_t* size) {
    return save_buffer(cpu, bios_checksum, entry_pc, blob, size, false);
}

int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** blob, size_t* size) {
    return save_buffer(cpu, bios_checksum, entry_pc, blob, size, true);
}

// The container is built in memory and replaces the file in one rename, so a
// failed save leaves the previous file as it was.
int boot_state_save(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, const char* path) {
    if (!path || !*path) return 0;
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &blob, &size)) return 0;
    // psx_write_file_atomic() reports success as 0, while this function returns 1 for it. The blob
    // is freed either way.
    const int ok = psx_write_file_atomic(path, blob, size) == 0;
    std::free(blob);
    return ok;
}

// Arms one capture and replaces any earlier one; a null path disarms it. The path is copied, so
// the caller's string need not outlive the call.
void boot_state_set_capture(const char* path, uint32_t checksum, uint32_t entry_pc) {
    s_capture_path[0] = 0;
    if (path) std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path);
    s_capture_checksum = checksum;
    s_capture_entry_pc = entry_pc;
    // The capture is taken where tracing sees the game start.
    static const FntraceHooks hooks = {nullptr, nullptr, boot_state_trigger_capture};
    fntrace_attach_hooks(&hooks);
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return;
    boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path);
    // Cleared whether or not the save worked, so later triggers do nothing until a new path is
    // set.
    s_capture_path[0] = 0;
}

}  // extern "C"
