// Slot files from before the per-BIOS folders: moved once per root into the
// folder of the BIOS their header names, and a note about files that carry
// no disc token.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/dir_files.h"
#include "state/savestate.h"
#include "state/savestate_slots.h"

namespace {

void collect(const char* name, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(name);
}

// "state_" + 1..8 hex digits + "_slot" + two digits + ".pst", exactly.
bool legacy_name(const std::string& n) {
    // For "state_80010000_slot03.pst" the digits end at index 14, "_slot" ends at 19, and the
    // length must be 19 + 6 = 25. A name with a further token before "_slot" fails, because the
    // digits must be followed directly by "_slot".
    if (n.compare(0, 6, "state_") != 0) return false;
    size_t i = 6, hex = 0;
    while (i < n.size() && isxdigit(static_cast<unsigned char>(n[i]))) i++, hex++;
    if (hex < 1 || hex > 8 || n.compare(i, 5, "_slot") != 0) return false;
    i += 5;
    // The length is tested first, which keeps the indexing after it inside the string.
    return n.size() == i + 6 && isdigit(static_cast<unsigned char>(n[i])) &&
           isdigit(static_cast<unsigned char>(n[i + 1])) && n.compare(i + 2, 4, ".pst") == 0;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the first three header words in the order boot_state_save_to() writes them: magic,
// version, BIOS checksum. A file that cannot be opened, a short one, or a wordsum of 0 gives
// false, and the caller then picks the scph1001 folder.
bool is_openbios_state(const std::string& path, uint32_t wordsum) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[12];
    const bool got = fread(head, 1, sizeof head, f) == sizeof head;
    fclose(f);
    if (!got || wordsum == 0) return false;
    const uint32_t version = le32(head + 4);
    return le32(head) == BOOT_STATE_MAGIC && version >= 7 && version <= 9 &&
           le32(head + 8) == wordsum;
}

}  // namespace

extern "C" {

void savestate_migrate_legacy(const char* root, uint32_t openbios_wordsum) {
    if (!root || !*root) return;
    const std::string r(root);
    const std::string marker = r + "/.pst_bios_isolated";
    FILE* m = fopen(marker.c_str(), "rb");
    if (m) {
        fclose(m);
        return;
    }
    savestate_ensure_dir(root);
    std::vector<std::string> names;
    // The names are gathered before anything moves, so the directory is not changed while it is
    // being listed.
    psx_list_files(root, "state_*.pst", collect, &names);
    int moved = 0, skipped = 0;
    for (const std::string& n : names) {
        // The listing pattern is looser than the legacy form, so names with extra parts are left
        // where they are.
        if (!legacy_name(n)) continue;
        const std::string from = r + "/" + n;
        const std::string folder =
            r + (is_openbios_state(from, openbios_wordsum) ? "/openbios" : "/scph1001");
        savestate_ensure_dir(folder.c_str());
        if (psx_move_file_noreplace(from.c_str(), (folder + "/" + n).c_str()) == 0)
            moved++;
        else
            skipped++;  // the target exists or the move failed: the file stays
    }
    char text[128];
    const int len =
        snprintf(text, sizeof text, "brantovex-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved,
                 skipped);
    // Written last, so a run cut short before this point starts again on the next call. It is also
    // written when nothing moved or some files were skipped; with the marker in place those files
    // are not tried again.
    psx_write_file_atomic(marker.c_str(), text, size_t(len));
    if (moved || skipped)
        printf(
            "brantovex: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n",
            moved, skipped, root);
}

void savestate_note_unscoped(const char* dir, uint32_t entry_pc) {
    std::vector<std::string> names;
    psx_list_files(dir, "state_*.pst", collect, &names);
    char prefix[32];
    // Eight upper-case digits, zero-padded: entry 0x80010000 gives "state_80010000_slot". The
    // comparison below is case-sensitive, so only names spelled this way are counted.
    snprintf(prefix, sizeof prefix, "state_%08X_slot", entry_pc);
    int count = 0;
    for (const std::string& n : names) {
        const size_t p = strlen(prefix);
        // Requiring exactly six characters after the prefix leaves room for two digits and ".pst"
        // and nothing else.
        if (n.size() == p + 6 && n.compare(0, p, prefix) == 0 &&
            isdigit(static_cast<unsigned char>(n[p])) &&
            isdigit(static_cast<unsigned char>(n[p + 1])) && n.compare(p + 2, 4, ".pst") == 0)
            count++;
    }
    if (count)
        printf(
            "brantovex: %d savestate(s) in %s predate per-disc naming and are not listed; "
            "nothing in them says which disc they were taken on, so rename with the disc "
            "token to use one.\n",
            count, dir);
}
}
