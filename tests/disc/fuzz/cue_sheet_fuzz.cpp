// libFuzzer target: cue sheet text.
#include <sstream>
#include <string>

#include "runtime/disc/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The string is built with an explicit size, so zero bytes in the input reach the parser too.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    BrantovexV4::CueSheet sheet = BrantovexV4::parse_cue_text(in, "/nonexistent-fuzz-dir");
    (void)sheet.usable();
    (void)sheet.data_file_index();
    return 0;
}
