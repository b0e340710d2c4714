// The save slots: file names, the request queue and its refusals, the
// deferred save on an injected clock, save-before-load in one poll, loads
// that fail after the machine was touched, thumbnails and the status line.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "host/frontend/frontend_services.h"
#include "host/frontend/host_osd.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "state/savestate_slots.h"
#include "state_fixture.h"

namespace {

// Drives the slot code in two steps: a request queues a save or load for a slot, and a later poll
// carries it out, after which the take calls, the log and the on-screen message tell how it went.
// The clock is this variable, and resuming the guest is replaced by a jump back into the test.
// Configuration and result flags outlive a single test, so the fixture sets the disc scope,
// configures a new folder and drains the flags each time. The tests outside the fixture need a
// process that is not configured, another scheduler or a hand-built folder.
uint64_t s_ms;
uint64_t fake_ms() { return s_ms; }

// Filled by poll() just before it calls savestate_poll, and valid only until poll() returns; a
// resume outside that call would have nowhere to land.
std::jmp_buf s_resumed;
uint32_t s_resume_pc;
// Does not return to its caller, just as a real resume would not. The pc is stored before the
// jump, and whatever follows the resume call in savestate_poll is skipped.
void fake_resume(uint32_t pc) {
    s_resume_pc = pc;
    std::longjmp(s_resumed, 1);
}

// A missing file gives empty bytes, so comparing with expected contents also proves that the file
// exists.
Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
// Replaces earlier contents but creates no folders, so the parent must exist already.
void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The name separates tests and the process id separates runs. The folder is removed first in case
// an older run with the same id left files, which would otherwise count as existing slots.
std::string fresh_dir(const char* name) {
    const std::string dir =
        testing::TempDir() + "bx_slots_" + name + "_" + std::to_string(getpid());
    std::system(("rm -rf '" + dir + "'").c_str());
    mkdir(dir.c_str(), 0777);
    return dir;
}

// The program attaches the frontend where it starts; these tests read its
// messages.
[[maybe_unused]] const bool frontend_attached = (frontend_attach_services(), true);

class Slots : public StateTest {
protected:
    std::string root;
    void SetUp() override {
        StateTest::SetUp();
        // Loads are refused without the HLE scheduler, so the fixture asks for it before any
        // request is made.
        psx_hle_scheduler_set_default(1);
        savestate_set_clock_ms(fake_ms);
        savestate_set_resume(fake_resume);
        s_ms = 0;
        root = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Set before configuring, as everywhere here. Scope 0 gives file names without a disc
        // part.
        savestate_set_disc_scope(0);
        savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
        // Called only to empty the flags, so that a result left by an earlier test is not taken
        // for one of this test.
        savestate_take_load_failed();
        savestate_take_save_failed();
        savestate_take_load_completed();
    }
    void TearDown() override {
        // The deferral test enters a host call and never leaves it; without this reset, later
        // tests would find no safe pc to save at.
        psx_snapshot_host_call_reset();
        // Takes fake_resume out again, since its jump target is gone once poll() has returned.
        savestate_set_resume(nullptr);
        std::filesystem::remove_all(root);
        StateTest::TearDown();
    }
    std::string slot_path(int slot) {
        char buf[1024];
        EXPECT_EQ(savestate_slot_path(slot, buf, sizeof buf), 1);
        return buf;
    }
    // One poll; true when it resumed the guest (a finished load).
    bool poll(uint32_t hint) {
        // setjmp first returns 0 and the poll runs. If a load finishes, fake_resume jumps back
        // here with 1 and the function returns true. A poll that saves, defers or refuses returns
        // normally and gives false.
        if (setjmp(s_resumed)) return true;
        savestate_poll(&cpu, hint);
        return false;
    }
    // A save takes a single poll when the hint is a safe pc, and it does not resume the guest,
    // hence the false. A failed ASSERT leaves only this helper, and the calling test goes on.
    void save_slot(int slot) {
        ASSERT_EQ(savestate_request_save(slot), 1);
        ASSERT_FALSE(poll(cpu.pc));
        ASSERT_EQ(savestate_take_save_failed(), 0);
    }
};

TEST_F(Slots, FileNamesFollowFolderTokenAndDisc) {
    EXPECT_EQ(slot_path(0), root + "/openbios/state_80010000_slot00.pst");
    EXPECT_EQ(slot_path(11), root + "/openbios/state_80010000_slot11.pst");
    struct stat st;
    // The BIOS folder exists by the time a path has been handed out, so other tests can write
    // straight to slot_path().
    EXPECT_EQ(stat((root + "/openbios").c_str(), &st), 0);
    char buf[64];
    // Slots run from 0 to 11; the first number past each end gives no path.
    EXPECT_EQ(savestate_slot_path(12, buf, sizeof buf), 0);
    EXPECT_EQ(savestate_slot_path(-1, buf, sizeof buf), 0);

    savestate_set_disc_scope(2);
    // Trailing slashes on the root are dropped, and the entry is printed as eight capital hex
    // digits. Scope 2 adds "_disc2" before the slot number.
    savestate_configure((root + "//").c_str(), kBios, 0x8001ABC0u, "scph1001", 0);
    EXPECT_EQ(slot_path(7), root + "/scph1001/state_8001ABC0_disc2_slot07.pst");
    savestate_set_disc_scope(0);
    // Without a BIOS token the slots lie directly in the root.
    savestate_configure(root.c_str(), kBios, kEntry, nullptr, 0);
    EXPECT_EQ(slot_path(3), root + "/state_80010000_slot03.pst");
    savestate_configure("", kBios, kEntry, "openbios", 0);
    EXPECT_EQ(slot_path(3), "state_80010000_slot03.pst");
}

TEST_F(Slots, SlotTwelveIsRefusedSilently) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_load(12), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // An out-of-range slot is turned away at the request itself, so nothing is left for a poll to
    // find.
    EXPECT_EQ(savestate_pending(), 0);
}

TEST_F(Slots, SaveWithoutASafePcDefersOnceThenFailsAtTwoSeconds) {
    const Bytes before = {1, 2, 3};
    // Known contents in the slot let the end of the test show that a save which gave up did not
    // touch the file.
    write_file(slot_path(5), before);
    psx_snapshot_host_call_begin();  // inside a host call: no pc is safe
    ASSERT_EQ(savestate_request_save(5), 1);
    testing::internal::CaptureStderr();
    // The two seconds count from the first poll that finds no safe pc, not from the request at 0.
    // The wait starts at 1000, so 2999 is 1999 ms in and still pending, while 3000 is 2000 ms in
    // and fails. Counted from the request, the poll at 2999 would already have failed.
    s_ms = 1000;
    EXPECT_FALSE(poll(cpu.pc));
    s_ms = 2999;
    EXPECT_FALSE(poll(cpu.pc));
    EXPECT_EQ(savestate_pending(), 1);
    s_ms = 3000;
    EXPECT_FALSE(poll(cpu.pc));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("savestate: deferring slot 5 — no safe resume PC (hint=0x80010004 "
                       "cpu=0x80010004"),
              0u)
        << err;
    // The first "deferring" fills positions 11 to 19 of the text, so a search from 20 finds only a
    // second one.
    EXPECT_EQ(err.find("deferring", 20), std::string::npos);  // once
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 5 — no safe resume PC"), std::string::npos);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(read_file(slot_path(5)), before);
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(
        std::string(json).find("\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":5"),
        std::string::npos)
        << json;
}

// Both pending: the save writes the present machine first, and the load in
// the same poll brings that very state back and resumes at its pc.
TEST_F(Slots, SaveAndLoadPendingTogetherRunSaveFirst) {
    fill(2);
    // Slot 3 first holds a different machine. If the load ran before the save, it would bring back
    // this older state and the digests would not match.
    save_slot(3);
    fill(1);
    const Digests now = digests_of(cpu);
    const uint32_t pc = cpu.pc;
    ASSERT_EQ(savestate_request_save(3), 1);
    ASSERT_EQ(savestate_request_load(3), 1);
    // Cleared so that the pc checked below can come only from this poll's resume.
    s_resume_pc = 0;
    ASSERT_TRUE(poll(pc));
    EXPECT_EQ(s_resume_pc, pc);
    EXPECT_TRUE(digests_of(cpu) == now);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(savestate_last_save_pc(), pc);
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(3, reason, sizeof reason), 1) << reason;
    EXPECT_EQ(savestate_slot_exists(3), 1);
    EXPECT_EQ(savestate_slot_exists(4), 0);
}

// A slot that cannot be loaded, or one whose restored pc cannot resume, leaves
// the running machine as it was, and the frontend hears of the failure.
TEST_F(Slots, FailedLoadsLeaveTheMachineAsItWas) {
    fill(3);
    // Saved through boot_state_save directly, because a slot save waits for a pc that can resume
    // and this one cannot. The file itself is sound, so the load fails only after the state has
    // been applied and has to be rolled back.
    cpu.pc = PSX_EXC_VECTOR;  // applies cleanly, then cannot resume
    {
        CPUState copy = cpu;
        ASSERT_EQ(boot_state_save(&copy, kBios, kEntry, slot_path(0).c_str()), 1);
    }
    fill(2);
    save_slot(1);
    const Bytes good = read_file(slot_path(1));
    // Slot 1 keeps only its first half, so a section claims more bytes than the file has left.
    write_file(slot_path(1), Bytes(good.begin(), good.begin() + long(good.size() / 2)));
    Bytes bad = good;
    // One flipped byte leaves the length as it was, so the size gives nothing away and the refusal
    // names the checksum section.
    bad[bad.size() - 5] ^= 0xFF;
    write_file(slot_path(2), bad);
    // The running machine is now different from those saved in the slots, so a load that was only
    // partly undone would change the digests.
    fill(1);
    const Digests now = digests_of(cpu);
    // Each refusal says why on its LOAD FAILED line, and the rollback that
    // follows prints nothing that reads like a finished load.
    const std::map<int, std::string> why = {
        {0, "resume pc=0x80000080"},
        {1, "bytes run past the end of the file"},
        {2, "section 19 (checksum), number 18 in the file: "},
        {6, ": the file cannot be opened"},
    };
    // The digests are compared after each slot, so a failure is pinned to the load that caused it.
    // Slot 6 was never written and stands for a file that cannot be opened.
    for (const auto& [slot, reason] : why) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(savestate_request_load(slot), 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(poll(cpu.pc));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The on-screen message counts slots from 1 and the log from 0: slot 0 is "Load failed
        // slot 1" on screen and "LOAD FAILED slot 0" in the log.
        EXPECT_EQ(std::string(host_osd_message(nullptr)),
                  "Load failed slot " + std::to_string(slot + 1));
        const size_t failed = err.find("savestate: LOAD FAILED slot " + std::to_string(slot));
        ASSERT_NE(failed, std::string::npos) << err;
        // Cuts out just the failure line, so the reason has to stand on it and not somewhere else
        // in the log.
        const std::string line = err.substr(failed, err.find('\n', failed) - failed);
        EXPECT_NE(line.find(reason), std::string::npos) << line;
        // Searched only from the failure line on, because a state that applies cleanly, as slot 0
        // does, may print its timing before the resume is refused.
        EXPECT_EQ(err.find("load_timing", failed), std::string::npos) << err;
        EXPECT_TRUE(digests_of(cpu) == now);
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(savestate_take_load_completed(), 0);
    }
}

TEST_F(Slots, SlotsOfAnotherBiosOrEntryAreRefusedWithTheReason) {
    CPUState copy = cpu;
    // Both files are written past the slot code, which would stamp them with the configured BIOS
    // and entry. Each differs from the configuration in one value, so each reason can name only
    // that one.
    ASSERT_EQ(boot_state_save(&copy, kBios ^ 1, kEntry, slot_path(8).c_str()), 1);
    ASSERT_EQ(boot_state_save(&copy, kBios, kEntry + 4, slot_path(9).c_str()), 1);
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(8, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("bios="), std::string::npos) << reason;
    EXPECT_EQ(savestate_slot_compatible(9, reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("entry="), std::string::npos) << reason;
    EXPECT_EQ(savestate_slot_compatible(10, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    fill(4);
    const Digests now = digests_of(cpu);
    // The request is accepted even though the file belongs to another BIOS; the refusal comes in
    // the poll, which must leave the machine alone.
    ASSERT_EQ(savestate_request_load(8), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll(cpu.pc));
    // The text is not needed, but the capture must be ended: googletest allows only one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(digests_of(cpu) == now);
}

TEST_F(Slots, ThumbnailIsWrittenBesideTheSlotAndReadOnlyAtItsSize) {
    save_slot(4);
    std::string thumb = slot_path(4);
    // Swaps the four characters of ".pst", so the thumbnail shares the rest of the slot's name.
    thumb.replace(thumb.size() - 4, 4, ".thumb");
    const Bytes file = read_file(thumb);
    // A 12-byte header of three words, then four bytes for each pixel: 12 + 4 * 128 * 96 = 49164.
    ASSERT_EQ(file.size(), 12u + 4u * 128 * 96);
    EXPECT_EQ(le32(file, 0), 0x48545350u);
    EXPECT_EQ(le32(file, 4), 128u);
    EXPECT_EQ(le32(file, 8), 96u);
    std::vector<uint32_t> px(128 * 96, 0);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 1);
    // The top byte is alpha, and it must be opaque in each pixel.
    for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
    // The size asked for must match the one in the file; nothing is scaled. Slot 5 has no
    // thumbnail and is refused as well.
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 64, 48), 0);
    EXPECT_EQ(savestate_read_thumb(5, px.data(), 128, 96), 0);
    Bytes other = file;
    // The width is little-endian at offset 4, so changing its low byte turns 128 into 64 while the
    // height and pixels stay as they were.
    other[4] = 64;  // width 64
    write_file(thumb, other);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), 128, 96), 0);
}

TEST_F(Slots, StagedBlobLoadsAndIsMarked) {
    fill(2);
    const Bytes state = save();
    const Digests two = digests_of(cpu);
    fill(1);
    // The state comes from memory and no slot file is involved. As with a slot, the request only
    // stages it and the next poll applies it; the buffer stays alive until then.
    ASSERT_EQ(savestate_request_load_blob_protocol(state.data(), state.size()), 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(poll(cpu.pc));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[blob]"), std::string::npos);
    EXPECT_TRUE(digests_of(cpu) == two);
}

// Run in their own processes (the scheduler choice and the configuration
// are latched for the whole run).
TEST(SlotsAlone, DISABLED_NotConfiguredRefusesWithTheText) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Must run before anything in the process calls savestate_configure, which is why this test
    // does not use the fixture.
    EXPECT_EQ(savestate_request_save(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: not configured\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::string(host_osd_message(nullptr)), "Save states are not available yet");
}

// Googletest skips tests named DISABLED_ unless told to run them. This one also needs
// PSX_HLE_SCHEDULER=0 in the environment.
TEST(SlotsAlone, DISABLED_LoadWithoutTheHleSchedulerIsRefused) {
    // Stops at once when the scheduler is on, because the refusal checked below would then not
    // occur.
    ASSERT_EQ(psx_hle_scheduler_enabled(), 0) << "run with PSX_HLE_SCHEDULER=0";
    // Configured first, so that the refusal is about the scheduler and not the "not configured"
    // one.
    savestate_configure("", kBios, kEntry, nullptr, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run "
              "cannot load states.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::string(host_osd_message(nullptr)),
              "Cannot load: this run uses the legacy thread scheduler");
    EXPECT_EQ(savestate_request_save(1), 1);  // saving needs no scheduler
}

}  // namespace

namespace {

// Legacy slot files in the root move into the folder their header names,
// once: the marker holds the counts and a second start moves nothing.
TEST(SlotsMigration, LegacyFilesMoveOnceIntoTheirBiosFolder) {
    const std::string root = fresh_dir("migrate");
    const uint32_t wordsum = 0x00C0FFEEu;
    // Builds a bare 36-byte header with no state behind it, which is enough for a move. The word
    // at offset 8 picks the folder: a value equal to the configured checksum goes to the
    // configured token's folder.
    auto header = [](uint32_t checksum) {
        Bytes b(36, 0);
        put_le32(b, 0, BOOT_STATE_MAGIC);
        put_le32(b, 4, 9);
        put_le32(b, 8, checksum);
        return b;
    };
    write_file(root + "/state_80010000_slot00.pst", header(wordsum));
    // The entry part of a legacy name may be shorter than eight digits, and another checksum sends
    // the file to another BIOS folder.
    write_file(root + "/state_1F_slot01.pst", header(0x1234));
    write_file(root + "/state_80010000_slot02.pst", header(wordsum));
    mkdir((root + "/openbios").c_str(), 0777);
    write_file(root + "/openbios/state_80010000_slot02.pst", Bytes{7});      // target taken
    write_file(root + "/state_80010000_disc2_slot03.pst", header(wordsum));  // not a legacy name
    write_file(root + "/state_123456789_slot04.pst", header(wordsum));       // nine digits

    testing::internal::CaptureStdout();
    savestate_set_disc_scope(0);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", wordsum);
    // Slots 0 and 1 are moved and slot 2 is skipped because its target is taken. The names with a
    // disc part or nine digits do not count as legacy files and appear in neither number.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: savestate BIOS isolate — migrated 2 legacy .pst (skipped 1) under " +
                  root + "\n");
    EXPECT_EQ(read_file(root + "/openbios/state_80010000_slot00.pst"), header(wordsum));
    EXPECT_EQ(read_file(root + "/scph1001/state_1F_slot01.pst"), header(0x1234));
    EXPECT_EQ(read_file(root + "/state_80010000_slot02.pst"), header(wordsum));  // kept
    // The file that was already in the folder wins; the move never overwrites it.
    EXPECT_EQ(read_file(root + "/openbios/state_80010000_slot02.pst"), Bytes{7});
    EXPECT_EQ(read_file(root + "/state_80010000_disc2_slot03.pst"), header(wordsum));
    EXPECT_EQ(read_file(root + "/state_123456789_slot04.pst"), header(wordsum));
    const Bytes marker = read_file(root + "/.pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()),
              "brantovex-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");

    // A file that would have been moved on the first start now stays in the root, because the
    // marker is there.
    write_file(root + "/state_80010000_slot05.pst", header(wordsum));
    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", wordsum);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(root + "/state_80010000_slot05.pst"), header(wordsum));

    // A multi-disc game is told about the slot files without a disc token.
    write_file(root + "/openbios/state_80010000_slot09.pst", Bytes{1});
    testing::internal::CaptureStdout();
    // A non-zero disc scope makes names without a disc part unusable. The three counted are slots
    // 0, 2 and 9 in the openbios folder; files in the root or in scph1001 are not included.
    savestate_set_disc_scope(1);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", wordsum);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: 3 savestate(s) in " + root +
                  "/openbios predate per-disc naming and are not listed; nothing in them says "
                  "which disc they were taken on, so rename with the disc token to use one.\n");
    // The scope outlives this test and there is no fixture here to restore it.
    savestate_set_disc_scope(0);
}

}  // namespace
