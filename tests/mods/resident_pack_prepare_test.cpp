// Preparing resident packs through the cache: refused requests, the
// uncached path without a mod plan, prepared then verified, rejected caches,
// the key and the cache folder, pruning, failures and the status text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>

#include "effective_disc_fixture.h"
#include "fakes/rename_fake.h"
#include "mods/mod_counters.h"
#include "mods/mod_patch_bytes.h"
#include "mods/resident_pack.h"
#include "mods/resident_pack_file.h"

namespace BrantovexV4::resident {
namespace {

using effective_disc::Bytes;
using effective_disc::sectors_of;
namespace fs = std::filesystem;

// The current value of a named counter, or 0 when the snapshot doesn't list the name, so a counter
// not yet registered reads like one that never moved.
uint64_t counter(const std::string& name) {
    const char* names[PSX_MOD_COUNTER_CAPACITY];
    uint64_t values[PSX_MOD_COUNTER_CAPACITY];
    const int n =
        psx_mod_counters_snapshot(names, values, nullptr, PSX_MOD_COUNTER_CAPACITY, nullptr);
    // The loop is held to the arrays' capacity as well as to n, so a result larger than the
    // capacity can't lead to reads past their end.
    for (int i = 0; i < n && i < PSX_MOD_COUNTER_CAPACITY; ++i)
        if (name == names[i]) return values[i];
    return 0;
}

std::string status() {
    std::vector<char> buffer(1 << 20);
    EXPECT_EQ(psx_resident_status_json(buffer.data(), buffer.size()), 1);
    // Returning the char pointer copies the text up to its terminating zero and drops the rest of
    // the 1 MiB buffer.
    return buffer.data();
}

// The counters a call moved, by name.
struct Counted {
    std::map<std::string, uint64_t> before;
    // The starting values are taken on construction, so declare it right before the call to be
    // measured; moved() reads the live counters and belongs after it.
    Counted() {
        for (const char* n : kNames) before[n] = counter(n);
    }
    std::map<std::string, uint64_t> moved() const {
        std::map<std::string, uint64_t> m;
        // Only counters that changed get an entry. Comparing the map with an expected one
        // therefore also proves that the other names in the list stood still.
        for (const char* n : kNames)
            if (counter(n) != before.at(n)) m[n] = counter(n) - before.at(n);
        return m;
    }
    static constexpr const char* kNames[] = {"resident.invalid_spec", "resident.verified",
                                             "resident.cache_rejected", "resident.prepared",
                                             "resident.prepare_failed"};
};
using Moves = std::map<std::string, uint64_t>;

// Sets or unsets an environment variable for one scope.
struct Env {
    std::string name;
    // Empty when the variable was not set at all, which differs from being set to an empty string,
    // so the destructor can restore either case.
    std::optional<std::string> saved;
    Env(const char* n, const char* value) : name(n) {
        // The old value is copied before setenv or unsetenv runs, because the pointer from getenv
        // may not survive them.
        if (const char* old = getenv(n)) saved = old;
        value ? setenv(n, value, 1) : unsetenv(n);
    }
    ~Env() { saved ? setenv(name.c_str(), saved->c_str(), 1) : unsetenv(name.c_str()); }
};

class ResidentPrepare : public effective_disc::EffectiveDiscTest {
protected:
    void SetUp() override {
        EffectiveDiscTest::SetUp();
        cache_ =
            disc().dir /
            ("cache_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removed but not created again: some tests check that no cache folder appears when
        // nothing should be cached.
        fs::remove_all(cache_);
        cache_env_ = std::make_unique<Env>("PSX_RESIDENT_CACHE", cache_.c_str());
        // Each entry is path, expected length and expected digest. A length of 0 and a null digest
        // leave that file unchecked, as A.TXT prepares well with both.
        files_ = {{"A.TXT", 0, nullptr}, {"DIR/SUB/B.BIN", 5000, nullptr}};
        request_ = PSXResidentSpec{};
        request_.size = sizeof request_;
        request_.title = "Title";
        request_.format = "fmt";
        // This points into files_, so a test that assigns a new list must set the pointer and the
        // count again.
        request_.files = files_.data();
        request_.count = uint32_t(files_.size());
    }
    void TearDown() override {
        // The environment goes back first, so the variable no longer names the folder when it is
        // deleted.
        cache_env_.reset();
        fs::remove_all(cache_);
        EffectiveDiscTest::TearDown();
    }
    // The record of `title` in the status text, as python3's json reads it.
    static std::string record_as_python_sees_it(const std::string& title) {
        const fs::path file = disc().dir / "status.json";
        std::ofstream(file) << status();
        const fs::path script = disc().dir / "status.py";
        std::ofstream(script) << "import json,sys\n"
                                 "for r in json.load(open(sys.argv[1])):\n"
                                 "    if r['title'] == sys.argv[2]:\n"
                                 "        print(json.dumps(r, sort_keys=True))\n";
        // The title stands in single quotes on a shell command line, so it must not contain an
        // apostrophe; double quotes and control characters pass through unchanged.
        const std::string command = std::string(BX_PYTHON3) + " '" + script.string() + "' '" +
                                    file.string() + "' '" + title + "'";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char line[4096];
        while (p && fgets(line, sizeof line, p)) out += line;
        if (p) {
            // json.load raises on malformed text and python then exits non-zero, so this is the
            // actual check that the status text parses.
            EXPECT_EQ(pclose(p), 0);
        }
        return out;
    }
    // The object of `title` (plain text) in the status text; the last one
    // when several formats share the title.
    static std::string record_of(const std::string& title) {
        const std::string text = status();
        const size_t at = text.rfind("{\"title\":\"" + title + "\"");
        // The record is cut at the first closing brace after its start, which holds only while no
        // value in it contains one. An unknown title gives an empty string.
        return at == std::string::npos ? "" : text.substr(at, text.find('}', at) - at + 1);
    }
    // Lists the names of all entries, whatever their extension. A missing folder sets ec and
    // yields an empty list, and sorting makes up for the unspecified directory order.
    std::vector<fs::path> packs(const fs::path& folder) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path cache_;
    std::unique_ptr<Env> cache_env_;
    std::vector<PSXResidentFileSpec> files_;
    PSXResidentSpec request_{};
};

TEST_F(ResidentPrepare, InvalidRequestsAreRefusedBeforeAnyWork) {
    const std::string before = status();
    // Digests one character too short and one too long. They are locals of the test because the
    // file entries keep only pointers to their text.
    const std::string sha63(63, 'a'), sha65(65, 'a');
    const struct {
        const char* what;
        std::function<void(PSXResidentSpec&, std::vector<PSXResidentFileSpec>&)> edit;
    } cases[] = {
        {"size 71", [](auto& s, auto&) { s.size = 71; }},
        {"no title", [](auto& s, auto&) { s.title = nullptr; }},
        {"empty title", [](auto& s, auto&) { s.title = ""; }},
        {"empty format", [](auto& s, auto&) { s.format = ""; }},
        {"format with a space", [](auto& s, auto&) { s.format = "a b"; }},
        {"format with a slash", [](auto& s, auto&) { s.format = "a/b"; }},
        {"title with a dot", [](auto& s, auto&) { s.title = "a.b"; }},
        {"title with a slash", [](auto& s, auto&) { s.title = "a/b"; }},
        {"title with a colon", [](auto& s, auto&) { s.title = "c:"; }},
        {"title with a backslash", [](auto& s, auto&) { s.title = "a\\b"; }},
        {"no files", [](auto& s, auto&) { s.files = nullptr; }},
        {"count 0", [](auto& s, auto&) { s.count = 0; }},
        {"mode 2", [](auto& s, auto&) { s.mode = 2; }},
        {"no path", [](auto&, auto& f) { f[1].path = nullptr; }},
        {"empty path", [](auto&, auto& f) { f[0].path = ""; }},
        {"sha256 of 63", [&](auto&, auto& f) { f[1].sha256 = sha63.c_str(); }},
        {"sha256 of 65", [&](auto&, auto& f) { f[1].sha256 = sha65.c_str(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PSXResidentSpec s = request_;
        std::vector<PSXResidentFileSpec> f = files_;
        // The copy of the request is pointed at the copied list, so edits to a file entry reach
        // this case only and files_ stays intact.
        s.files = s.files ? f.data() : nullptr;
        c.edit(s, f);
        // Refreshes the pointer in case the edit changed the list, but leaves null alone, or the
        // "no files" case would be undone.
        if (s.files) s.files = f.data();
        Counted counted;
        EXPECT_EQ(psx_resident_prepare(&s), nullptr);
        EXPECT_EQ(counted.moved(), (Moves{{"resident.invalid_spec", 1}}));
    }
    Counted counted;
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    EXPECT_EQ(counted.moved(), (Moves{{"resident.invalid_spec", 1}}));
    // A refused request leaves no record in the status text either, not even a failed one.
    EXPECT_EQ(status(), before);
    EXPECT_FALSE(fs::exists(cache_));
}

TEST_F(ResidentPrepare, WithoutAModPlanNothingIsCached) {
    // An empty fingerprint is how the cache sees that there is no mod plan.
    state().committed.fingerprint.clear();
    request_.title = "NoPlan";
    Counted counted;
    PSXResidentPack* pack = psx_resident_prepare(&request_);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(counted.moved(), (Moves{{"resident.prepared", 1}}));
    // A.TXT takes two sectors; B.BIN's 5000 bytes round up to three, 6144.
    EXPECT_EQ(pack->data.size(), 4096u + 6144u);
    EXPECT_FALSE(fs::exists(cache_));
    const std::string record = record_of("NoPlan");
    EXPECT_NE(record.find("\"state\":\"prepared (uncached: no mod plan)\""), std::string::npos)
        << record;
    EXPECT_NE(record.find("\"path\":\"\""), std::string::npos) << record;

    // A build that fails is a failure here too, never an empty "prepared".
    files_[1].path = "NOPE.BIN";
    Counted again;
    EXPECT_EQ(psx_resident_prepare(&request_), nullptr);
    EXPECT_EQ(again.moved(), (Moves{{"resident.prepare_failed", 1}}));
    const std::string failed = record_of("NoPlan");
    EXPECT_NE(failed.find("\"state\":\"failed\""), std::string::npos) << failed;
    EXPECT_NE(failed.find("\"error\":\"NOPE.BIN: not found on the disc\""), std::string::npos)
        << failed;
    // The count is back to 0, so the figures of the earlier success under this title don't show up
    // in the failure.
    EXPECT_NE(failed.find("\"files\":0"), std::string::npos) << failed;
}

TEST_F(ResidentPrepare, ACachedPackIsUsedWhileItMatchesTheDisc) {
    // The key, over every text with its zero: "PSXRES01", the plan, title,
    // format, mode/limit, then path, expected length and digest per file.
    static const char kKeyText[] =
        "PSXRES01\0plan-one\0Title\0fmt\0"
        "0/0\0"
        "A.TXT\0"
        "0\0"
        "\0"
        "DIR/SUB/B.BIN\0"
        "5000\0"
        "\0";
    // The size is passed because the text has zeros inside and would otherwise stop after
    // "PSXRES01". The minus one drops only the literal's own terminator, keeping the zero that
    // ends the last digest. The literal is split before digits because \0 followed by 0 would read
    // as one octal escape.
    const std::string key_text(kKeyText, sizeof kKeyText - 1);
    // The key is worked out by python, apart from the code under test. The text goes over in hex
    // since a command argument can't carry zero bytes, and the first 32 of the 64 hex digits are
    // kept.
    FILE* p = popen((BX_PYTHON3 " -c \"import hashlib,sys;print(hashlib.sha256(bytes.fromhex("
                                "sys.argv[1])).hexdigest()[:32])\" " +
                     hex_bytes(Bytes(key_text.begin(), key_text.end())))
                        .c_str(),
                    "r");
    char line[80] = {};
    ASSERT_TRUE(p && fgets(line, sizeof line, p));
    pclose(p);
    // fgets leaves the line end in the buffer, so exactly 32 characters are taken for the name.
    const fs::path path = cache_ / "Title" / ("fmt-" + std::string(line, 32) + ".pack");

    Counted first;
    PSXResidentPack* pack = psx_resident_prepare(&request_);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(first.moved(), (Moves{{"resident.prepared", 1}}));
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(psx_resident_file_count(pack), 2u);
    EXPECT_EQ(psx_resident_file_lba(pack, 1), disc().listed.at("DIR/SUB/B.BIN").lba);

    // Set back five hours so the new time after a hit is clearly later, however coarse the file
    // system's clock is.
    const auto old = fs::last_write_time(path) - std::chrono::hours(5);
    fs::last_write_time(path, old);
    Counted second;
    pack = psx_resident_prepare(&request_);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(second.moved(), (Moves{{"resident.verified", 1}}));
    EXPECT_GT(fs::last_write_time(path), old);  // kept among the newest
    uint32_t stored = 0;
    const uint8_t* b = psx_resident_file(pack, 1, nullptr, &stored);
    EXPECT_EQ(Bytes(b, b + stored), sectors_of("DIR/SUB/B.BIN"));
    EXPECT_NE(record_of("Title").find("\"state\":\"verified\""), std::string::npos);

    // The same request on a disc whose files moved: the pack is rebuilt.
    state().stock_disc_path = disc().moved;
    Counted moved;
    pack = psx_resident_prepare(&request_);
    ASSERT_NE(pack, nullptr);
    // The positions of files on the disc are not part of the key, so the old pack is found under
    // the same name. It is turned down only when compared with the disc, hence one rejection and
    // one preparation.
    EXPECT_EQ(moved.moved(), (Moves{{"resident.cache_rejected", 1}, {"resident.prepared", 1}}));
    EXPECT_NE(psx_resident_file_lba(pack, 0), disc().listed.at("A.TXT").lba);

    // A damaged cache file is rejected and written again.
    fs::resize_file(path, fs::file_size(path) - 1);
    Counted damaged;
    ASSERT_NE(psx_resident_prepare(&request_), nullptr);
    EXPECT_EQ(damaged.moved(), (Moves{{"resident.cache_rejected", 1}, {"resident.prepared", 1}}));
    // A third call tells a rewritten cache file from a pack that was merely rebuilt in memory.
    Counted verified;
    ASSERT_NE(psx_resident_prepare(&request_), nullptr);
    EXPECT_EQ(verified.moved(), (Moves{{"resident.verified", 1}}));
}

TEST_F(ResidentPrepare, EveryPartOfTheRequestAndThePlanIsInTheKey) {
    std::set<fs::path> names;
    const struct {
        const char* what;
        std::function<void(PSXResidentSpec&)> edit;
    } cases[] = {
        {"as it is", [](PSXResidentSpec&) {}},
        {"size limit 737,280,000", [](PSXResidentSpec& s) { s.size_limit = 737280000; }},
        {"mode 1", [](PSXResidentSpec& s) { s.mode = 1; }},
        {"another plan", [](PSXResidentSpec&) { state().committed.fingerprint = "plan-two"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PSXResidentSpec s = request_;
        c.edit(s);
        Counted counted;
        ASSERT_NE(psx_resident_prepare(&s), nullptr);
        // Prepared and not verified: had two cases shared a key, the later one would have found
        // the earlier pack.
        EXPECT_EQ(counted.moved(), (Moves{{"resident.prepared", 1}}));
        const auto now = packs(cache_ / "Title");
        // The folder grows by one pack per case. The request leaves keep at 0 and still all four
        // stay, so 0 doesn't mean pruning everything older.
        ASSERT_EQ(now.size(), names.size() + 1);
        names.insert(now.begin(), now.end());
    }
}

TEST_F(ResidentPrepare, PruningKeepsTheNewestPacksAndNeverFailsAPreparation) {
    const fs::path folder = cache_ / "Title";
    fs::create_directories(folder / "fmt-busy.pack");  // cannot be removed: not empty
    std::ofstream(folder / "fmt-busy.pack" / "inside") << "x";
    const auto now = fs::file_time_type::clock::now();
    const char* older[] = {"fmt-busy.pack", "fmt-1.pack", "fmt-2.pack", "fmt-3.pack", "fmt-4.pack"};
    for (int i = 0; i < 5; ++i) {
        // Entry 0 is the folder made above, so only the other four are written as files. The time
        // is set after the write, which would otherwise renew it; the ages run from 10 hours down
        // to 6.
        if (i) std::ofstream(folder / older[i]) << "old";
        fs::last_write_time(folder / older[i], now - std::chrono::hours(10 - i));
    }
    std::ofstream(folder / "other-1.pack") << "another format";
    std::ofstream(folder / "fmt-1.txt") << "not a pack";
    // The oldest entry of all, yet it has to survive, because pruning looks only at packs of the
    // request's own format.
    fs::last_write_time(folder / "other-1.pack", now - std::chrono::hours(20));
    // An entry whose time cannot be read.
    fs::create_symlink(folder / "gone", folder / "fmt-dangling.pack");

    request_.keep = 1;
    Counted counted;
    PSXResidentPack* pack = psx_resident_prepare(&request_);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(counted.moved(), (Moves{{"resident.prepared", 1}}));
    const auto left = packs(folder);
    // The five names below plus the new pack. With keep at 1 the newest older pack, fmt-4, stays
    // beside the one just prepared, while fmt-1 to fmt-3 go.
    ASSERT_EQ(left.size(), 6u);
    const std::vector<fs::path> kept = {"fmt-1.txt", "fmt-4.pack", "fmt-busy.pack",
                                        "fmt-dangling.pack", "other-1.pack"};
    for (const fs::path& k : kept)
        EXPECT_NE(std::find(left.begin(), left.end(), k), left.end()) << k;
    EXPECT_NE(record_of("Title").find("\"state\":\"prepared\""), std::string::npos);
}

TEST_F(ResidentPrepare, TheCacheFolderComesFromTheEnvironment) {
    const fs::path xdg = cache_ / "xdg", home = cache_ / "home";
    // An empty value counts as unset, so the look-up moves on to the next variable. Otherwise the
    // fixture's folder would hide the other two.
    Env own("PSX_RESIDENT_CACHE", "");
    {
        Env x("XDG_CACHE_HOME", xdg.c_str());
        ASSERT_NE(psx_resident_prepare(&request_), nullptr);
        EXPECT_EQ(packs(xdg / "Title" / "seamless").size(), 1u);
    }
    // Unset explicitly, since leaving the block above restored whatever value the process started
    // with, and that would win over HOME.
    Env x("XDG_CACHE_HOME", nullptr);
    {
        Env h("HOME", home.c_str());
        ASSERT_NE(psx_resident_prepare(&request_), nullptr);
        // Under HOME the .cache folder is added, while XDG_CACHE_HOME is used as it stands. Both
        // put packs in a seamless folder below the title, which the cache variable's own path
        // lacks.
        EXPECT_EQ(packs(home / ".cache" / "Title" / "seamless").size(), 1u);
    }
    Env h("HOME", nullptr);
    Counted counted;
    EXPECT_EQ(psx_resident_prepare(&request_), nullptr);
    EXPECT_EQ(counted.moved(), (Moves{{"resident.prepare_failed", 1}}));
    const std::string record = record_of("Title");
    EXPECT_NE(record.find("\"error\":\"no cache directory\""), std::string::npos) << record;
}

TEST_F(ResidentPrepare, FailuresKeepTheirFirstReason) {
    request_.title = "Failing";
    const fs::path folder = cache_ / "Failing";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string error;  // a regular expression
    } cases[] = {
        {"a file the disc lacks", [&] { files_[0].path = "NOPE.BIN"; },
         "NOPE\\.BIN: not found on the disc"},
        {"a changed file under mode 1",
         [&] {
             files_[0].sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
             request_.mode = 1;
         },
         "A\\.TXT: differs from the original disc"},
        {"the pack cannot be moved into place", [&] { g_fail_rename = true; },
         "cannot publish " + folder.string() + "/fmt-[0-9a-f]{32}\\.pack"},
        {"a file where the folder must be", [&] { std::ofstream(folder.string()) << "in the way"; },
         ".*Failing.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The arrangements change the fixture's members, so request, file list and cache folder
        // are reset before each case. The cache folder must exist, or the last case could not put
        // its file in the title folder's place.
        files_ = {{"A.TXT", 0, nullptr}};
        request_.files = files_.data();
        request_.count = 1;
        request_.mode = 0;
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        c.arrange();
        Counted counted;
        EXPECT_EQ(psx_resident_prepare(&request_), nullptr);
        // Cleared before any check can end the test, so a failure here doesn't break renames in
        // later tests.
        g_fail_rename = false;
        EXPECT_EQ(counted.moved(), (Moves{{"resident.prepare_failed", 1}}));
        const std::string record = record_of("Failing");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(record, m, std::regex("\"error\":\"([^\"]*)\"")));
        // The whole message must match, not a part of it. The folder's dots are not escaped and
        // stand for any character, which is loose but enough here.
        EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(c.error))) << m[1];
        EXPECT_NE(record.find("\"state\":\"failed\""), std::string::npos);
        EXPECT_NE(record.find("\"blobs\":0,\"bytes\":0"), std::string::npos) << record;
        // In the last case the path is a plain file, so there is nothing to list.
        if (fs::is_directory(folder)) {
            EXPECT_TRUE(packs(folder).empty());  // no temporary file left behind
        }
    }
}

TEST_F(ResidentPrepare, TheStatusTextIsJson) {
    const std::string title = "q\"t\x01";
    request_.title = title.c_str();
    ASSERT_NE(psx_resident_prepare(&request_), nullptr);
    // Only the format changes, and the title then has two records; the first is not replaced.
    request_.format = "second";
    ASSERT_NE(psx_resident_prepare(&request_), nullptr);
    const std::string text = status();
    EXPECT_NE(text.find("\"title\":\"q\\\"t\\u0001\",\"format\":\"fmt\",\"state\":\"prepared\""),
              std::string::npos)
        << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex(",\"files\":2,\"modified\":2,\"derived\":0,\"blobs\":2,\"bytes\":10240,"
                         "\"ms\":[0-9]+\\.[0-9]\\}")))
        << text;
    const std::string record = record_as_python_sees_it(title);
    EXPECT_NE(record.find("\"format\": \"fmt\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"format\": \"second\""), std::string::npos) << record;

    std::vector<char> buffer(text.size() + 1, 'z');
    // The size passed is the text's length without its zero. The call must refuse and leave the
    // buffer as it was, where a cut-off text could pass for a complete one.
    EXPECT_EQ(psx_resident_status_json(buffer.data(), text.size()), 0);  // no room for the zero
    EXPECT_EQ(buffer, std::vector<char>(text.size() + 1, 'z'));
    EXPECT_EQ(psx_resident_status_json(nullptr, 1 << 20), 0);
    // One byte more is exactly enough, so together with the refusal above this fixes the limit.
    EXPECT_EQ(psx_resident_status_json(buffer.data(), buffer.size()), 1);
    EXPECT_STREQ(buffer.data(), text.c_str());
}

// "[]" needs three bytes with its zero, so a size of 2 must fail and 3 must succeed. The order
// matters, as the last comparison reads what the second call wrote.
bool status_is_empty_list() {
    char text[3] = {'x', 'x', 'x'};
    return psx_resident_status_json(text, 2) == 0 && psx_resident_status_json(text, 3) == 1 &&
           strcmp(text, "[]") == 0;
}

TEST(ResidentStatus, IsAnEmptyListBeforeAnyPreparation) {
    // In a process of its own: other tests' records live until exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(status_is_empty_list() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace BrantovexV4::resident
