// The kept disc fingerprints: taken from the cache only while the hashed
// file's size and modification time are the recorded ones.
#include "mods/disc_fingerprint_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "mods/mod_image_hash.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

using test::slurp;
using test::spit;

const std::string kPlanted(64, 'a');  // no real image hashes to this
// Times of today's files count below zero on this clock.
const fs::file_time_type kThen = fs::file_time_type::clock::now() - std::chrono::hours(24);

class DiscFingerprintCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("disc_fingerprint_cache_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        image_ = dir_ / "game.bin";
        cache_ = dir_ / "mods" / kDiscFingerprintCacheName;
        spit(image_, std::string(5000, 'x'));
        fs::last_write_time(image_, kThen);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string real_hash() {
        std::string h;
        EXPECT_TRUE(sha256_file(image_, h, nullptr));
        return h;
    }
    // Replaces the recorded fingerprint with one no hashing gives, so that a
    // later answer shows whether the cache was used.
    void plant() {
        std::string text = slurp(cache_);
        const size_t at = text.find(real_hash());
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 64, kPlanted);
        spit(cache_, text);
    }
    std::string fingerprint(const fs::path& disc) {
        std::string out = "stale";
        EXPECT_TRUE(cached_disc_fingerprint(disc, cache_, out));
        return out;
    }

    fs::path dir_, image_, cache_;
};

TEST_F(DiscFingerprintCache, AMatchingRecordIsUsedAndAChangedFileIsHashedAgain) {
    EXPECT_EQ(fingerprint(image_), real_hash());
    ASSERT_TRUE(fs::exists(cache_));
    plant();
    EXPECT_EQ(fingerprint(image_), kPlanted);

    // Same size, new bytes, new time: hashed again and recorded anew.
    spit(image_, std::string(5000, 'y'));
    fs::last_write_time(image_, kThen + std::chrono::seconds(100));
    const std::string changed = real_hash();
    EXPECT_EQ(fingerprint(image_), changed);
    plant();
    EXPECT_EQ(fingerprint(image_), kPlanted);

    // Same time, another size.
    spit(image_, std::string(4999, 'y'));
    fs::last_write_time(image_, kThen + std::chrono::seconds(100));
    EXPECT_EQ(fingerprint(image_), real_hash());
}

TEST_F(DiscFingerprintCache, ACueSheetIsKeyedOnItsDataFile) {
    spit(dir_ / "game.cue",
         "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(fingerprint(dir_ / "game.cue"), real_hash());
    plant();
    EXPECT_EQ(fingerprint(dir_ / "game.cue"), kPlanted);
    EXPECT_EQ(fingerprint(image_), kPlanted);  // the same bytes under their own name
}

TEST_F(DiscFingerprintCache, DamagedRecordsAreIgnored) {
    const std::string size_time =
        "5000 " + std::to_string(fs::last_write_time(image_).time_since_epoch().count());
    const std::string path = fs::absolute(image_).string();
    const std::string good = size_time + " " + kPlanted + " " + path + "\n";
    const struct {
        std::string text;
        bool used;
    } cases[] = {
        {"", false},
        {"\x01\x02\xff garbage", false},
        {size_time + " " + std::string(63, 'a') + " " + path + "\n", false},  // short digest
        {size_time + " " + std::string(64, 'A') + " " + path + "\n", false},  // upper case
        {size_time + " " + kPlanted + "\n", false},                           // no path
        {"5000x " + size_time.substr(5) + " " + kPlanted + " " + path + "\n", false},
        {good.substr(0, good.size() - 4), false},  // cut short inside the path
        {"junk line\n" + good, true},              // a damaged line spoils no other
        {good.substr(0, good.size() - 1), true},   // only the last line break lost
    };
    for (const auto& c : cases) {
        spit(cache_, c.text);
        EXPECT_EQ(fingerprint(image_), c.used ? kPlanted : real_hash()) << c.text;
    }
}

TEST_F(DiscFingerprintCache, AnImageThatCannotBeHashedHasNoFingerprint) {
    std::string out = "stale";
    EXPECT_FALSE(cached_disc_fingerprint(dir_ / "gone.bin", cache_, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(cached_disc_fingerprint({}, cache_, out));
    EXPECT_EQ(out, "");
    // A cache that cannot be written costs only the hashing.
    const fs::path blocked = dir_ / "blocked";
    spit(blocked, "a file, not a folder");
    EXPECT_TRUE(cached_disc_fingerprint(image_, blocked / kDiscFingerprintCacheName, out));
    EXPECT_EQ(out, real_hash());
}

}  // namespace
}  // namespace BrantovexV4
