// Runs a fuzz target without libFuzzer: its LLVMFuzzerInitialize when it has
// one, the empty input, then every file named on the command line or found
// (recursively, in name order) in a folder named there. Any crash, sanitizer report or failed
// assertion ends the program, so a corpus replay in CTest keeps every input fixed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as with libFuzzer, which also finds it by a weak
// reference: null when the target has none.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A copy of its own size, so a read past the end is one past the input.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    LLVMFuzzerTestOneInput(nullptr, 0);
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; i++) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (!fs::is_directory(arg, ec)) {
            ok = replay(arg) && ok;
            count++;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(arg, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        if (ec) {
            std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", arg.c_str(),
                         ec.message().c_str());
            ok = false;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            ok = replay(f) && ok;
            count++;
        }
    }
    std::printf("fuzz replay: %zu inputs replayed\n", count);
    return ok ? 0 : 1;
}
