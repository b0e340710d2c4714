// Building a BIOS module: the tool chain beside the program, the builder's
// argument vector and the progress its output lines drive.
#include <cstdio>
#include <cstring>

#include "platform/child_process.h"
#include "platform/compiler_probe.h"
#include "runtime/dispatch/bios_module_internal.h"

namespace bios_module {

namespace {

// Finds the build tools under a root folder, turns them into an argument vector and runs it as a
// child process whose output drives the progress display. The steps build on each other:
// find_toolchain fills the Toolchain, toolchain_usable judges it, build_command needs its compiler
// choice, and run_builder takes the finished vector. While the child runs, its lines go through
// report_builder_line to progress, and its raw output is echoed to stdout.
constexpr size_t kCommandLimit = 6143;
constexpr size_t kLineLimit = 1024;
constexpr int kBuilderNice = 10;

// The first line of compiler.txt when it names an existing regular file.
std::string named_compiler(const std::string& file) {
    char line[1024];
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return {};
    size_t n = std::strlen(line);
    while (n > 0 && std::strchr("\n\r \t", line[n - 1]) != nullptr) line[--n] = 0;
    return is_regular_file(line) ? std::string(line) : std::string();
}

}  // namespace

Toolchain find_toolchain(const std::string& root) {
    Toolchain t;
    t.folder = root + "/overlay_toolchain";
    t.python = t.folder + "/python/python3";
    t.script = t.folder + "/bios_module_build.py";
    t.translator = t.folder + "/brantovex-bios";
    t.tcc = t.folder + "/tcc/tcc";
    t.gcc = named_compiler(t.folder + "/compiler.txt");
    // A named compiler or one on the host's path wins over the bundled tcc. In the second case
    // t.gcc stays empty and build_command adds no --gcc; with no compiler at all t.compiler stays
    // empty, which toolchain_usable rejects.
    if (!t.gcc.empty() || host_compiler_on_path() != 0)
        t.compiler = "gcc";
    else if (is_regular_file(t.tcc))
        t.compiler = "tcc";
    return t;
}

bool toolchain_usable(const Toolchain& t) {
    return is_regular_file(t.python) && is_regular_file(t.script) &&
           is_regular_file(t.translator) && !t.compiler.empty();
}

// Returns false when the printed form would exceed kCommandLimit characters; argv is already
// filled by then, but printed is left untouched.
bool build_command(const Toolchain& t, const std::string& bios, const std::string& stem,
                   const std::string& module, std::vector<std::string>* argv,
                   std::string* printed) {
    *argv = {t.python, t.script, "--dump", bios,       "--toolchain", t.folder,     "--stem",
             stem,     "--out",  module,   "--flavor", "0",           "--compiler", t.compiler};
    if (t.compiler == "tcc") {
        argv->insert(argv->end(), {"--tcc", t.tcc});
    } else if (!t.gcc.empty()) {
        argv->insert(argv->end(), {"--gcc", t.gcc});
    }
    // The printed form quotes the paths; the child gets the pieces as they are.
    char line[kCommandLimit + 1];
    size_t used = 0;
    bool fits = true;
    const auto add = [&](const char* text, bool quote) {
        const int n = std::snprintf(line + used, sizeof line - used, quote ? "%s\"%s\"" : "%s%s",
                                    used == 0 ? "" : " ", text);
        // snprintf returns the length it wanted to write, so a result equal to the space left
        // already means a cut: with 10 bytes left, 9 characters fit beside the terminator. used
        // then stays put and remains inside the buffer.
        if (n < 0 || size_t(n) >= sizeof line - used) fits = false;
        if (fits) used += size_t(n);
    };
    for (size_t i = 0; i < argv->size() && fits; i++) {
        const char* piece = (*argv)[i].c_str();
        const bool flag = piece[0] == '-';
        // Flags and the values of --stem, --flavor and --compiler are printed bare and the rest is
        // quoted, as in --dump "/a b/x.bin" --flavor 0.
        const bool bare =
            flag || (i > 0 && ((*argv)[i - 1] == "--stem" || (*argv)[i - 1] == "--flavor" ||
                               (*argv)[i - 1] == "--compiler"));
        add(piece, !bare);
    }
    if (!fits) return false;
    printed->assign(line, used);
    return true;
}

int run_builder(const std::vector<std::string>& argv) {
    BrantovexV4::ReadLinesOptions options;
    options.nice_increment = kBuilderNice;
    options.only_standard_fds = true;
    options.on_block = [](const char* bytes, size_t n) {
        // Flushed block by block so that the output appears while a long build is still running.
        std::fwrite(bytes, 1, n, stdout);
        std::fflush(stdout);
    };
    int code = -1;
    // A failed spawn gives -1, which the caller treats like any other non-zero exit code.
    if (!BrantovexV4::platform_spawn_read_lines(argv, "", kLineLimit, report_builder_line, &code,
                                                options))
        return -1;
    return code;
}

void report_builder_line(const std::string& raw) {
    const char* line = raw.c_str();
    while (*line == ' ' || *line == '\t') line++;
    // Dropped from the progress display only; run_builder echoes the raw blocks separately.
    if (*line == 0 || std::strstr(line, "opcode 0x2F") != nullptr) return;
    struct Stage {
        const char* prefix;
        float fraction;
        const char* text;  // null: the line passes as it is
    };
    static const Stage kStages[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.9f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    char text[200];
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    // Keeps at most 199 bytes, leaving one for the terminator; a longer line is cut.
    std::snprintf(text, sizeof text, "%.*s", int(n < 199 ? n : 199), line);
    float fraction = -1.0f;
    const char* shown = text;
    for (const Stage& st : kStages) {
        // Only the start of the line counts, after leading blanks: "emit: x" gives 0.15 and the
        // fixed text, "dump: x" gives 0.05 and its own text, and an unmatched line keeps -1.
        if (std::strncmp(line, st.prefix, std::strlen(st.prefix)) != 0) continue;
        fraction = st.fraction;
        if (st.text != nullptr) shown = st.text;
        break;
    }
    progress(fraction, shown);
}

}  // namespace bios_module
