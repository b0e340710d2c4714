// Capture files on disk: the version 3 layout written from a snapshot, the
// content signature, and the copies and moves the commit is made of. Every
// file is read and written in pieces of 64 KiB and synced before it is moved
// into place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "overlays/overlay_capture_internal.h"
#include "platform/atomic_file.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kPiece = 65536;
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
// Each byte is XORed into the hash before the multiplication by this prime, and the product wraps
// modulo 2^64. Changing either constant changes every signature, and with it the history file
// names built from them.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Lets a File close itself on every return path of the readers. Written files stay raw pointers,
// because finish_file has to see whether the close worked.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Serves word bitmaps and page bitmaps alike, 32 flags to an element with the lowest bit first:
// index 37 is bit 5 of element 1. There is no bounds check, so callers clamp the index beforehand.
bool bit(const uint32_t* bits, uint32_t word) { return (bits[word >> 5] >> (word & 31)) & 1u; }

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
void write_base64(std::FILE* f, const uint8_t* p, size_t n) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The size must stay a multiple of 4: output grows by four characters a turn, so the buffer
    // fills exactly and the equality test below catches it before an overrun.
    char out[4096];
    size_t used = 0;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t left = uint32_t(n - i);
        // Missing bytes of the last group count as zero and become padding. A lone 0x4D gives v =
        // 0x4D0000, indexes 19 and 16, and so "TQ==".
        const uint32_t v = uint32_t(p[i]) << 16 | (left > 1 ? uint32_t(p[i + 1]) << 8 : 0) |
                           (left > 2 ? p[i + 2] : 0);
        out[used++] = kAlphabet[v >> 18];
        out[used++] = kAlphabet[(v >> 12) & 63];
        out[used++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[used++] = left > 2 ? kAlphabet[v & 63] : '=';
        if (used == sizeof out) {
            std::fwrite(out, 1, used, f);
            used = 0;
        }
    }
    std::fwrite(out, 1, used, f);
}

// The words of [start, start + length) whose bit is set, as "0x%08X" of the
// offset OR base, comma separated.
void write_pc_list(std::FILE* f, const uint32_t* bits, const uint32_t* also, uint32_t start,
                   uint32_t length, uint32_t base) {
    std::fputc('[', f);
    bool first = true;
    for (uint32_t off = start; off < start + length; off += 4) {
        const uint32_t w = off >> 2;
        // With a second bitmap a word must be set in both, which narrows the dispatch entries to
        // one segment; null lists everything set in the first.
        if (!bit(bits, w) || (also && !bit(also, w))) continue;
        // OR works as addition here because the offsets stay below 8 MiB and the bases only use
        // the top three bits: offset 0x10000 with the kseg1 base prints 0xA0010000.
        std::fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", off | base);
        first = false;
    }
    std::fputc(']', f);
}

void write_region(std::FILE* f, bool& first_region, uint32_t start, uint32_t length, uint32_t guard,
                  const uint32_t* dispatch_bits, const uint32_t* segment_bits,
                  const uint32_t* exec_bits, const uint8_t* ram) {
    // The separator goes before each region but the first. The flag belongs to the caller and
    // lives across all windows, so regions of different windows are separated too.
    if (!first_region) std::fputs(",\n", f);
    first_region = false;
    std::fputs("  {\n    \"schema\": \"brantovex overlay capture v3\",\n", f);
    std::fprintf(f, "    \"load_addr\": \"0x%08X\",\n",
                 (start & g_psx_ram_mask & 0x7FFFFFu) | 0x80000000u);
    // The size includes the guard bytes, so a reader subtracts guard_bytes to get the length of
    // the selected pages.
    std::fprintf(f, "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"", length,
                 guard);
    write_base64(f, ram + start, length);
    std::fputs("\",\n    \"executed_pcs\": ", f);
    write_pc_list(f, exec_bits, nullptr, start, length, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_pcs\": ", f);
    write_pc_list(f, dispatch_bits, nullptr, start, length, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_segments\": {\"kuseg\": ", f);
    write_pc_list(f, dispatch_bits, segment_bits, start, length, 0);
    std::fputs(", \"kseg0\": ", f);
    // The three segment bitmaps lie back to back in the order kuseg, kseg0, kseg1, each
    // OVERLAY_CAPTURE_BITMAP_WORDS long.
    write_pc_list(f, dispatch_bits, segment_bits + OVERLAY_CAPTURE_BITMAP_WORDS, start, length,
                  0x80000000u);
    std::fputs(", \"kseg1\": ", f);
    write_pc_list(f, dispatch_bits, segment_bits + 2 * OVERLAY_CAPTURE_BITMAP_WORDS, start, length,
                  0xA0000000u);
    std::fputs("},\n    \"function_entry_pcs\": [],\n    \"seeds\": ", f);
    write_pc_list(f, dispatch_bits, nullptr, start, length, 0x80000000u);
    std::fputs("\n  }", f);
}

// Each maximal run of selected pages inside [first_page, end_page) is one
// region, with 4 guard bytes when RAM goes on after it; a region where
// nothing ran and nothing was entered is left out.
void write_json_window(std::FILE* f, bool& first_region, uint32_t first_page, uint32_t end_page,
                       uint32_t ram_size, const uint32_t* page_bits, const uint32_t* dispatch_bits,
                       const uint32_t* segment_bits, const uint32_t* exec_bits,
                       const uint8_t* ram) {
    uint32_t page = first_page;
    while (page < end_page) {
        if (!bit(page_bits, page)) {
            page++;
            continue;
        }
        uint32_t end = page;
        while (end < end_page && bit(page_bits, end)) end++;
        const uint32_t start = page * kPage;
        uint32_t length = (end - page) * kPage;
        page = end;
        // Pages are visited in ascending order, so once a run starts past RAM the later ones do
        // too.
        if (start >= ram_size) break;
        if (length > ram_size - start) length = ram_size - start;
        uint32_t guard = 0;
        // The sum is taken in 64 bits so that it cannot wrap. With 2 MiB of RAM, pages 16 and 17
        // give start 0x10000 and length 8192 + 4 = 8196; a run ending at the last page gets no
        // guard.
        if (uint64_t(start) + length + 4 <= ram_size) {
            guard = 4;
            length += 4;
        }
        bool evidence = false;
        // Either bitmap is enough, and the scan stops at the first hit. The length already
        // contains the guard, so a set bit on the guard word counts as well.
        for (uint32_t w = start >> 2; w < (start + length) >> 2 && !evidence; w++)
            evidence = bit(exec_bits, w) || bit(dispatch_bits, w);
        if (evidence)
            write_region(f, first_region, start, length, guard, dispatch_bits, segment_bits,
                         exec_bits, ram);
    }
}

// Flushes, syncs and closes; true when all of it worked.
bool finish_file(std::FILE* f) {
    // The order matters: fflush hands the buffered bytes to the system before fsync forces them to
    // disk. ferror catches earlier writes whose results were not checked.
    bool ok = !std::ferror(f) && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    // The close runs even after a failure, so the stream is gone whatever the result.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

File open_read(const char* path) { return File(std::fopen(path, "rb")); }

}  // namespace

bool write_json_snapshot(const char* path, uint32_t word_count, const uint32_t* page_bits,
                         const uint32_t* dispatch_bits, const uint32_t* segment_bits,
                         const uint32_t* exec_bits, const uint8_t* ram) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    // Must come before the first write, since a stream's buffer can only be chosen before it is
    // used.
    std::setvbuf(f, nullptr, _IOFBF, kPiece);
    // RAM never reaches past the pages the bitmap and the 8 MiB evidence cover.
    uint32_t ram_size = g_psx_ram_size;
    // One bitmap element covers 32 pages, or 128 KiB, so 16 elements cover 2 MiB. The comparison
    // is 64-bit; when it holds, the product is below a 32-bit value and the plain multiplication
    // cannot overflow.
    if (uint64_t(ram_size) > uint64_t(word_count) * 32 * kPage) ram_size = word_count * 32 * kPage;
    // One evidence element covers 32 words of 4 bytes, hence 128 bytes each and 8 MiB in total.
    // Past that, the bit lookups would leave the bitmaps.
    if (ram_size > OVERLAY_CAPTURE_BITMAP_WORDS * 128)
        ram_size = OVERLAY_CAPTURE_BITMAP_WORDS * 128;
    const uint32_t floor_page = g_dirty_ram.g_overlay_region_floor / kPage, all = word_count * 32;
    // Runs are cut at page 16 (offset 0x10000) and at the overlay floor, so selected pages on both
    // sides of an edge become separate regions.
    const uint32_t edges[4] = {0, 16, floor_page, all};
    bool first_region = true;
    std::fputs("[\n", f);
    for (int i = 0; i < 3; i++) {
        const uint32_t end = edges[i + 1] < all ? edges[i + 1] : all;
        if (end > edges[i])
            write_json_window(f, first_region, edges[i], end, ram_size, page_bits, dispatch_bits,
                              segment_bits, exec_bits, ram);
    }
    // With no region written the file is still a valid, empty JSON array.
    std::fputs("\n]\n", f);
    return finish_file(f);
}

uint64_t capture_file_sig(const char* path) {
    File f = open_read(path);
    if (!f) return 0;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    uint64_t h = kFnvBasis;
    size_t n;
    while ((n = std::fread(piece.get(), 1, kPiece, f.get())) > 0)
        for (size_t i = 0; i < n; i++) h = (h ^ piece[i]) * kFnvPrime;
    // 0 is reserved for failure, and a read error midway counts as one. An empty file returns the
    // basis, which is not 0.
    return std::ferror(f.get()) ? 0 : h;
}

bool capture_files_equal(const char* a, const char* b) {
    File fa = open_read(a), fb = open_read(b);
    if (!fa || !fb) return false;
    std::unique_ptr<uint8_t[]> pa(new uint8_t[kPiece]), pb(new uint8_t[kPiece]);
    for (;;) {
        const size_t na = std::fread(pa.get(), 1, kPiece, fa.get());
        const size_t nb = std::fread(pb.get(), 1, kPiece, fb.get());
        if (na != nb || std::memcmp(pa.get(), pb.get(), na) != 0) return false;
        // A short read means end of file or an error, so both streams are checked before the files
        // count as equal. Files of an exact multiple of 64 KiB end with a round of two empty
        // reads.
        if (na < kPiece) return !std::ferror(fa.get()) && !std::ferror(fb.get());
    }
}

bool capture_copy_file(const char* src, const char* dst) {
    File in = open_read(src);
    if (!in) return false;
    // Opening empties an existing dst, which is why the source is opened first: a missing source
    // leaves dst untouched.
    std::FILE* out = std::fopen(dst, "wb");
    if (!out) return false;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(piece.get(), 1, kPiece, in.get())) > 0)
        ok = std::fwrite(piece.get(), 1, n, out) == n;
    if (std::ferror(in.get())) ok = false;
    // Called even after a failed copy, because it is what closes the output.
    if (!finish_file(out)) ok = false;
    if (!ok) std::remove(dst);
    return ok;
}

bool capture_move_replace(const char* from, const char* to) {
    return psx_rename_durable(from, to) == 0;
}

bool copy_file_atomic(const char* src, const char* dst) {
    char temp[700];
    // The temporary file sits beside dst, so the move stays within one folder, and the process id
    // keeps two processes apart. A name that does not fit fails before anything is written.
    const int n = std::snprintf(temp, sizeof temp, "%s.tmp-p%d", dst, int(::getpid()));
    if (n < 0 || size_t(n) >= sizeof temp) return false;
    if (capture_copy_file(src, temp) && capture_move_replace(temp, dst)) return true;
    std::remove(temp);
    return false;
}
