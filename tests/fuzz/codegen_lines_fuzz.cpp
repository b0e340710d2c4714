// Text that reaches the code-generation host from outside: a line of the
// project tool's output (progress events and the tail note) and release
// metadata from the release host. Nothing may crash or read out of bounds,
// and a published digest is always 64 lower-case hex digits.
#include <cctype>
#include <cstdint>
#include <string>

#include "overlays/codegen_jobs_internal.h"

namespace {
void ignore(void*, float, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BrantovexV4::handle_progress_line(text, ignore, nullptr);
    BrantovexV4::CliTailNote note;
    BrantovexV4::cli_tail_note(note, text);
    if (note.last_line.size() > 479) __builtin_trap();
    if (BrantovexV4::json_get_string(text, "message", 239).size() > 239) __builtin_trap();
    const std::string digest =
        BrantovexV4::metadata_asset_digest(text, BrantovexV4::kToolchainAsset);
    if (!digest.empty()) {
        if (digest.size() != 64) __builtin_trap();
        for (char c : digest)
            if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(c)) __builtin_trap();
    }
    return 0;
}
