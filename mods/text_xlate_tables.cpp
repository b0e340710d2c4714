// Translation tables: every "*.toml" file directly in the translations
// folder, loaded into memory keyed by the hash of the source text, and the
// language that decides which translation and which patches apply.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "config/toml_text.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate_internal.h"
#include "runtime/dispatch/fntrace.h"

namespace text_xlate_detail {

// The state shared by the loader and the language calls. text_xlate_init and
// text_xlate_set_language hold xl.g_mtx while they change it.
TextXlateState xl;

namespace {

// Pairs of digits, first digit high; a trailing single digit is ignored; any
// other character empties the whole result.
std::vector<uint8_t> hex_to_bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    // The whole text is checked before any digit is converted, so a bad character late in the
    // string cannot leave a partial result.
    for (unsigned char c : hex)
        if (!std::isxdigit(c)) return out;
    // Clearing the lowest bit of the size makes it even: of five digits, four are parsed.
    BrantovexV4::parse_hex_bytes(hex.substr(0, hex.size() & ~size_t(1)), out);
    return out;
}

// Little-endian 16-bit words; an empty or odd byte count gives none.
std::vector<uint16_t> hex_to_halfwords(const std::string& hex) {
    const std::vector<uint8_t> bytes = hex_to_bytes(hex);
    if (bytes.empty() || bytes.size() % 2 != 0) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    // "3412" arrives as the bytes 34 12 and becomes the word 0x1234.
    for (size_t i = 0; i < out.size(); i++) out[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// A missing key and a value of another type both read as empty text, which the record readers
// below treat as absent.
std::string text_of(const toml::value& record, const std::string& key) {
    if (!record.contains(key)) return {};
    const toml::value& v = record.at(key);
    return v.is_string() ? v.as_string().str : std::string();
}

// A TOML integer taken as 32 bits; anything else reads as the default.
int64_t int_of(const toml::value& record, const char* key, int64_t missing) {
    if (!record.contains(key)) return missing;
    const toml::value& v = record.at(key);
    // An address such as 0x80012345 becomes negative here, and the caller's cast to uint32_t
    // restores the same 32 bits. Coordinates keep their sign, so negative ones can be refused.
    return v.is_integer() ? int64_t(int32_t(uint32_t(v.as_integer()))) : missing;
}

// The translation in the current language, else in "en".
std::string translation_of(const toml::value& record, const std::string& lang) {
    // The presence of the key decides, not its content: an empty text in the current language
    // gives no translation and does not fall back to English.
    if (record.contains(lang)) return text_of(record, lang);
    return text_of(record, "en");
}

// A missing, non-string or unknown value counts as nul.
Term term_of(const toml::value& record) {
    if (!record.contains("term") || !record.at("term").is_string()) return Term::nul;
    const std::string t = record.at("term").as_string().str;
    if (t == "ffff" || t == "FFFF") return Term::ffff;
    if (t == "none") return Term::none;
    return Term::nul;
}

// Running totals over the files of one load, used for the log line.
struct LoadCounts {
    size_t entries = 0, glyphs = 0, vram = 0, files = 0;
};

// A record needs both source bytes and a translation; otherwise it is skipped without being
// counted.
void read_entry(const toml::value& r, const std::string& lang, LoadCounts& n) {
    const std::vector<uint8_t> src = hex_to_bytes(text_of(r, "src_hex"));
    const std::string text = translation_of(r, lang);
    if (src.empty() || text.empty()) return;
    const Term term = term_of(r);
    // Records with equal source bytes share one key and the later one replaces the earlier, while
    // the count still grows for both. Directory order is unspecified, so files should not rely on
    // which of them wins.
    xl.g_table[xlate_text_hash(src.data(), src.size())] = TranslationEntry{text, term};
    n.entries++;
    // Address 0 means the record has no fixed place in RAM and is found by hash alone.
    const uint32_t ram_addr = uint32_t(int_of(r, "ram_addr", 0));
    if (ram_addr != 0) xl.g_msg_inplace.push_back(MsgInplace{ram_addr, src, text, term, 0});
}

void read_glyph_label(const toml::value& r, const std::string& lang, LoadCounts& n) {
    const uint32_t addr = uint32_t(int_of(r, "addr", 0));
    const uint32_t width = uint32_t(int_of(r, "width", 0));
    const std::vector<uint8_t> src = hex_to_bytes(text_of(r, "src_hex"));
    const std::string text = translation_of(r, lang);
    // The width must cover the source bytes: an 8-byte source with width 6 is dropped.
    if (addr == 0 || width == 0 || src.empty() || width < src.size() || text.empty()) return;
    xl.g_glyph_labels.push_back(GlyphLabel{addr, width, src, text, 0});
    n.glyphs++;
}

void read_vram_patch(const toml::value& r, const std::string& lang, LoadCounts& n) {
    // The defaults are values the next test refuses, so a record lacking a coordinate or a size is
    // dropped.
    const int64_t x = int_of(r, "x", -1), y = int_of(r, "y", -1);
    const int64_t w = int_of(r, "w", 0), h = int_of(r, "h", 0);
    // The rectangle must lie within 1024 by 512 words. The sums are made in 64 bits, so large
    // values cannot wrap past the test.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return;
    const std::string own = lang + "_hex";
    const std::string hex = r.contains(own) ? text_of(r, own) : text_of(r, "en_hex");
    VramPatch p{int32_t(x),
                int32_t(y),
                int32_t(w),
                int32_t(h),
                hex_to_halfwords(text_of(r, "src_hex")),
                hex_to_halfwords(hex),
                0};
    const size_t words = size_t(w) * size_t(h);
    // Both pictures must fill the rectangle exactly: 16 by 8 needs 128 words, which is 512 hex
    // digits in each text.
    if (p.source.size() != words || p.replacement.size() != words) return;
    xl.g_vram_patches.push_back(std::move(p));
    n.vram++;
}

void read_msg_sep(const toml::value& r) {
    const uint32_t addr = uint32_t(int_of(r, "addr", 0));
    if (addr != 0) xl.g_msg_seps.push_back(MsgSep{addr, 0});
}

// Every table element of one top-level array; other values are skipped.
template <typename Read>
void read_array(const toml::value& root, const char* key, Read read) {
    if (!root.contains(key) || !root.at(key).is_array()) return;
    for (const toml::value& r : root.at(key).as_array())
        if (r.is_table()) read(r);
}

// With no language, "jp" or "off", the game keeps its own text and the pass is not armed.
bool applies_text(const std::string& lang) {
    return !(lang.empty() || lang == "jp" || lang == "off");
}

// Parsing finishes before any list is touched, so a file that fails to parse adds nothing.
void load_file(const std::filesystem::path& file, bool apply, LoadCounts& n) {
    toml::value root;
    try {
        root = BrantovexV4::parse_toml_file(file);
    } catch (const std::exception&) {
        return;  // not TOML: skipped, not counted
    }
    if (!root.is_table()) return;
    const std::string& lang = xl.g_lang;
    // Read even when nothing is to be applied, because the table also decides the translated flags
    // of xl.g_inv.
    read_array(root, "entry", [&](const toml::value& r) { read_entry(r, lang, n); });
    if (apply) {
        read_array(root, "glyph_label",
                   [&](const toml::value& r) { read_glyph_label(r, lang, n); });
        read_array(root, "vram_patch", [&](const toml::value& r) { read_vram_patch(r, lang, n); });
        read_array(root, "msg_sep", [&](const toml::value& r) { read_msg_sep(r); });
    }
    n.files++;
}

// The comparison is case-sensitive, so "a.TOML" is passed over.
bool ends_with_toml(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, ".toml") == 0;
}

// The environment value when set and not empty, else null.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    // Only the first character counts: "1" and "10" switch the option on, "true" does not.
    return v != nullptr && v[0] == '1';
}

// Whether a dispatch may find work for the pass: armed or capturing.
void publish_dispatch_work() {
    fntrace_want(FNTRACE_WANT_TEXT, xl.g_apply_armed != 0 || xl.g_capture_on != 0);
}

}  // namespace

// Rebuilds every list from the files on disk. The caller must hold xl.g_mtx.
void load_tables_locked() {
    // Every road that arms the pass or switches capture on comes through here.
    static const FntraceHooks hooks = {nullptr, text_xlate_on_dispatch, nullptr};
    // The hook table is static because its address is handed over and must stay valid after this
    // function returns.
    fntrace_attach_hooks(&hooks);
    xl.g_table.clear();
    xl.g_glyph_labels.clear();
    xl.g_vram_patches.clear();
    xl.g_msg_inplace.clear();
    xl.g_msg_seps.clear();
    // The counters are zeroed together with their lists, so the early return below leaves no work
    // pending.
    xl.g_msg_inplace_pending = 0;
    xl.g_glyph_pending = 0;
    xl.g_vram_patch_n = 0;
    xl.g_msg_sep_pending = 0;
    // The g_inv entries survive a reload; only their flags are reset here and worked out again
    // after loading.
    for (auto& kv : xl.g_inv) kv.second.translated = 0;

    std::error_code ec;
    // With the error code given, a folder that cannot be examined counts as missing instead of
    // throwing.
    if (xl.g_dir.empty() || !std::filesystem::exists(xl.g_dir, ec)) {
        xl.g_apply_armed = 0;
        publish_dispatch_work();
        return;
    }
    const bool apply = applies_text(xl.g_lang);
    LoadCounts n;
    std::filesystem::directory_iterator it(xl.g_dir, ec), end;
    // A failed open or step ends the walk and keeps what was already loaded. The file-type test
    // has its own error code, so one unreadable item does not stop the rest.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !ends_with_toml(it->path().filename().string()))
            continue;
        load_file(it->path(), apply, n);
    }

    xl.g_msg_inplace_pending = int32_t(xl.g_msg_inplace.size());
    xl.g_glyph_pending = int32_t(xl.g_glyph_labels.size());
    xl.g_vram_patch_n = int32_t(xl.g_vram_patches.size());
    xl.g_msg_sep_pending = int32_t(xl.g_msg_seps.size());
    const bool any = !xl.g_table.empty() || !xl.g_glyph_labels.empty() ||
                     !xl.g_vram_patches.empty() || !xl.g_msg_inplace.empty() ||
                     !xl.g_msg_seps.empty();
    // Needs both a language that applies text and something loaded.
    xl.g_apply_armed = apply && any ? 1 : 0;
    publish_dispatch_work();
    // Keys of g_inv are looked up as source-text hashes, the same keys read_entry stores under.
    for (auto& kv : xl.g_inv) kv.second.translated = xl.g_table.count(kv.first) != 0;

    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu "
                 "msg-inplace from %zu file(s) in %s (lang=%s apply=%s)\n",
                 n.entries, n.glyphs, n.vram, xl.g_msg_inplace.size(), n.files,
                 xl.g_dir.string().c_str(), xl.g_lang.c_str(), xl.g_apply_armed ? "on" : "off");
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

// The FNV-1a scheme, xor first and then multiply by the 64-bit FNV prime. The start value differs
// from the standard one, so a stock FNV-1a function gives other keys.
uint64_t BrantovexV4::xlate_text_hash(const uint8_t* bytes, size_t length) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < length; i++) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

extern "C" {

void text_xlate_init(const char* folder, const char* language) {
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    // PSX_LANG outranks the argument, and when both are empty the language already set stays.
    if (const char* env = env_value("PSX_LANG"))
        xl.g_lang = env;
    else if (language != nullptr && *language != '\0')
        xl.g_lang = language;
    if (folder != nullptr && *folder != '\0')
        xl.g_dir = std::filesystem::path(folder) / "translations";
    // Exactly "0" or "1" changes the capture setting; any other value leaves it as it was.
    if (const char* capture = std::getenv("PSX_XLATE_CAPTURE")) {
        if (std::string(capture) == "0") xl.g_capture_on = 0;
        if (std::string(capture) == "1") xl.g_capture_on = 1;
    }
    // Read here, once at start-up, so the hot path never asks the environment.
    xl.allow_nul = env_on("PSX_XLATE_ALLOW_NUL");
    xl.le = env_on("PSX_XLATE_LE");
    // Comes last because the load reads the language, folder and capture setting made above.
    load_tables_locked();
}

void text_xlate_set_language(const char* language) {
    const char* env = env_value("PSX_LANG");
    // PSX_LANG wins here too, so a switch at run time has no effect while it is set. A null
    // language becomes the empty text, which applies no translation.
    const std::string lang = env != nullptr ? env : language != nullptr ? language : "";
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    // Setting the current language again does not reload, so edited files are not picked up this
    // way.
    if (lang == xl.g_lang) return;
    xl.g_lang = lang;
    load_tables_locked();
}

}  // extern "C"
