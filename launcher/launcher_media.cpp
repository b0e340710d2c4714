// The chosen media, the disc slots of a multi-disc title and the disc check.
#include "launcher/launcher_media.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"

namespace {

// Turns a chosen path into the model's media state and keeps the disc slots in step with it.
// launcher_model_set_rom is the centre: it stores the path, clears the previous results, measures
// and hashes the file, finds its disc slot and then runs the disc check where the profile's media
// are discs. Selecting a slot, or changing the path of the selected one, goes back through it, so
// name, size, hashes and verdict change together. Filling sibling slots derives missing paths from
// the name of a disc that is present.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The disc set as far as it can be indexed: none without the host's table.
int disc_slots(const LauncherModel* m) {
    // The cap of 8 matches the rows of disc_paths, so a slot index below this count can index that
    // table.
    if (!m->host.discs || m->host.disc_count <= 0) return 0;
    return m->host.disc_count < 8 ? m->host.disc_count : 8;
}

const char* effective_disc_path(const LauncherModel* m, int i) {
    // The range test also takes -1, the disc_selected value of a model without a set; callers get
    // "" and not null.
    if (i < 0 || i >= disc_slots(m)) return "";
    if (m->disc_paths[i][0]) return m->disc_paths[i];
    const char* def = m->host.discs[i].default_path;
    return def ? def : "";
}

// The caller must pass an index inside the set. Without a number of 1 or more from the host, the
// position counts: slot 2 is disc 3.
int disc_number_of(const LauncherModel* m, int i) {
    const int n = m->host.discs[i].disc_number;
    return n >= 1 ? n : i + 1;
}

// Nothing is remembered between calls, so the answer follows files that appear or vanish while the
// launcher runs.
bool disc_present(const LauncherModel* m, int i) {
    const char* p = effective_disc_path(m, i);
    return *p && lm_opens_for_reading(p);
}

// The hashed part of a cartridge image leaves out a copier or iNES header.
size_t cartridge_header_size(const std::vector<uint8_t>& data) {
    if (data.size() > 16 && memcmp(data.data(), "NES\x1A", 4) == 0) return 16;
    // Such an image is whole kilobytes plus 512 bytes: 524,800 bytes leave a remainder of 512, and
    // 524,288 are hashed.
    if (data.size() % 1024 == 512) return 512;
    return 0;
}

// Expects the three ok flags to be 0 on entry: both digest loops run only while their flag is
// unset, so an old 1 would survive a new file.
void check_cartridge(LauncherModel* m, const std::vector<uint8_t>& file) {
    const size_t skip = cartridge_header_size(file);
    const uint8_t* data = file.data() + skip;
    const size_t size = file.size() - skip;
    m->rom_crc_ok =
        m->host.has_expected_crc32 && tarvoui_crc32_compute(data, size) == m->host.expected_crc32;
    if (m->host.expected_sha256 && m->host.expected_sha256_count) {
        uint8_t digest[32];
        tarvoui_sha256_compute(data, size, digest);
        for (size_t i = 0; i < m->host.expected_sha256_count && !m->rom_sha256_ok; ++i)
            m->rom_sha256_ok = memcmp(m->host.expected_sha256[i], digest, 32) == 0;
    }
    if (m->host.expected_sha1_hex && m->host.expected_sha1_count) {
        uint8_t digest[20];
        tarvoui_sha1_compute(data, size, digest);
        // The hex text is stored even when no expected digest matches, but only when the host
        // lists SHA-1 values at all.
        tarvoui_sha1_hex(digest, m->rom_sha1_hex);
        for (size_t i = 0; i < m->host.expected_sha1_count && !m->rom_sha1_ok; ++i) {
            const char* want = m->host.expected_sha1_hex[i];
            if (!want) continue;
            bool same = true;
            // 41 characters are 40 digits and the terminator, so a longer text fails, and a
            // shorter one stops the loop at its own end. Only the host's text is lowered here, so
            // the match relies on tarvoui_sha1_hex writing lower-case digits.
            for (int k = 0; k < 41 && same; ++k) same = lower(want[k]) == m->rom_sha1_hex[k];
            m->rom_sha1_ok = same;
        }
    }
}

// Size label and, for cartridges, the hash checks. Files whose end does not
// fit a signed 32-bit position are not measured.
void measure_media(LauncherModel* m) {
    FILE* f = fopen(m->rom_path, "rb");
    // Leaving early keeps the size label empty, which launcher_model_set_rom then turns into "--".
    if (!f) return;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // Also refuses an empty file and the -1 of a failed seek or tell.
    if (size > 0 && size <= INT32_MAX) {
        // 131,072 bytes are one Mbit, rounded down: 4,194,304 bytes give "4.00 MB (32 Mbit)". A
        // copier header is still counted here.
        snprintf(m->rom_size_label, sizeof m->rom_size_label, "%.2f MB (%ld Mbit)",
                 double(size) / 1048576.0, size / 131072);
        // Without a profile the file is treated as a cartridge. Disc images skip this block, so
        // they are never loaded whole into memory.
        if (!m->profile || m->profile->media_kind != 1) {
            std::vector<uint8_t> data(static_cast<size_t>(size));
            rewind(f);
            // A short read leaves the flags at 0, as for an image that does not match.
            if (fread(data.data(), 1, data.size(), f) == data.size()) check_cartridge(m, data);
        }
    }
    fclose(f);
}

// Finds the slot the media belongs to. The first slot with the same path or the same stem wins, so
// "/b/GAME (Disc 2).cue" selects a slot holding "/a/game (disc 2).bin" and leaves that slot's own
// path as it was.
void place_in_disc_slot(LauncherModel* m) {
    const int slots = disc_slots(m);
    if (slots == 0) {
        m->disc_selected = -1;
        return;
    }
    // disc_selected indexes disc_paths and the host's table below, so it must be in range even
    // when no slot matches.
    if (m->disc_selected < 0 || m->disc_selected >= slots) m->disc_selected = 0;
    bool matched = false;
    if (m->rom_path[0]) {
        char want[128];
        const size_t want_len = lm_path_stem(m->rom_path, want);
        for (int i = 0; i < slots && !matched; ++i) {
            const char* p = effective_disc_path(m, i);
            if (!*p) continue;
            char stem[128];
            matched = strcmp(p, m->rom_path) == 0 ||
                      (want_len && lm_path_stem(p, stem) && strcmp(stem, want) == 0);
            if (matched) m->disc_selected = i;
        }
    }
    // Media that fits no slot replaces the path of the selected one. Cleared media writes nothing,
    // so the slot keeps its path.
    if (!matched && m->rom_selected)
        lm_copy_text(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
    m->settings.disc_number = disc_number_of(m, m->disc_selected);
}

void copy_disc_verdict(TarvoLauncherCDiscVerify* dst, const TarvoLauncherCDiscVerify& src) {
    lm_copy_text(dst->serial, 16, src.serial);
    lm_copy_text(dst->region, 8, src.region);
    dst->identified = src.identified != 0;
    dst->verdict = src.verdict;
    dst->netplay_info = src.netplay_info;
    dst->netplay_ok = src.netplay_ok;
    lm_copy_text(dst->fingerprint, 65, src.fingerprint);
    lm_copy_text(dst->note, 160, src.note);
}

// Asks the host's check, then the profile's, and takes the first that reports a result. The
// profile must not be null; launcher_model_set_rom tests that before calling.
void check_disc(LauncherModel* m) {
    m->disc_verdict = TarvoLauncherCDiscVerify{};
    if (m->host.disc_verify && m->rom_selected) {
        // The host fills a local record, so a check that returns 0 leaves no partial verdict in
        // the model.
        TarvoLauncherCDiscVerify local{};
        if (m->host.disc_verify(m->rom_path, &local)) {
            copy_disc_verdict(&m->disc_verdict, local);
            return;
        }
    }
    if (m->profile->disc_check && m->profile->disc_check(m, &m->disc_verdict)) return;
    // The built-in acceptance stands in only for a host that has no disc
    // check: a check that could not run leaves no verdict, and Play blocked.
    if (m->host.disc_verify || !m->rom_selected) return;
    lm_copy_text(m->disc_verdict.serial, 16, "SCUS-90386");
    lm_copy_text(m->disc_verdict.region, 8, lm_text_or(m->host.subtitle, "NTSC-U"));
    m->disc_verdict.identified = 1;
    m->disc_verdict.verdict = 1;
}

// The anchor's path with every "<word><sep><A>" (not followed by a digit)
// numbered B instead; false when nothing was replaced or it does not fit.
bool sibling_candidate(const char* anchor, const char* word, const char* sep, int a, int b,
                       char out[512]) {
    // Copies the path piece by piece, putting the new number at each hit: with "disc", " ", 1 and
    // 2, "Game (Disc 1).cue" becomes "Game (Disc 2).cue". The word keeps its case because it is
    // copied from the path.
    char a_digits[16], b_digits[16];
    snprintf(a_digits, sizeof a_digits, "%d", a);
    snprintf(b_digits, sizeof b_digits, "%d", b);
    const size_t wl = strlen(word), sl = strlen(sep), al = strlen(a_digits);
    const size_t bl = strlen(b_digits);
    size_t n = 0;
    int replaced = 0;
    for (const char* p = anchor; *p;) {
        bool hit = true;
        // Only the path is lowered, so the word must be given in lower case. The path's terminator
        // matches no letter, which ends the comparison before it can read past the end.
        for (size_t k = 0; k < wl && hit; ++k) hit = lower(p[k]) == word[k];
        hit = hit && strncmp(p + wl, sep, sl) == 0 && strncmp(p + wl + sl, a_digits, al) == 0;
        if (hit) {
            // With A = 1 this keeps "Disc 10" from being read as disc 1 followed by a 0.
            const char next = p[wl + sl + al];
            hit = !(next >= '0' && next <= '9');
        }
        if (hit) {
            // 511 characters leave room for the terminator. The test is needed at hits too, since
            // the text grows when disc 9 becomes disc 10.
            if (n + wl + sl + bl > 511) return false;
            memcpy(out + n, p, wl + sl);
            memcpy(out + n + wl + sl, b_digits, bl);
            n += wl + sl + bl;
            p += wl + sl + al;
            ++replaced;
        } else {
            if (n + 1 > 511) return false;
            out[n++] = *p++;
        }
    }
    out[n] = 0;
    return replaced > 0;
}

}  // namespace

size_t lm_path_stem(const char* path, char out[128]) {
    out[0] = 0;
    if (!path) return 0;
    const char* name = lm_file_name_part(path);
    size_t len = strlen(name);
    const char* dot = strrchr(name, '.');
    // A dot in first place starts the name and is no extension, so ".cue" keeps its whole name as
    // stem.
    if (dot && dot != name) len = size_t(dot - name);
    // Longer names are cut, so two that differ only after 127 characters count as the same.
    if (len > 127) len = 127;
    for (size_t i = 0; i < len; ++i) out[i] = lower(name[i]);
    out[len] = 0;
    return len;
}

void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    char chosen[512];
    lm_copy_text(chosen, sizeof chosen, path);  // the path may live inside the model
    m->job_message[0] = 0;
    lm_copy_text(m->rom_path, sizeof m->rom_path, chosen);
    m->rom_selected = chosen[0] != 0;
    // The patched image belonged to the previous media, so its path and hash go with it.
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1_hex[0] = 0;

    lm_copy_text(m->rom_display_name, sizeof m->rom_display_name,
                 m->rom_selected ? lm_file_name_part(m->rom_path) : "(none)");
    m->rom_size_label[0] = 0;
    // These must be cleared before measuring, because check_cartridge only looks for a match while
    // a flag is 0.
    m->rom_crc_ok = m->rom_sha256_ok = m->rom_sha1_ok = 0;
    m->rom_sha1_hex[0] = 0;
    if (m->rom_selected) measure_media(m);
    // "--" stands for media that could not be measured; launcher_model_init compares with this
    // text when it decides on the setup wizard.
    if (!m->rom_size_label[0]) lm_copy_text(m->rom_size_label, sizeof m->rom_size_label, "--");

    // Comes before the disc check, so a profile's check, which receives the model, sees the new
    // slot and disc number.
    place_in_disc_slot(m);
    if (m->profile && m->profile->media_kind == 1) check_disc(m);

    // Needs the CRC result of this same call, so it has to follow the measuring.
    m->msu1_ready = m->host.msu1_offered && m->host.msu1_patch_path && m->host.msu1_patch_path[0] &&
                    m->rom_selected && m->rom_crc_ok && !m->msu1_skipped;
    if (m->host.bios_offered && m->host.bios_verify_user) launcher_model_refresh_bios_status(m);
}

void launcher_model_select_disc(LauncherModel* m, int i) {
    if (!m || i < 0 || i >= disc_slots(m) || i == m->disc_selected) return;
    // Set before the media changes: an empty slot clears the media, and place_in_disc_slot then
    // keeps this selection because there is no path to match.
    m->disc_selected = i;
    launcher_model_set_rom(m, effective_disc_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
    if (!m || i < 0 || i >= disc_slots(m)) return;
    // An empty path gives the slot back to the host's default. Slots other than the selected one
    // are only stored, without touching the chosen media.
    lm_copy_text(m->disc_paths[i], sizeof m->disc_paths[i], path);
    if (i == m->disc_selected) launcher_model_set_rom(m, effective_disc_path(m, i));
}

int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m) return 0;
    const int slots = disc_slots(m);
    if (slots <= 1) return 0;
    // The anchor is the first present disc in slot order, which need not be the selected one.
    int anchor = -1;
    for (int i = 0; i < slots && anchor < 0; ++i)
        if (disc_present(m, i)) anchor = i;
    if (anchor < 0) return 0;
    char anchor_path[512];
    // Copied because filling a slot writes to disc_paths, where the anchor's path may be stored.
    lm_copy_text(anchor_path, sizeof anchor_path, effective_disc_path(m, anchor));
    const int a = disc_number_of(m, anchor);

    // Tries the disc words in order; stops as soon as slot t is present.
    auto fill_slot = [&](int t, int b) {
        // Together with the separators this tries "disc 1", "disc1", "cd 1" and "cd1", in that
        // order.
        static const char* const kWords[] = {"disc", "cd"};
        static const char* const kSeparators[] = {" ", ""};
        for (const char* word : kWords) {
            for (const char* sep : kSeparators) {
                if (disc_present(m, t)) return false;
                char candidate[512];
                if (!sibling_candidate(anchor_path, word, sep, a, b, candidate)) continue;
                // A derived name is only a guess until the file opens, so no slot is given a path
                // that leads nowhere.
                if (!lm_opens_for_reading(candidate)) continue;
                launcher_model_set_disc_path(m, t, candidate);
                return true;
            }
        }
        return false;
    };
    int filled = 0;
    for (int t = 0; t < slots; ++t) {
        if (disc_present(m, t)) continue;
        const int b = disc_number_of(m, t);
        // A slot with the anchor's own number is left alone, since the derived name would be the
        // anchor itself.
        if (b != a && fill_slot(t, b)) ++filled;
    }
    return filled;
}

const char* launcher_model_disc_effective_path(const LauncherModel* m, int i) {
    return m ? effective_disc_path(m, i) : "";
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
    if (!m) return 0;
    int ready = 0;
    for (int i = 0; i < disc_slots(m); ++i) ready += disc_present(m, i);
    return ready;
}
