// Background compilation as others read it: the status JSON with its
// escaping, the degraded reason, the compiler probe, the code provider, and
// the splitting of a command text into words (no shell ever sees it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlays/autocompile_internal.h"
#include "overlays/overlay_publish.h"
#include "platform/compiler_probe.h"

namespace {

// Turns the shared compile state into one JSON text and offers the table of functions that request
// and poll a run. A status call escapes the degraded reason, copies the publish counters and the
// end of the child's output under s_out_lock, and formats after releasing it, so the worker
// threads wait only for the copy. Word splitting touches no shared state.
const char* state_name(int state) {
    return state == kAutocompileRunning ? "running" : state == kAutocompileDone ? "done" : "idle";
}

// The entries are matched to CodeProvider's fields by position. Three of them have the same type,
// so swapping them would still compile.
const CodeProvider s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                            autocompile_poll_main};
// Set statically, so the active provider is non-null even before code_provider_init runs.
const CodeProvider* s_active = &s_gcc;

}  // namespace

void json_escape_into(char* out, size_t cap, const char* in, size_t length) {
    if (out == nullptr || cap == 0) return;
    size_t o = 0;
    // One step writes at most six characters plus snprintf's terminator, so stopping at cap - 8
    // leaves room for both and for the final zero. A cap of 8 or less gives an empty string.
    for (size_t i = 0; i < length && o + 8 < cap; i++) {
        const uint8_t c = uint8_t(in[i]);
        if (c == '"' || c == '\\') {
            out[o++] = '\\';
            out[o++] = char(c);
        } else if (c == '\n') {
            out[o++] = '\\';
            out[o++] = 'n';
        } else if (c == '\t') {
            out[o++] = '\\';
            out[o++] = 't';
        } else if (c == '\r') {
            continue;
        } else if (c < 32 || c >= 128) {
            // Each byte from 128 up gets its own escape, which keeps the output ASCII even when
            // the input starts in the middle of a multi-byte character.
            o += size_t(std::snprintf(out + o, cap - o, "\\u%04x", c));
        } else {
            out[o++] = char(c);
        }
    }
    out[o] = 0;
}

std::vector<std::string> autocompile_split_words(const char* text) {
    std::vector<std::string> words;
    if (text == nullptr) return words;
    std::string word;
    // Tells an empty quoted word from no word at all: a "" b gives three words, the second one
    // empty.
    bool in_word = false;
    for (const char* p = text; *p; p++) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Quoted and bare pieces join until the next blank, so a'b c'd is the single word ab cd.
        // Each branch leaves p on the last character it used, because the loop itself steps on.
        in_word = true;
        if (c == '\'') {
            while (p[1] && p[1] != '\'') word += *++p;
            // Steps onto the closing quote. If the quote was never closed, the word runs to the
            // end of the text and p must not pass the terminator.
            if (p[1]) p++;
        } else if (c == '"') {
            while (p[1] && p[1] != '"') {
                // Inside double quotes, "a\"b" gives a"b, while "a\b" keeps its backslash.
                if (p[1] == '\\' && (p[2] == '"' || p[2] == '\\')) p++;
                word += *++p;
            }
            if (p[1]) p++;
        } else if (c == '\\' && p[1]) {
            // A backslash that ends the text has nothing to keep and falls to the next branch,
            // which adds it as itself.
            word += *++p;
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

extern "C" {

int autocompile_status_json(char* buf, size_t size) {
    AutocompileState& s = autocompile_state();
    char reason[720], tail[2048];
    const char* degraded = autocompile_degraded_reason();
    if (degraded == nullptr) degraded = "";
    json_escape_into(reason, sizeof reason, degraded, std::strlen(degraded));
    tail[0] = 0;
    uint32_t ready = 0, highwater = 0, preparing = 0, count = 0, fail = 0, retry = 0, giveup = 0;
    unsigned long long total = 0, max = 0, last = 0;
    if (s.lock_ready) {
        std::lock_guard<std::mutex> hold(autocompile_sync().s_out_lock);
        ready = s.s_publish_ready_count;
        highwater = s.s_publish_ready_highwater;
        preparing = s.s_publish_preparing;
        count = s.s_publish_prepare_count;
        fail = s.s_publish_prepare_fail;
        retry = s.s_publish_prepare_retry;
        giveup = s.s_publish_prepare_giveup;
        total = s.s_publish_prepare_total_us;
        max = s.s_publish_prepare_max_us;
        last = s.s_publish_prepare_last_us;
        // At most the newest 900 bytes are taken. They fit tail even if each needs a two-character
        // escape (1800), but with six-character escapes the text stops after 340 of them, at 2040.
        const size_t n = s.s_out_len < 900 ? s.s_out_len : 900;
        json_escape_into(tail, sizeof tail, s.s_out + s.s_out_len - n, n);
    }
    const uint64_t now = autocompile_now_ms();
    // Both times are unsigned, so a deadline already passed must give 0 instead of wrapping to a
    // huge wait.
    const unsigned long long retry_ms =
        s.s_retry_not_before_ms > now ? s.s_retry_not_before_ms - now : 0;
    // The result is the length of the whole text even when buf was too small; a value of size or
    // more means the JSON was cut.
    return std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\","
        "\"runs\":%u,\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,"
        "\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,"
        "\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        degraded[0] ? 1 : 0, reason, autocompile_configured(), state_name(autocompile_load_state()),
        s.s_runs, s.s_fails, s.s_rescans, std::atomic_ref<int>(s.s_exit_code).load(),
        s.s_consecutive_fails, retry_ms, s.s_shard_ok, s.s_shard_fail, s.s_shard_skipped,
        s.s_shard_fail_total, s.s_shard_result_seen, ready, highwater, preparing, count, fail,
        retry, giveup, total, max, last, tail);
}

int autocompile_toolchain_available(void) { return host_compiler_on_path(); }

void code_provider_init(const char* backend_name, int gcc_toolchain) {
    overlay_backend_resolve(backend_name, gcc_toolchain);
    s_active = &s_gcc;
}

const CodeProvider* code_provider_active(void) { return s_active; }
}
