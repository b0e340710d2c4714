// The capture store: regions captured from CD-ROM DMA, page selection, the
// capture file as the compile command reads it, and the additive commit with
// its history folder and durable log.
#include <unistd.h>

#include <regex>

#include "capture_fixture.h"
#include "runtime/disc/crc32.h"

namespace {

// Feeds the capture store with DMA blocks, executed words and dispatch entries, and checks what it
// makes of them. Page selection decides which parts of RAM go into a capture file; a commit then
// makes a finished file the current one, adds a history file named after its content signature
// and, with history switched on, appends a line to a log. The store's state is shared, so the
// tests change its switches in a fixed order and number their commits: a lower number than the
// last does not replace the current file.
std::string read_file(const std::string& p) { return read_text(p); }

void write_file(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Sixteen capitals with leading zeros, the form that history file names and the log's fnv64 field
// use. The cast is needed because uint64_t is unsigned long on some platforms, while the format
// wants unsigned long long.
std::string hex16(uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
    return b;
}

using CaptureRegions = CaptureStore;

TEST_F(CaptureRegions, ReloadsReplaceInPlaceAndTheListStopsAt4096) {
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    overlay_capture_on_dma(0x1000, 8, a);
    overlay_capture_on_dma(0x2000, 8, b);
    // The second argument is a length: 0x1008 bytes from 0x1000 end at 0x2008, so the checksum
    // takes in both regions.
    const uint32_t before = overlay_capture_get_region_crc(0x1000, 0x1008);
    overlay_capture_on_dma(0x1000, 8, a);  // identical: ignored
    EXPECT_EQ(overlay_capture_count(), 2u);
    EXPECT_EQ(overlay_capture_get_region_crc(0x1000, 0x1008), before);
    // The same address with another length takes over the old entry, and the entry keeps its
    // index. The order matters, because a later region wins where two overlap.
    overlay_capture_on_dma(0x1000, 4, b);  // changed: replaced where it was
    EXPECT_EQ(overlay_capture_count(), 2u);
    const std::vector<OverlayCaptureRegion>& list = capture_state().s_entries;
    EXPECT_EQ(list[0].load_addr, 0x1000u);
    EXPECT_EQ(list[0].size, 4u);
    EXPECT_EQ(std::memcmp(list[0].bytes.get(), b, 4), 0);

    // Adds 4,094 regions to the two already there. They do not overlap, and the last one starts at
    // 0x13FFC, well below the address tried next.
    for (uint32_t i = 2; i < 4096; i++) overlay_capture_on_dma(0x10000 + i * 4, 4, a);
    ASSERT_EQ(overlay_capture_count(), 4096u);
    overlay_capture_on_dma(0x100000, 4, a);  // a 4,097th address
    EXPECT_EQ(overlay_capture_count(), 4096u);
    overlay_capture_on_dma(0x2000, 8, a);  // known addresses still update
    // This byte was 9 before, so the update went through although the list was full.
    EXPECT_EQ(list[1].bytes[0], 1);
}

TEST_F(CaptureRegions, NothingIsCapturedWhileOffOrBeforeTheGameStarted) {
    const uint8_t a[4] = {1, 2, 3, 4};
    // Puts the store back to its state before the game starts; a block that arrives now is dropped
    // and does not make it active.
    capture_state().s_active = 0;
    fntrace_restore_game_started(0);
    overlay_capture_on_dma(0x1000, 4, a);
    EXPECT_EQ(overlay_capture_count(), 0u);
    EXPECT_EQ(overlay_capture_is_active(), 0);
    fntrace_restore_game_started(1);
    // The game has started by now, so the switch alone keeps this block out.
    overlay_capture_set_enabled(0);
    overlay_capture_on_dma(0x1000, 4, a);
    EXPECT_EQ(overlay_capture_is_active(), 0);
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x1000, 0, a);  // an empty block
    EXPECT_EQ(overlay_capture_is_active(), 0);
    // The first block with content, with the game started and capture on, is what makes the store
    // active.
    overlay_capture_on_dma(0x1000, 4, a);
    EXPECT_EQ(overlay_capture_is_active(), 1);
    EXPECT_EQ(overlay_capture_count(), 1u);
}

TEST_F(CaptureRegions, RegionChecksumPlacesRegionsInListOrder) {
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    overlay_capture_on_dma(0x0FFC, 8, a);  // starts below: left out
    // Covers bytes 4 to 11 of the 16; the next block then replaces bytes 8 to 11.
    overlay_capture_on_dma(0x1004, 8, a);
    overlay_capture_on_dma(0x1008, 4, b);  // later, over the first
    overlay_capture_on_dma(0x100E, 4, b);  // cut at the buffer end
    // Bytes 0 to 3 stay zero although the block at 0x0FFC reaches into them: a region that starts
    // below the base is left out whole. Bytes 12 and 13 belong to no region.
    uint8_t want[16] = {};
    std::memcpy(want + 4, a, 8);
    std::memcpy(want + 8, b, 4);
    // 0x100E is offset 14, so two of the four bytes fit.
    std::memcpy(want + 14, b, 2);
    EXPECT_EQ(overlay_capture_get_region_crc(0x1000, 16), crc32_compute(want, 16));
}

TEST(CapturePages, WideningAndExactSelection) {
    const uint32_t ram_size = g_psx_ram_size;
    // Page selection cuts at this global size. 2 MB makes 512 pages; the old value is put back at
    // the end for the tests that follow.
    g_psx_ram_size = 0x200000;
    std::vector<uint32_t> exec(OVERLAY_CAPTURE_BITMAP_WORDS, 0);
    // The bitmap has one bit per RAM word, so a page of 1,024 words takes 32 entries. A single bit
    // anywhere among them makes the page count as executed.
    for (uint32_t page : {0u, 1u, 9u, 10u, 12u, 510u, 511u}) exec[page * 32 + 7] = 1;
    // The bounds are byte addresses and the end is not included. Widening adds one page on either
    // side, and a page is kept only if it ran: page 10 widens to 9, 10 and 11, of which 9 and 10
    // remain. An empty range, or one that starts at the end of RAM, selects nothing, even with
    // executed pages next to it.
    const struct {
        uint32_t first, end;
        PageMode mode;
        std::vector<uint32_t> pages;
    } cases[] = {
        {10 * 4096, 11 * 4096, PageMode::exact, {10}},
        {10 * 4096, 11 * 4096, PageMode::widening, {9, 10}},  // 11 never ran
        {10 * 4096 + 8, 10 * 4096 + 12, PageMode::widening, {9, 10}},
        {11 * 4096, 12 * 4096, PageMode::widening, {10, 12}},
        {0, 4096, PageMode::widening, {0, 1}},  // no page before the first
        {511 * 4096, 0x200000, PageMode::widening, {510, 511}},
        {511 * 4096, 0xFFFFFFFF, PageMode::exact, {511}},  // cut at the RAM size
        {0x200000, 0x201000, PageMode::widening, {}},
        {4096, 4096, PageMode::widening, {}},
    };
    for (const auto& c : cases) {
        // Sixteen entries of 32 bits make 512 pages. The array starts uninitialised, so the call
        // has to clear the unused bits as well as set the others.
        uint32_t out[16];
        capture_executed_pages(out, 16, exec.data(), c.first, c.end, c.mode);
        std::vector<uint32_t> got;
        for (uint32_t p = 0; p < 512; p++)
            if ((out[p / 32] >> (p % 32)) & 1) got.push_back(p);
        EXPECT_EQ(got, c.pages) << std::hex << c.first << ".." << c.end;
    }
    g_psx_ram_size = ram_size;
}

using CaptureFile = CaptureStore;

// One region in full: its fixed layout, byte for byte.
TEST_F(CaptureFile, LayoutIsFixed) {
    // Both words and the dispatch entry lie on page 0x20, so the file holds one region.
    mark_exec(0x20000);
    mark_exec(0x20004);
    mark_dispatch(0x80020000);
    uint32_t pages[16];
    capture_executed_pages(pages, 16, g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0, 0x200000,
                           PageMode::exact);
    const std::string file = (dir_ / "one.json").string();
    ASSERT_TRUE(write_json_snapshot(
        file.c_str(), 16, pages, g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
        &g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[0][0],
        g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr()));
    // 4,100 zero bytes: 1,366 groups of three and two bytes left.
    const std::string b64 = std::string(1366 * 4, 'A') + "AAA=";
    // The size of 4,100 is one page of 4,096 bytes plus a guard word of four. The comparison is
    // exact, so a change in spacing or key order fails it.
    EXPECT_EQ(read_file(file),
              "[\n  {\n"
              "    \"schema\": \"brantovex overlay capture v3\",\n"
              "    \"load_addr\": \"0x80020000\",\n"
              "    \"size\": 4100,\n"
              "    \"guard_bytes\": 4,\n"
              "    \"bytes_b64\": \"" +
                  b64 +
                  "\",\n"
                  "    \"executed_pcs\": [\"0x80020000\", \"0x80020004\"],\n"
                  "    \"dispatch_entry_pcs\": [\"0x80020000\"],\n"
                  "    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [\"0x80020000\"], "
                  "\"kseg1\": []},\n"
                  "    \"function_entry_pcs\": [],\n"
                  "    \"seeds\": [\"0x80020000\"]\n"
                  "  }\n]\n");

    clear_evidence();
    // The array still holds page 0x20 from before, so the selection has to be made again after the
    // evidence was cleared.
    capture_executed_pages(pages, 16, g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0, 0x200000,
                           PageMode::exact);
    ASSERT_TRUE(write_json_snapshot(
        file.c_str(), 16, pages, g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
        &g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[0][0],
        g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr()));
    // No page gives an empty list, still valid JSON. The path is the same as before, so the old
    // region is gone too.
    EXPECT_EQ(read_file(file), "[\n\n]\n");
}

// The whole-RAM write read back as the compile command reads it: runs split
// at page 16 and at the overlay floor, guard words, the last page of RAM
// without one, and the segments of the dispatch entries.
TEST_F(CaptureFile, WholeRamWriteReadsBackAsTheRamAndItsEvidence) {
    uint8_t* ram = memory_get_ram_ptr();
    // i * 7 alone repeats every 256 bytes and would make all pages alike. The second term shifts
    // the pattern by 8 from one page to the next, so a region read from a neighbouring page shows
    // up.
    for (uint32_t i = 0; i < g_psx_ram_size; i++) ram[i] = uint8_t(i * 7 + (i >> 9));
    // 0xF010 and 0x10000 lie on neighbouring pages, yet a run ends between them at page 16;
    // likewise at 0x98000. Pages 0x10 and 0x11 have no border between them and join into one run
    // of 8,192 bytes.
    for (uint32_t off : {0xF010u, 0x10000u, 0x11FFCu, 0x97800u, 0x98000u, 0x1FF000u})
        mark_exec(off);
    // The same word entered through two segments: the file lists it once as a dispatch entry and
    // once under each of the two segments.
    mark_dispatch(0x00010040);
    mark_dispatch(0xA0010040);
    mark_dispatch(0x801FF000);
    overlay_capture_write_json();
    // The guard word is the first word of the page after the run. That is why 0x80010000 and
    // 0x80098000 are each listed as executed in two regions. Nothing follows the last page of RAM,
    // so its region is 4,096 bytes with no guard.
    expect_capture_matches(path_, R"([
      {"load_addr": "0x8000F000", "size": 4100, "guard_bytes": 4,
       "executed": ["0x8000F010", "0x80010000"], "dispatch": [], "kuseg": [], "kseg0": [], "kseg1": []},
      {"load_addr": "0x80010000", "size": 8196, "guard_bytes": 4,
       "executed": ["0x80010000", "0x80011FFC"], "dispatch": ["0x80010040"],
       "kuseg": ["0x00010040"], "kseg0": [], "kseg1": ["0xA0010040"]},
      {"load_addr": "0x80097000", "size": 4100, "guard_bytes": 4,
       "executed": ["0x80097800", "0x80098000"], "dispatch": [], "kuseg": [], "kseg0": [], "kseg1": []},
      {"load_addr": "0x80098000", "size": 4100, "guard_bytes": 4,
       "executed": ["0x80098000"], "dispatch": [], "kuseg": [], "kseg0": [], "kseg1": []},
      {"load_addr": "0x801FF000", "size": 4096, "guard_bytes": 0,
       "executed": ["0x801FF000"], "dispatch": ["0x801FF000"],
       "kuseg": [], "kseg0": ["0x801FF000"], "kseg1": []}])");
    // The live evidence stays.
    EXPECT_TRUE(has_bit(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0x1FF000));
    // Nothing before capture became active.
    capture_state().s_active = 0;
    // Takes away the file of the first write, so that finding none afterwards shows the second
    // call wrote nothing.
    fs::remove(path_);
    overlay_capture_write_json();
    EXPECT_FALSE(fs::exists(path_));
}

class Commits : public CaptureStore {
protected:
    // Commits a capture file holding `text`, written as a writer would.
    uint64_t commit(const std::string& text, uint64_t seq, const char* reason = "autocap") {
        // The number is part of the temporary name, which lets a test check afterwards that this
        // very file is gone.
        const std::string temp = path_ + ".t" + std::to_string(seq);
        write_file(temp, text);
        // Gives the content signature, or 0 when the history file could not be placed or the input
        // could not be read.
        return capture_commit_temp(temp.c_str(), reason, seq);
    }
    // Asks the store's own function, so the tests do not repeat the hash. The probe file is
    // removed to keep it out of later folder listings.
    uint64_t sig_of(const std::string& text) {
        const std::string p = (dir_ / "sig.probe").string();
        write_file(p, text);
        const uint64_t sig = capture_file_sig(p.c_str());
        fs::remove(p);
        return sig;
    }
};

TEST_F(Commits, EachNewContentGetsOneHistoryFileAndOneLogLine) {
    history_on();
    // Has blanks and an escaped quote inside strings, and blanks and line breaks outside them. The
    // log line below must lose only those outside, or the strings would change.
    const std::string a = "[\n  {\"a b\": \"c d\", \"q\": \"x\\\" y\",\n   \"n\": [1, 2]}\n]\n";
    const uint64_t sig = commit(a, 1);
    ASSERT_EQ(sig, sig_of(a));
    // The same content with a higher number gives the same signature and adds neither a history
    // file nor a log line.
    EXPECT_EQ(commit(a, 2), sig);
    EXPECT_EQ(history_files(), std::vector<std::string>{hex16(sig) + ".json"});
    EXPECT_EQ(read_file(path_ + ".d/" + hex16(sig) + ".json"), a);
    EXPECT_EQ(read_file(path_), a);
    ASSERT_EQ(log_lines().size(), 1u);
    const std::string session = capture_state().s_history_session;
    EXPECT_EQ(
        log_lines()[0],
        "{\"schema\":\"brantovex overlay capture addendum v1\",\"game\":\"TEST\",\"session\":\"" +
            session + "\",\"sequence\":1,\"reason\":\"autocap\",\"fnv64\":\"" + hex16(sig) +
            "\",\"captures\":[{\"a b\":\"c d\",\"q\":\"x\\\" y\",\"n\":[1,2]}]}");
    EXPECT_TRUE(
        std::regex_match(session, std::regex("[0-9]{8}T[0-9]{6}Z-p" + std::to_string(::getpid()))));
    const uint64_t sig_b = commit("[\n]\n", 3, "preserve-outgoing");
    EXPECT_EQ(history_files().size(), 2u);
    ASSERT_EQ(log_lines().size(), 2u);
    // The log counts its own lines: this commit was number 3, but it is the second one that
    // brought new content.
    EXPECT_NE(log_lines()[1].find("\"sequence\":2,\"reason\":\"preserve-outgoing\",\"fnv64\":\"" +
                                  hex16(sig_b) + "\",\"captures\":[]}"),
              std::string::npos);
    // No temporary file stays behind.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Commits, SignatureClashTakesTheNextSuffix) {
    const std::string x = "[\n\"x\"\n]\n";
    // Finds the name this content will get and fills that place with something else, which stages
    // a clash without needing two texts of equal signature.
    const std::string name = hex16(sig_of(x));
    fs::create_directories(path_ + ".d");
    write_file(path_ + ".d/" + name + ".json", "other content, same signature");
    EXPECT_NE(commit(x, 1), 0u);
    // The second commit has to recognise its content in the suffixed file, or each repeat would
    // add one more suffix.
    EXPECT_NE(commit(x, 2), 0u);
    EXPECT_EQ(history_files(), (std::vector<std::string>{name + "-1.json", name + ".json"}));
    EXPECT_EQ(read_file(path_ + ".d/" + name + "-1.json"), x);
}

TEST_F(Commits, AnOlderSnapshotKeepsTheCurrentFileButAddsItsHistory) {
    EXPECT_NE(commit("[\"new\"]\n", 5), 0u);
    // Number 3 arrives after number 5, as from a slow writer. The result is still a signature,
    // because the history file was placed.
    EXPECT_NE(commit("[\"old\"]\n", 3), 0u);
    EXPECT_EQ(read_file(path_), "[\"new\"]\n");
    EXPECT_EQ(history_files().size(), 2u);
    EXPECT_FALSE(fs::exists(path_ + ".t3"));
}

TEST_F(Commits, ATornLogLineIsClosedFirst) {
    history_on();
    // Ends without a line break, as after an interrupted write. Appending straight to it would
    // join two records into one unreadable line.
    write_file(log_path(), "{\"torn\"");
    commit("[]\n", 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"torn\"");
    EXPECT_EQ(lines[1].rfind("{\"schema\"", 0), 0u);
    EXPECT_EQ(read_file(log_path()).back(), '\n');
}

TEST_F(Commits, AFailedImmutableCopyGivesAVersion1LineAndIsTriedAgain) {
    const std::string persist = (dir_ / "persist").string();
    // A plain file in the folder's place makes the copy fail whatever rights the test runs with.
    write_file(persist, "a file where the folder should be");
    history_on(persist.c_str(), "G");
    testing::internal::CaptureStderr();
    const uint64_t sig = commit("[]\n", 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The name is built from the game id, the session, the log's own count in four digits and the
    // signature.
    const std::string copy =
        persist + "/G_" + capture_state().s_history_session + "_0001_" + hex16(sig) + ".json";
    EXPECT_EQ(err, "brantovex: failed to persist overlay capture snapshot " + copy + "\n");
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("addendum v1"), std::string::npos);

    fs::remove(persist);
    fs::create_directories(persist);
    commit("[]\n", 2);  // the same content: the copy is tried again
    const std::string copy2 =
        persist + "/G_" + capture_state().s_history_session + "_0002_" + hex16(sig) + ".json";
    ASSERT_EQ(log_lines().size(), 2u);
    // Version 2 lines name the copy in their snapshot field, so one is written only after the copy
    // is in place.
    EXPECT_NE(log_lines()[1].find("addendum v2"), std::string::npos);
    EXPECT_NE(log_lines()[1].find(",\"snapshot\":\"" + copy2 + "\"}"), std::string::npos);
    EXPECT_EQ(read_file(copy2), "[]\n");
    // With the copy in place, the same content adds no further line.
    commit("[]\n", 3);
    EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(Commits, GameIdsAreSanitised) {
    const struct {
        const char* id;
        const char* written;
    } cases[] = {
        {"a b/c", "a_b_c"}, {"", "UNKNOWN"}, {nullptr, "UNKNOWN"}, {"SLUS-012_34", "SLUS-012_34"}};
    uint64_t seq = 0;
    for (const auto& c : cases) {
        // Each case starts without a log, so the single line found belongs to its own id.
        fs::remove(log_path());
        history_on(nullptr, c.id);
        seq++;
        // The number makes the content new each time; repeated content would add no log line to
        // check.
        commit("[" + std::to_string(seq) + "]\n", seq);
        ASSERT_EQ(log_lines().size(), 1u);
        EXPECT_NE(log_lines()[0].find(std::string("\"game\":\"") + c.written + "\""),
                  std::string::npos)
            << log_lines()[0];
    }
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, "keep", "G");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: durable overlay capture history enabled (" + log_path() +
                  "; immutable dir=keep)\n");
}

TEST_F(Commits, AFailingMoveLeavesThePreviousCurrentFile) {
    ASSERT_NE(commit("[\"first\"]\n", 1), 0u);
    g_fail_rename = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit("[\"second\"]\n", 2), 0u);  // its history file could not be placed either
    const std::string err = testing::internal::GetCapturedStderr();
    // Switched back before the checks, since the switch is a global and holds for later renames
    // too.
    g_fail_rename = false;
    EXPECT_EQ(read_file(path_), "[\"first\"]\n");
    EXPECT_NE(err.find("brantovex: ERROR: additive capture history write failed: "),
              std::string::npos);
    EXPECT_NE(err.find("brantovex: ERROR: latest capture write failed: " + path_ + "\n"),
              std::string::npos);
    // Looks into the history folder as well, since both failed moves had a temporary file to
    // remove.
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_EQ(history_files().size(), 1u);
    // An unreadable capture file fails before anything is committed.
    EXPECT_EQ(capture_commit_temp((dir_ / "missing").c_str(), "autocap", 3), 0u);
}

TEST_F(Commits, PathSetters) {
    const std::string long_path(768, 'p');
    testing::internal::CaptureStderr();
    // A path of 768 bytes is refused whole, not shortened, and the path set before stays in force.
    EXPECT_EQ(overlay_capture_set_path(long_path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(std::string(capture_state().s_capture_path), path_);
    EXPECT_EQ(overlay_capture_set_path(""), 1);
    EXPECT_STREQ(capture_state().s_capture_path, "overlay_captures.json");
    // A null folder stands for the current one. The setter takes a folder and adds the file name
    // itself.
    overlay_capture_set_out_dir(nullptr);
    EXPECT_STREQ(capture_state().s_capture_path, "./overlay_captures.json");
    // Init builds the path from a folder in the same way, which leads back to the fixture's own
    // path.
    overlay_capture_init(dir_.c_str());
    EXPECT_EQ(std::string(capture_state().s_capture_path), path_);
}

}  // namespace
