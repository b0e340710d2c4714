// Disc images for the start-up tests, made by our disc writer from a folder
// holding SYSTEM.CNF and a boot executable.
#pragma once

#include "host_fixture.h"

// Writes <dir>/<name>.bin and .cue; the executable is `exe_bytes` long.
inline fs::path make_disc(const fs::path& dir, const std::string& name,
                          const std::string& boot = "SLUS_000.01", size_t exe_bytes = 6144) {
    const fs::path stage = dir / (".stage_" + name);
    write_text(stage / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n");
    std::vector<uint8_t> exe(exe_bytes);
    for (size_t i = 0; i < exe.size(); i++) exe[i] = uint8_t(i * 7);
    write_bytes(stage / boot, exe);
    const fs::path bin = dir / (name + ".bin"), cue = dir / (name + ".cue");
    const RunResult r = run_program(
        {BX_DISCWRITER, "--folder", stage.string(), "--out", bin.string(), "--cue", cue.string()},
        dir);
    EXPECT_EQ(r.code, 0) << r.err;
    fs::remove_all(stage);
    return cue;
}
