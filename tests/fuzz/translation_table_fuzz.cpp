// A translation table and guest RAM from arbitrary bytes: the bytes are
// loaded as a table file, then lie in guest RAM where the translation hook
// finds them in every argument register, with capture and redirection on,
// and every JSON view is written. Nothing crashes or writes outside RAM.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path root = fuzz_scratch::folder("translation_table");
    static bool ready = false;
    if (!ready) {
        memory_init("/dev/zero");
        gr_set_backend(0);
        gpu_init();
        std::filesystem::create_directories(root / "translations");
        setenv("PSX_XLATE_CAPTURE", "1", 1);
        ready = true;
    }
    std::ofstream(root / "translations" / "t.toml", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    text_xlate_init(root.c_str(), "en");

    // The bytes end at the top of RAM, so records run into its end.
    uint8_t* ram = memory_get_ram_ptr();
    const size_t n = size < 4096 ? size : 4096;
    const uint32_t base = 0x801FFFFFu - uint32_t(n) + 1;
    if (n != 0) std::memcpy(ram + (base & 0x1FFFFFu), data, n);  // the empty input has no data
    // A few dispatches an input, at offsets the input's last bytes choose,
    // so the fuzzer walks every start of a record into the end of RAM.
    CPUState cpu{};
    for (size_t k = 0; k < 4 && k < n; k++) {
        const size_t i = data[size - 1 - k] % (n < 64 ? n : 64);
        for (int r = 4; r <= 7; r++) cpu.gpr[r] = base + uint32_t(i) + uint32_t(r - 4);
        cpu.gpr[29] = i % 2 ? 0x801FFF00u : 0x80200A00u;  // copies inside and at the end of RAM
        text_xlate_on_dispatch(&cpu, 0x80015000u);
    }
    std::vector<char> json(4096);
    for (const char* view : {"stats", "vpatch", "glyph", "todo", "all", "reload"})
        text_xlate_debug_json(view, json.data(), int(json.size()));
    return 0;
}
