// A small disc made once per test program: a folder turned into an ISO 9660
// image by genisoimage and into raw Mode 2 and Mode 1 images by our disc
// writer, plus a second Mode 2 disc whose files lie at other sectors. The
// mod runtime's record is reset around each test with the Mode 2 image as
// the stock disc.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "mods/mod_runtime_state.h"
#include "tools/discwriter/disc_writer.h"

namespace effective_disc {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes pattern(size_t size, uint8_t salt) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + (i >> 9) + salt);
    return b;
}

// The files of the disc by path, with their contents.
inline const std::map<std::string, Bytes>& files() {
    static const std::map<std::string, Bytes> all = {
        {"A.TXT", pattern(3000, 1)},     {"DIR/SUB/B.BIN", pattern(5000, 2)},
        {"COPY1.BIN", pattern(4096, 3)}, {"COPY2.BIN", pattern(4096, 3)},
        {"EXACT.BIN", pattern(4096, 4)}, {"OVER.BIN", pattern(4097, 5)},
    };
    return all;
}

// A file's bytes padded with zeros to whole sectors, as the disc holds them.
inline Bytes sectors_of(const std::string& path) {
    Bytes b = files().at(path);
    b.resize((b.size() + 2047) / 2048 * 2048, 0);
    return b;
}

struct Extent {
    uint32_t lba = 0;
    uint32_t size = 0;
};

class Disc {
public:
    static const Disc& get() {
        static const Disc disc;
        return disc;
    }
    fs::path dir, iso, mode2, mode1, moved;
    // Every file's extent as isoinfo lists it, by upper-case path.
    std::map<std::string, Extent> listed;

private:
    Disc() {
        dir = fs::temp_directory_path() / ("bx_effective_disc_" + std::to_string(getpid()));
        fs::remove_all(dir);
        make("src", "disc.iso", {});
        // The same files after one more that sorts first: every LBA moves.
        make("src2", "moved.iso", {{"0FIRST.BIN", pattern(20000, 9)}});
        iso = dir / "disc.iso";
        mode2 = dir / "mode2.bin";
        mode1 = dir / "mode1.bin";
        moved = dir / "moved.bin";
        raw(iso, mode2, false);
        raw(iso, mode1, true);
        raw(dir / "moved.iso", moved, false);
        list();
    }
    ~Disc() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void make(const std::string& folder, const std::string& out,
              const std::map<std::string, Bytes>& extra) {
        std::map<std::string, Bytes> all = files();
        all.insert(extra.begin(), extra.end());
        for (const auto& [path, bytes] : all) {
            const fs::path p = dir / folder / path;
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::string error;
        if (!Brantovex::Tools::make_iso((dir / folder).string(), "EFFECTIVE", (dir / out).string(),
                                        &error))
            ADD_FAILURE() << error;
    }

    static void raw(const fs::path& from, const fs::path& to, bool mode1) {
        Brantovex::Tools::DiscOptions o;
        o.iso = from.string();
        o.out_bin = to.string();
        o.mode1 = mode1;
        std::string error;
        if (!Brantovex::Tools::write_disc(o, nullptr, &error)) ADD_FAILURE() << error;
    }

    // isoinfo -l: "Directory listing of /DIR/" heads, then one line per
    // entry ending in "[ lba flags]  NAME;1" with the size in column five.
    void list() {
        FILE* p = popen(("isoinfo -l -i '" + iso.string() + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        const std::regex head("^Directory listing of /(.*)$");
        const std::regex entry(
            R"(^\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s.*\[\s*(\d+)\s+\d+\]\s+([^;]+);1\s*$)");
        std::string folder;
        char line[512];
        while (fgets(line, sizeof line, p)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            std::smatch m;
            if (std::regex_match(text, m, head))
                folder = m[1];
            else if (std::regex_match(text, m, entry))
                listed[folder + m[3].str()] = {uint32_t(std::stoul(m[2])),
                                               uint32_t(std::stoul(m[1]))};
        }
        ASSERT_EQ(pclose(p), 0);
    }
};

// Resets the mod runtime to a committed, empty plan on the Mode 2 disc.
class EffectiveDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(disc().listed.size(), files().size());
        BrantovexV4::RuntimeMods& s = BrantovexV4::state();
        s = BrantovexV4::RuntimeMods();
        s.initialized = true;
        s.committed.ok = true;
        s.committed.fingerprint = "plan-one";
        s.stock_disc_path = disc().mode2;
    }
    void TearDown() override { BrantovexV4::state() = BrantovexV4::RuntimeMods(); }

    static const Disc& disc() { return Disc::get(); }

    // A committed disc write of the user stream at byte `at` of `path`,
    // guarded by the stock byte.
    static void commit_user_write(const std::string& path, uint32_t at, uint8_t value) {
        BrantovexV4::ModResolution::Write w;
        w.target = BrantovexV4::ModPatchTarget::disc_user;
        w.address = uint64_t(disc().listed.at(path).lba) * 2048 + at;
        w.guard = {files().at(path)[at]};
        w.replace = {value};
        BrantovexV4::state().committed.writes.push_back(w);
        BrantovexV4::index_committed_plan(BrantovexV4::state());
    }
};

}  // namespace effective_disc
