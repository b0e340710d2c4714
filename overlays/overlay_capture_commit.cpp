// The commit of a written capture file, additive: every distinct content
// keeps a history file named by its signature, the current file moves
// forward only, and with durable history each new content gets one line in
// the history log (and an immutable copy in the persist folder).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "overlays/overlay_capture_internal.h"

namespace {

bool file_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// The history file's name for a signature: the signature name first; on a
// clash with different content the next suffix. False when no name fits.
bool choose_history_name(char* out, size_t size, const char* dir, uint64_t sig, const char* temp) {
    const auto hex = static_cast<unsigned long long>(sig);
    for (unsigned suffix = 0;; suffix++) {
        const int n = suffix == 0
                          ? std::snprintf(out, size, "%s/%016llX.json", dir, hex)
                          : std::snprintf(out, size, "%s/%016llX-%u.json", dir, hex, suffix);
        if (n < 0 || size_t(n) >= size) return false;
        if (!file_exists(out) || capture_files_equal(out, temp)) return true;
    }
}

bool write_history_file(const char* name, const char* temp, uint64_t seq) {
    if (file_exists(name)) return true;
    char history_temp[1040];
    const int n =
        std::snprintf(history_temp, sizeof history_temp, "%s.%lu.%llu.tmp", name,
                      static_cast<unsigned long>(::getpid()), static_cast<unsigned long long>(seq));
    if (n >= 0 && size_t(n) < sizeof history_temp && capture_copy_file(temp, history_temp) &&
        capture_move_replace(history_temp, name))
        return true;
    if (n >= 0 && size_t(n) < sizeof history_temp) std::remove(history_temp);
    return false;
}

// A JSON text with every blank, tab, carriage return and line feed outside
// strings removed.
bool read_compact_json(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool in_string = false, escaped = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (in_string) {
            out.push_back(char(c));
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out.push_back(char(c));
            in_string = c == '"';
        }
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void append_json_string(std::string& out, const char* text) {
    out.push_back('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", *p);
            out += esc;
        } else {
            if (*p == '"' || *p == '\\') out.push_back('\\');
            out.push_back(char(*p));
        }
    }
    out.push_back('"');
}

// Appends one line, closing a torn last line first; synced to disk.
bool append_log_line(const char* log, const std::string& line) {
    std::FILE* f = std::fopen(log, "a+b");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    if (size < 0) ok = false;
    if (ok && size > 0) {
        ok = std::fseek(f, -1, SEEK_END) == 0;
        const int last = ok ? std::fgetc(f) : EOF;
        ok = ok && last != EOF && std::fseek(f, 0, SEEK_END) == 0;
        if (ok && last != '\n') ok = std::fputc('\n', f) != EOF;
    }
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0 &&
         ::fsync(::fileno(f)) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// The history log line of a new content (and its immutable copy); called
// with the commit lock held.
void write_history_entry(OverlayCaptureState& s, const char* history_name, const char* reason,
                         uint64_t sig) {
    s.s_history_sequence++;
    const auto hex = static_cast<unsigned long long>(sig);
    bool copied = false, copy_failed = false;
    char copy_name[800] = "";
    if (s.s_history_persist_dir[0]) {
        const int n = std::snprintf(copy_name, sizeof copy_name, "%s/%s_%s_%04u_%016llX.json",
                                    s.s_history_persist_dir, s.s_history_game_id,
                                    s.s_history_session, s.s_history_sequence, hex);
        copied =
            n >= 0 && size_t(n) < sizeof copy_name && copy_file_atomic(history_name, copy_name);
        if (!copied) {
            std::fprintf(stderr, "brantovex: failed to persist overlay capture snapshot %s\n",
                         copy_name);
            copy_failed = true;
        }
    }
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"schema\":\"brantovex overlay capture addendum v%d\",\"game\":\"%s\","
                  "\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                  copied ? 2 : 1, s.s_history_game_id, s.s_history_session, s.s_history_sequence,
                  reason, hex);
    std::string line = head;
    bool ok = true;
    if (copied) {
        line += "\"snapshot\":";
        append_json_string(line, copy_name);
    } else {
        line += "\"captures\":";
        ok = read_compact_json(history_name, line);
    }
    line += "}\n";
    if (!ok || !append_log_line(s.s_history_addendum, line)) {
        std::fprintf(stderr, "brantovex: failed to append overlay capture history %s\n",
                     s.s_history_addendum);
        return;
    }
    // After a failed immutable copy the same content tries the copy again.
    if (!copy_failed) {
        s.s_history_last_sig = sig;
        s.s_history_written = 1;
    }
}

}  // namespace

uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint64_t seq) {
    const uint64_t sig = capture_file_sig(temp_path);
    if (sig == 0) {
        std::remove(temp_path);
        return 0;
    }
    OverlayCaptureState& s = capture_state();
    std::lock_guard<std::mutex> lock(s.s_commit_mutex);
    char dir[900];
    const int dn = std::snprintf(dir, sizeof dir, "%s.d", s.s_capture_path);
    bool history_ok = dn >= 0 && size_t(dn) < sizeof dir;
    char name[1024] = "";
    if (history_ok) {
        ::mkdir(dir, 0755);  // a failure shows at the history write
        history_ok = choose_history_name(name, sizeof name, dir, sig, temp_path) &&
                     write_history_file(name, temp_path, seq);
    }
    if (!history_ok)
        std::fprintf(stderr, "brantovex: ERROR: additive capture history write failed: %s\n", name);

    if (seq < s.s_latest_commit_seq) {
        std::remove(temp_path);  // a newer snapshot is already the current file
    } else if (capture_move_replace(temp_path, s.s_capture_path)) {
        s.s_latest_commit_seq = seq;
    } else {
        std::remove(temp_path);
        std::fprintf(stderr, "brantovex: ERROR: latest capture write failed: %s\n",
                     s.s_capture_path);
    }
    if (!history_ok) return 0;
    if (s.s_history_enabled && !(s.s_history_written && s.s_history_last_sig == sig))
        write_history_entry(s, name, reason, sig);
    return sig;
}
