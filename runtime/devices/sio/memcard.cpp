/*
 * Keeps the two memory cards as whole images in RAM and carries changes back to their files later.
 * memcard_init_slots comes first: it clears both slots, settles each path and loads or creates the
 * file. Sector reads and writes then touch only the image; a write marks the slot dirty, and
 * memcard_frame_tick saves it through memcard_flush after enough quiet frames. Failures to open,
 * create or flush a card go through note_problem into one shared record, which memcard_problem and
 * memcard_lost report. memcard_rebind_paths and memcard_rebind_path leave the images alone, so
 * memcard_reload_bound has to follow to load what is there.
 */
#include "runtime/devices/sio/memcard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace {

constexpr size_t kPathChars = 512;

// A path with present at 0 is a bound slot without a usable card; an empty path is a slot that
// memcard_flush leaves alone. dirty means the image holds changes the file lacks.
struct MemcardSlot {
    uint8_t image[MEMCARD_BYTES];
    char path[kPathChars];
    int32_t present;
    int32_t dirty;
    // Frames since the guest last wrote a sector; the image goes to disk
    // once they reach MEMCARD_QUIET_FRAMES, so a save lands as a whole.
    int32_t quiet_frames;
    // The last write-back failed; tried again after the next guest write
    // and at exit, not every frame.
    int32_t write_failed;
};

// The latest card that could not be created or saved, for the player.
struct MemcardProblem {
    char text[64];  // short enough for the screen
    char path[kPathChars];
    uint32_t seq;         // counts problems, so a reader sees each new one
    int32_t not_created;  // a missing card could not be created
    int32_t port, error;  // of the latest, so both cards failing read as one
    // Compared by address in note_problem, so it has to be a string literal with a lasting
    // address.
    const char* what;
};

// The two images and the latest problem with them.
struct MemcardImages {
    MemcardSlot cards[2];
    MemcardProblem problem;
};
MemcardImages s_images;

void note_problem(const char* what, int port, const char* path, int error) {
    // Port 0 not saved and then port 1 not saved with the same error make one message for cards 1
    // and 2. A repeat on the same port names that card alone.
    const bool both = s_images.problem.seq != 0 && s_images.problem.what == what &&
                      s_images.problem.error == error && s_images.problem.port != port;
    if (both)
        std::snprintf(s_images.problem.text, sizeof s_images.problem.text,
                      "Memory cards 1, 2 %s: %s", what, std::strerror(error));
    else
        std::snprintf(s_images.problem.text, sizeof s_images.problem.text, "Memory card %d %s: %s",
                      port + 1, what, std::strerror(error));
    std::snprintf(s_images.problem.path, sizeof s_images.problem.path, "%s", path);
    s_images.problem.port = port;
    s_images.problem.error = error;
    s_images.problem.what = what;
    s_images.problem.seq++;
}

bool valid_port(int port) { return port == 0 || port == 1; }

void clear_slot(MemcardSlot& s) {
    std::memset(s.image, 0, sizeof s.image);
    s.path[0] = '\0';
    s.present = 0;
    s.dirty = 0;
    s.quiet_frames = 0;
    s.write_failed = 0;
}

// A path that does not fit is refused rather than cut short: a shortened
// path would name some other file.
bool set_path(MemcardSlot& s, const char* path, int port) {
    if (std::strlen(path) >= kPathChars) {
        std::fprintf(stderr, "brantovex runtime: memory card path for port %d is too long: %s\n",
                     port + 1, path);
        s.path[0] = '\0';
        return false;
    }
    std::snprintf(s.path, sizeof s.path, "%s", path);
    return true;
}

// Creates the folder and its parents; failures (already there, no
// permission) are left to the file operations that follow.
void make_directory_chain(const std::string& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
}

enum class ReadResult { Ok, Missing, OpenFailed, Short, TooLong };

// Reads a card file into `image`. Only an exact 131,072-byte file is a card;
// anything else is left alone on disk.
ReadResult read_card_file(const char* path, uint8_t* image, int* error) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = errno;
        // Only a missing file may be created by load_slot; a refusal such as lack of permission
        // can hide an existing card.
        return errno == ENOENT ? ReadResult::Missing : ReadResult::OpenFailed;
    }
    size_t got = std::fread(image, 1, MEMCARD_BYTES, f);
    // One more byte is tried to tell an exact file from a longer one. A file of 131,073 bytes
    // gives TooLong, one of 131,071 gives Short. The image is overwritten in both cases, and
    // present staying 0 keeps it from sector reads.
    bool longer = got == MEMCARD_BYTES && std::fgetc(f) != EOF;
    std::fclose(f);
    if (longer) return ReadResult::TooLong;
    return got == MEMCARD_BYTES ? ReadResult::Ok : ReadResult::Short;
}

int write_image(MemcardSlot& s) {
    // dirty is cleared on success alone, so a failed write stays pending.
    if (psx_write_file_atomic(s.path, s.image, MEMCARD_BYTES) != 0) return -1;
    s.dirty = 0;
    return 0;
}

// Binds a slot to its file: loads an existing card, creates a blank one only
// when no file exists, and never touches a file it could not use.
void load_slot(int port, bool create_missing) {
    MemcardSlot& s = s_images.cards[port];
    int error = 0;
    // Cleared before reading, so the outcomes that break off below leave no card. Changes not yet
    // saved are dropped here, so flush first to keep them.
    s.present = 0;
    s.dirty = 0;
    switch (read_card_file(s.path, s.image, &error)) {
        case ReadResult::Ok:
            s.present = 1;
            return;
        case ReadResult::Missing:
            if (!create_missing) return;
            memcard_format(s.image);
            if (psx_write_file_atomic(s.path, s.image, MEMCARD_BYTES) == 0) {
                s.present = 1;
            } else {
                error = errno;
                std::fprintf(stderr, "brantovex runtime: cannot create memory card %s: %s\n",
                             s.path, std::strerror(error));
                note_problem("not created", port, s.path, error);
                // Stays set until memcard_init_slots resets the record, even when a later problem
                // replaces the text.
                s_images.problem.not_created = 1;
            }
            return;
        case ReadResult::OpenFailed:
            std::fprintf(stderr,
                         "brantovex runtime: cannot open memory card %s: %s; port %d has no card\n",
                         s.path, std::strerror(error), port + 1);
            note_problem("not opened", port, s.path, error);
            s_images.problem.not_created = 1;
            return;
        case ReadResult::Short:
            std::fprintf(
                stderr,
                "brantovex runtime: memory card %s is shorter than %u bytes; port %d has no "
                "card\n",
                s.path, MEMCARD_BYTES, port + 1);
            return;
        case ReadResult::TooLong:
            std::fprintf(
                stderr,
                "brantovex runtime: memory card %s is longer than %u bytes; port %d has no "
                "card and the file is left as it is\n",
                s.path, MEMCARD_BYTES, port + 1);
            return;
    }
}

std::string default_card_path(const char* directory, int port) {
    // The 32 spare characters keep an overlong path too long. With a folder of 505 characters the
    // result has 515, which set_path refuses; a 512-byte buffer would cut it to 511 and let it
    // through.
    char buf[kPathChars + 32];
    std::snprintf(buf, sizeof buf, "%s/card%d.mcd", directory, port + 1);
    return buf;
}

// Covers bytes 0 to 126; the result goes into byte 127, so a whole frame XORs to 0.
uint8_t frame_xor(const uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame[i];
    return x;
}

}  // namespace

extern "C" {

// Frames not set below stay 0xFF, that is, those from 64 on. Where a frame gets a checksum it is
// set last, because it covers the bytes before it: for frame 0 it is 0x4D ^ 0x43 = 0x0E.
void memcard_format(uint8_t* image) {
    std::memset(image, 0xFF, MEMCARD_BYTES);
    uint8_t* f0 = image;
    std::memset(f0, 0, MEMCARD_FRAME_BYTES);
    f0[0] = 'M';
    f0[1] = 'C';
    f0[127] = frame_xor(f0);
    for (int n = 1; n <= 15; n++) {
        uint8_t* f = image + n * MEMCARD_FRAME_BYTES;
        std::memset(f, 0, MEMCARD_FRAME_BYTES);
        // A free directory entry: memcard_summary_path counts a high nibble of 5 as used, and this
        // has 0xA. The two 0xFF bytes cancel, so the checksum is 0xA0.
        f[0] = 0xA0;
        f[8] = f[9] = 0xFF;
        f[127] = frame_xor(f);
    }
    for (int n = 16; n <= 35; n++) {
        uint8_t* f = image + n * MEMCARD_FRAME_BYTES;
        std::memset(f, 0, MEMCARD_FRAME_BYTES);
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
        f[127] = frame_xor(f);
    }
    // Frames 36 to 62; frame 63 then repeats frame 0 with its checksum, so f0 must be finished by
    // now.
    std::memset(image + 36 * MEMCARD_FRAME_BYTES, 0, 27 * MEMCARD_FRAME_BYTES);
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, f0, MEMCARD_FRAME_BYTES);
}

int memcard_init_slots(const char* directory, const MemcardSlotConfig* slots) {
    clear_slot(s_images.cards[0]);
    clear_slot(s_images.cards[1]);
    s_images.problem = MemcardProblem{};
    const bool have_dir = directory && *directory;
    if (have_dir) make_directory_chain(directory);
    for (int port = 0; port < 2; port++) {
        // A skipped slot keeps no path and no card, and memcard_rebind_dir passes it over as well.
        if (slots && !slots[port].enabled) continue;
        std::string path;
        if (slots && slots[port].path && *slots[port].path) {
            path = slots[port].path;
        } else if (have_dir) {
            path = default_card_path(directory, port);
        } else {
            continue;
        }
        if (!set_path(s_images.cards[port], path.c_str(), port)) continue;
        psx_remove_stale_temp_files(s_images.cards[port].path);
        load_slot(port, true);
    }
    return 0;
}

int memcard_init(const char* directory) { return memcard_init_slots(directory, nullptr); }

int memcard_is_present(int port) { return valid_port(port) ? s_images.cards[port].present : 0; }

int memcard_read_sector(int port, uint32_t sector, uint8_t* out128) {
    if (!valid_port(port) || !s_images.cards[port].present || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(out128, s_images.cards[port].image + sector * MEMCARD_FRAME_BYTES,
                MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int port, uint32_t sector, const uint8_t* in128) {
    if (!valid_port(port) || !s_images.cards[port].present || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(s_images.cards[port].image + sector * MEMCARD_FRAME_BYTES, in128,
                MEMCARD_FRAME_BYTES);
    s_images.cards[port].dirty = 1;
    s_images.cards[port].quiet_frames = 0;
    s_images.cards[port].write_failed = 0;
    return 0;
}

int memcard_flush(int port) {
    if (!valid_port(port)) return 0;
    MemcardSlot& s = s_images.cards[port];
    // Nothing to save counts as success, so -1 means that a write failed.
    if (!s.dirty || !s.path[0]) return 0;
    if (write_image(s) != 0) {
        // Taken before fprintf, which may change errno.
        const int error = errno;
        std::fprintf(stderr, "brantovex runtime: cannot write memory card %s: %s\n", s.path,
                     std::strerror(error));
        s.write_failed = 1;
        note_problem("not saved", port, s.path, error);
        return -1;
    }
    s.write_failed = 0;
    return 0;
}

int memcard_frame_tick(void) {
    int failed = 0;
    for (int port = 0; port < 2; port++) {
        MemcardSlot& s = s_images.cards[port];
        // The count goes up only for a dirty slot that has not failed. A guest write sets it to 0,
        // so the flush comes on tick number MEMCARD_QUIET_FRAMES after the last write.
        if (!s.dirty || s.write_failed || ++s.quiet_frames < int32_t(MEMCARD_QUIET_FRAMES))
            continue;
        if (memcard_flush(port) != 0) failed = 1;
    }
    return failed;
}

const char* memcard_problem(uint32_t* seq, const char** path) {
    // The pointers lead into the shared record, whose text and path the next problem overwrites;
    // seq shows when that has happened.
    if (seq) *seq = s_images.problem.seq;
    if (path) *path = s_images.problem.path;
    return s_images.problem.text;
}

int memcard_lost(void) {
    return s_images.problem.not_created || s_images.cards[0].write_failed ||
           s_images.cards[1].write_failed;
}

void memcard_flush_all(void) {
    // memcard_flush does not look at write_failed, so a card that failed earlier is tried again
    // here.
    memcard_flush(0);
    memcard_flush(1);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    static uint8_t blank[MEMCARD_BYTES];
    memcard_format(blank);
    return psx_write_file_atomic(path, blank, MEMCARD_BYTES) == 0 ? 0 : -1;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->entry_count = 15;
    if (!path || !*path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    out->exists = 1;
    static uint8_t image[MEMCARD_BYTES];
    size_t got = std::fread(image, 1, MEMCARD_BYTES, f);
    // Only a file the loader would mount counts as a valid card.
    bool exact = got == MEMCARD_BYTES && std::fgetc(f) == EOF;
    std::fclose(f);
    out->bytes_read = int64_t(got);
    if (exact && image[0] == 'M' && image[1] == 'C') {
        out->valid = 1;
        for (int n = 1; n <= 15; n++) {
            // In the card format 0x51, 0x52 and 0x53 mark the first, middle and last block of a
            // save, so a save of three blocks adds three to used_count.
            if ((image[n * MEMCARD_FRAME_BYTES] >> 4) == 0x5) {
                out->used[n - 1] = 1;
                out->used_count++;
            }
        }
    }
    struct stat st;
    if (::stat(path, &st) == 0) out->mtime = int64_t(st.st_mtime);
    return 0;
}

int memcard_export_raw(int port, uint8_t* destination) {
    if (!valid_port(port) || !destination || !s_images.cards[port].present) return -1;
    std::memcpy(destination, s_images.cards[port].image, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(int port, const uint8_t* source) {
    // A bound path is enough, so a slot without a card can be filled. The image is written at
    // once, without the quiet wait; on failure the result is -1 but the new image stays mounted
    // and dirty.
    if (!valid_port(port) || !source || !s_images.cards[port].path[0]) return -1;
    MemcardSlot& s = s_images.cards[port];
    std::memcpy(s.image, source, MEMCARD_BYTES);
    s.present = 1;
    s.dirty = 1;
    return write_image(s);
}

int memcard_rebind_dir(const char* directory) {
    if (!directory || !*directory) return -1;
    make_directory_chain(directory);
    for (int port = 0; port < 2; port++) {
        MemcardSlot& s = s_images.cards[port];
        if (!s.present && !s.path[0]) continue;
        const bool had_card = s.present;
        if (!set_path(s, default_card_path(directory, port).c_str(), port)) {
            s.present = 0;
            continue;
        }
        // A card already in the new folder is the player's: mount it rather
        // than overwrite it.
        struct stat st;
        // Three cases: a file is there and replaces the image; no file and no card gives a blank
        // one; no file but a card in memory carries that image over. Unsaved changes reach the old
        // folder only if flushed before this call.
        if (::stat(s.path, &st) == 0 || !had_card) {
            load_slot(port, true);
        } else {
            s.dirty = 1;
            memcard_flush(port);
        }
    }
    return 0;
}

// The images stay as they are, so until memcard_reload_bound runs a dirty one would be saved under
// the new name. A null or empty path leaves that slot's binding alone.
int memcard_rebind_paths(const char* path1, const char* path2) {
    if (path1 && *path1) set_path(s_images.cards[0], path1, 0);
    if (path2 && *path2) set_path(s_images.cards[1], path2, 1);
    return 0;
}

int memcard_rebind_path(int port, const char* path) {
    if (!valid_port(port)) return -1;
    MemcardSlot& s = s_images.cards[port];
    if (!path || !*path) {
        s.path[0] = '\0';
        s.present = 0;
        s.dirty = 0;
        return 0;
    }
    if (!set_path(s, path, port)) return -1;
    std::string p = path;
    size_t sep = p.find_last_of('/');
    // For saves/a.mcd this makes saves; a name without a slash, or directly under the root, needs
    // no folder.
    if (sep != std::string::npos && sep > 0) make_directory_chain(p.substr(0, sep));
    return 0;
}

int memcard_reload_bound(void) {
    for (int port = 0; port < 2; port++) {
        if (s_images.cards[port].path[0]) {
            // Unlike the other callers, a missing file is not created: the slot stays bound with
            // no card.
            load_slot(port, false);
        } else {
            s_images.cards[port].present = 0;
            s_images.cards[port].dirty = 0;
        }
    }
    return 0;
}

int memcard_debug_info(int port, const char** path, uint8_t* first_two, int* present, int* dirty) {
    if (!valid_port(port)) return -1;
    const MemcardSlot& s = s_images.cards[port];
    if (path) *path = s.path;
    if (first_two) {
        first_two[0] = s.image[0];
        first_two[1] = s.image[1];
    }
    if (present) *present = s.present;
    if (dirty) *dirty = s.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length,
                                   uint8_t* destination) {
    if (!valid_port(port) || !s_images.cards[port].present || !destination || length == 0 ||
        offset >= MEMCARD_BYTES)
        return 0;
    // offset is below MEMCARD_BYTES here, so the subtraction cannot wrap. Offset 131,000 with
    // length 200 copies the last 72 bytes.
    uint32_t n = length < MEMCARD_BYTES - offset ? length : MEMCARD_BYTES - offset;
    std::memcpy(destination, s_images.cards[port].image + offset, n);
    return n;
}

}  // extern "C"
