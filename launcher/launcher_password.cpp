// The title-password file: a line of text, or a 22-byte record inside a save
// file ("ZQVPASS", a zero byte, version 1, twelve digits 1..8, a check byte).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"
#include "platform/atomic_file.h"

namespace {

// Loads the title password into the model and writes it back, either as a line of text or as a
// record inside a save file. A save path takes precedence over a text path in both directions. A
// commit ends by reloading, so the model shows what the file really holds, even after a failed
// write. The record is 8 tag bytes, a version, 12 digits and a check byte: 8 + 1 + 12 + 1 = 22.
constexpr size_t kRecordBytes = 22;
constexpr char kTag[8] = {'Z', 'Q', 'V', 'P', 'A', 'S', 'S', 0};

// Detects a damaged record only.
uint8_t check_byte(const uint8_t digits[12]) {
    // Keeps the low 8 bits at each step: 0x5A is 90, 90 * 31 = 2790, and with a first digit of 1
    // the result is 0xE7. Multiplying by an odd number loses nothing modulo 256, so changing one
    // digit always changes the result.
    uint8_t h = 0x5A;
    for (int i = 0; i < 12; ++i) h = uint8_t((h * 31u) ^ digits[i]);
    return h;
}

long record_offset(const LauncherModel* m) {
    return m->host.password_offset > 0 ? m->host.password_offset : 0;
}

void reload_from_record(LauncherModel* m) {
    FILE* f = fopen(m->host.password_save_path, "rb");
    if (!f) return;
    uint8_t r[kRecordBytes];
    const bool read =
        fseek(f, record_offset(m), SEEK_SET) == 0 && fread(r, 1, sizeof r, f) == sizeof r;
    fclose(f);
    // Each failed check returns before password_text is touched, leaving it empty as the reload
    // set it.
    if (!read || memcmp(r, kTag, 8) != 0 || r[8] != 1) return;
    const uint8_t* d = r + 9;
    for (int i = 0; i < 12; ++i)
        if (d[i] < 1 || d[i] > 8) return;
    if (check_byte(d) != r[21]) return;
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
             d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel* m) {
    FILE* f = fopen(m->host.password_text_path, "r");
    if (!f) return;
    char line[128];
    // Only the first line is used, up to 127 characters, and its digits are not checked.
    if (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        lm_copy_text(m->password_text, sizeof m->password_text, line);
    }
    fclose(f);
}

// Twelve digits 1..8 with only blanks, tabs, line ends and '-' between them.
bool parse_digits(const char* text, uint8_t digits[12]) {
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p >= '1' && *p <= '8') {
            // A thirteenth digit is refused, not ignored. On failure digits may be partly filled,
            // so use it only after true.
            if (n == 12) return false;
            digits[n++] = uint8_t(*p - '0');
        } else if (!strchr(" \t\r\n-", *p)) {
            return false;
        }
    }
    return n == 12;
}

}  // namespace

void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    // Cleared first, so a missing or damaged file shows no password instead of the previous one.
    m->password_text[0] = 0;
    if (m->host.password_save_path && *m->host.password_save_path)
        reload_from_record(m);
    else if (m->host.password_text_path && *m->host.password_text_path)
        reload_from_text(m);
}

// Both files are rewritten whole through a temporary file, so a failed
// write leaves the old save as it was.
void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    if (!m->host.password_save_path || !*m->host.password_save_path) {
        if (!m->host.password_text_path || !*m->host.password_text_path) return;
        const std::string line = std::string(text ? text : "") + "\n";
        psx_write_file_atomic(m->host.password_text_path, line.data(), line.size());
        launcher_model_password_reload(m);
        return;
    }
    uint8_t digits[12];
    // Invalid input leaves both the file and the model unchanged.
    if (!text || !parse_digits(text, digits)) return;
    std::vector<uint8_t> file;
    unsigned char* data = nullptr;
    size_t size = 0;
    if (lm_read_whole_file(m->host.password_save_path, &data, &size)) {
        file.assign(data, data + size);
        delete[] data;
    } else if (lm_opens_for_reading(m->host.password_save_path)) {
        return;  // there but unreadable: never replaced
    }
    const size_t offset = size_t(record_offset(m));
    size_t want = m->host.password_save_size > 0 ? size_t(m->host.password_save_size) : 2048;
    // The file must reach past the record before the copies below. For offset 2040, 2040 + 22 =
    // 2062 replaces 2048, and an empty file then grows by nine blocks to 2304 bytes. A file that
    // is already longer is not cut.
    if (want < offset + kRecordBytes) want = offset + kRecordBytes;
    // The filler is written in whole 256-byte blocks.
    static const uint8_t kFill[256] = {};
    while (file.size() < want) file.insert(file.end(), kFill, kFill + sizeof kFill);
    // Only these 22 bytes of the existing save change.
    memcpy(file.data() + offset, kTag, 8);
    file[offset + 8] = 1;
    memcpy(file.data() + offset + 9, digits, 12);
    file[offset + 21] = check_byte(digits);
    psx_write_file_atomic(m->host.password_save_path, file.data(), file.size());
    launcher_model_password_reload(m);
}
