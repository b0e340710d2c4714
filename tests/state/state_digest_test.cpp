// State digests: each covers its own part of the machine and nothing else,
// and they equal CRC-32s of the saved sections (checked outside in python).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/core/interrupts.h"
#include "runtime/disc/crc32.h"
#include "state_fixture.h"

// Handed to the child process so that it runs with this process's environment.
extern char** environ;

namespace {

using Digest = StateTest;

// Which fields of two digest sets differ, by name.
std::string changed(const Digests& a, const Digests& b) {
    // Collects names separated by commas in the order of the calls below. Expected strings must
    // follow that order, so a RAM change reads "ram,total".
    std::string out;
    auto note = [&](const char* name, uint32_t x, uint32_t y) {
        if (x != y) out += std::string(out.empty() ? "" : ",") + name;
    };
    note("cpu", a.core.cpu, b.core.cpu);
    note("clk", a.core.clk, b.core.clk);
    note("tim", a.core.tim, b.core.tim);
    note("ram", a.core.ram, b.core.ram);
    note("dirty", a.core.dirty, b.core.dirty);
    note("total", a.core.total, b.core.total);
    note("sioR", a.sio.registers, b.sio.registers);
    note("sioP", a.sio.pads, b.sio.pads);
    note("sioM", a.sio.memory_cards, b.sio.memory_cards);
    note("sioT", a.sio.timing, b.sio.timing);
    note("sioX", a.sio.rest, b.sio.rest);
    note("av", a.av, b.av);
    note("cd", a.cdrom, b.cdrom);
    note("spu", a.spu, b.spu);
    note("mdec", a.mdec, b.mdec);
    note("spad", a.spad, b.spad);
    note("dma", a.dma, b.dma);
    return out;
}

// Flips a single bit at a time and compares the full set of digests before and after. A core part
// brings "total" with it because the total is computed from the parts, while devices such as the
// SPU stay outside it. The "clk" part also covers the interrupt mask and the cache tags.
TEST_F(Digest, EachChangeShowsOnlyInItsOwnParts) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Those that touch
        // global machine state ignore the argument.
        void (*change)(CPUState&);
        const char* parts;
    };
    const Case cases[] = {
        {"one RAM byte", [](CPUState&) { memory_get_ram_ptr()[0x12345] ^= 1; }, "ram,total"},
        {"I_MASK", [](CPUState&) { i_mask ^= 0x40; }, "clk,total"},
        {"a register", [](CPUState& c) { c.gpr[9] ^= 1; }, "cpu,total"},
        {"cop0 outside SR, CAUSE, EPC", [](CPUState& c) { c.cop0[8] ^= 1; }, ""},
        {"an EPC", [](CPUState& c) { c.cop0[14] ^= 4; }, "cpu,total"},
        {"cache tag", [](CPUState&) { g_psx_icache_tv[3] ^= 2; }, "clk,total"},
        {"VRAM pixel", [](CPUState&) { gpu_get_vram()[777] ^= 1; }, "av"},
        {"scratchpad", [](CPUState&) { memory_get_scratchpad_ptr()[9] ^= 1; }, "spad"},
        {"sound RAM", [](CPUState&) { spu_get_ram_ptr()[0x7000] ^= 1; }, "spu"},
        {"pad part of SIO",
         [](CPUState&) { set_sio_state_byte(12, uint8_t(sio_state_byte(12) ^ 1)); }, "sioP"},
        {"card part of SIO",
         [](CPUState&) { set_sio_state_byte(100, uint8_t(sio_state_byte(100) ^ 1)); }, "sioM"},
        {"SIO past its timing",
         [](CPUState&) { set_sio_state_byte(540, uint8_t(sio_state_byte(540) ^ 1)); }, "sioX"},
    };
    for (const Case& c : cases) {
        // Taken afresh for each case, since the changes are not undone and pile up over the loop.
        const Digests before = digests_of(cpu);
        c.change(cpu);
        EXPECT_EQ(changed(before, digests_of(cpu)), c.parts) << c.what;
    }
    // The SIO digest stops at the end of the timing part.
    const uint32_t sio = netplay_sio_digest();
    // Byte 540 belongs to the rest part, as the table above showed, so the combined SIO digest
    // must not move. Byte 0 lies inside the covered range and must move it.
    set_sio_state_byte(540, uint8_t(sio_state_byte(540) ^ 1));
    EXPECT_EQ(netplay_sio_digest(), sio);
    set_sio_state_byte(0, uint8_t(sio_state_byte(0) ^ 1));
    EXPECT_NE(netplay_sio_digest(), sio);
}

TEST_F(Digest, CombinationsAndNullContexts) {
    CoreDigestParts parts;
    netplay_core_digest_parts(&cpu, &parts);
    // Five digests of four bytes each. Their order is part of the result, since a CRC changes when
    // its input is rearranged.
    uint8_t words[20];
    const uint32_t v[5] = {parts.cpu, parts.clk, parts.tim, parts.ram, parts.dirty};
    std::memcpy(words, v, sizeof words);
    EXPECT_EQ(parts.total, crc32_compute(words, sizeof words));
    EXPECT_EQ(netplay_core_digest(&cpu), parts.total);
    EXPECT_EQ(parts.ram, crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()));
    EXPECT_EQ(netplay_spad_digest(), crc32_compute(memory_get_scratchpad_ptr(), 1024));
    // The master digest is a CRC over two digests, core first and then CD-ROM, not over the
    // machine's memory again.
    const uint32_t m[2] = {netplay_core_digest(&cpu), netplay_cdrom_digest()};
    EXPECT_EQ(netplay_master_digest(&cpu), crc32_compute(m, 8));
    // The same scheme for the auxiliary digest, with the SPU first and MDEC second.
    const uint32_t a[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    EXPECT_EQ(netplay_aux_digest(), crc32_compute(a, 8));
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    // The struct still holds the values from the first call, so a zero total shows that a null
    // context clears it rather than leaving it alone.
    netplay_core_digest_parts(nullptr, &parts);
    EXPECT_EQ(parts.total, 0u);
}

// "PSX_RB_SPU_DIG_REGS_ONLY" is read once per run: this case runs in its own
// process per value (see CMakeLists.txt), and is disabled in the others.
TEST_F(Digest, DISABLED_SoundRamLeavesTheSpuDigestOnlyWithRegsOnlyOne) {
    // Tells the test which setting its process was started with. Without it there is no expected
    // result, so the test skips.
    const char* v = std::getenv("BX_TEST_SPU_DIG_REGS_ONLY");
    if (!v) GTEST_SKIP() << "run by state.spu_digest_regs_only_*";
    const Digests before = digests_of(cpu);
    const uint32_t aux = netplay_aux_digest();
    spu_get_ram_ptr()[0x2000] ^= 0x10;
    const bool regs_only = std::string(v) == "1";
    // Checks both directions: with "1" the sound RAM change must go unnoticed, and with another
    // value it must show.
    EXPECT_EQ(netplay_spu_digest() == before.spu, regs_only);
    // The auxiliary digest is built from the SPU digest, so it has to follow the same rule.
    EXPECT_EQ(netplay_aux_digest() == aux, regs_only);
}

// A python3 reader (struct, zlib) walks a saved file: header words, ids in
// order, encodings and lengths, and zlib.crc32 of the sections equals the
// digests.
TEST_F(Digest, PythonWalksTheFileAndAgreesWithTheDigests) {
    const std::string dir = testing::TempDir();
    // Named for this process: another run of the suite may share the folder.
    const std::string stem = dir + "/walk_" + std::to_string(getpid());
    const std::string file = stem + ".pst", json = stem + ".json";
    const Bytes b = save();
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the child opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    CoreDigestParts core;
    netplay_core_digest_parts(&cpu, &core);
    // The digests are written as decimal numbers under the names the script looks up, taken from
    // the same unchanged machine as the saved file.
    std::ofstream(json) << "{\"ram\": " << core.ram << ", \"tim\": " << core.tim
                        << ", \"dirty\": " << core.dirty
                        << ", \"cdrom\": " << netplay_cdrom_digest()
                        << ", \"dma\": " << netplay_dma_digest()
                        << ", \"mdec\": " << netplay_mdec_digest()
                        << ", \"spad\": " << netplay_spad_digest()
                        << ", \"spu_regs\": " << netplay_spu_regs_digest()
                        << ", \"spu\": " << netplay_spu_digest()
                        << ", \"av\": " << netplay_av_digest()
                        << ", \"sio\": " << netplay_sio_digest() << "}\n";
    const std::string script = std::string(BX_SOURCE_DIR) + "/tests/state/check_savestate.py";
    // The list must end in a null pointer. The strings behind it have to outlive the spawn call,
    // which is why the script path is a named variable.
    const char* argv[] = {"python3", script.c_str(), file.c_str(), json.c_str(), nullptr};
    pid_t pid;
    // posix_spawnp searches PATH and returns an error number directly, with 0 for success. The
    // cast only satisfies its signature.
    ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    int status = 0;
    // Waiting comes before the removal below, because the child reads both files while it runs.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::remove(file.c_str());
    std::remove(json.c_str());
    // The exit code means something only after a normal exit, so that is tested first. A child
    // killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
