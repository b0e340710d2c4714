// input.ini from arbitrary bytes: the reader fills the controller maps or
// keeps the defaults; it never crashes or reads out of bounds. The same
// bytes also go through the source-list parser alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_scratch.h"
#include "host/input/pad_input.h"
#include "host/startup/runtime_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        const auto d = fuzz_scratch::folder("input_ini");
        runtime_paths_set_module_path_for_test(d / "brantovex");
        return d;
    }();
    FILE* f = std::fopen((dir / "input.ini").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    load_input_config(nullptr);
    (void)parse_source_list(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
