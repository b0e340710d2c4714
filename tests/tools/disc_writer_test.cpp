/*
 * Writes small disc images into a temporary folder and checks them from the outside. The first
 * test builds a data track with an XA file and two audio tracks, then opens the resulting cue
 * sheet with the runtime's own reader, so that writer and reader must agree on track positions,
 * padding and file contents. The second feeds the writer a list of unusable inputs and expects a
 * refusal with a message for each. The WAV files are put together in memory, which lets a test
 * choose their format or cut them short.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/disc/iso_reader.h"
#include "tools/discwriter/disc_writer.h"

using namespace Brantovex::Tools;
namespace fs = std::filesystem;

namespace {

struct Tmp {
    fs::path path;
    Tmp() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char t[] = "/tmp/bx-discwriter-test-XXXXXX";
        path = mkdtemp(t);
    }
    ~Tmp() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& n) const { return (path / n).string(); }
};

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the caller goes on to read it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void le(std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; i++) v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> wav(const std::vector<uint8_t>& pcm, uint32_t rate = 44100,
                         uint16_t channels = 2) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    le(f, uint32_t(36 + 8 + pcm.size()), 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(uint8_t(c));
    le(f, 16, 4);
    le(f, 1, 2);
    le(f, channels, 2);
    le(f, rate, 4);
    le(f, rate * channels * 2, 4);
    le(f, uint32_t(channels * 2), 2);
    le(f, 16, 2);
    for (char c : std::string("LIST")) f.push_back(uint8_t(c));  // a chunk to skip
    // The length is odd, and RIFF pads chunks to an even size: a parser that steps 3 bytes instead
    // of 4 lands on the pad byte and misses the data chunk.
    le(f, 3, 4);
    f.insert(f.end(), {1, 2, 3, 0});
    for (char c : std::string("data")) f.push_back(uint8_t(c));
    le(f, uint32_t(pcm.size()), 4);
    f.insert(f.end(), pcm.begin(), pcm.end());
    return f;
}

TEST(DiscWriter, DiscReadsBackThroughTheReader) {
    Tmp t;
    // The XA data is two sectors of 2336 bytes, each an 8-byte subheader and its payload. The PCM
    // is 4714 bytes, two full audio sectors and 10 bytes of a third, which forces padding.
    std::vector<uint8_t> xa(2336 * 2), pcm(2352 * 2 + 10);
    for (size_t i = 0; i < xa.size(); i++) xa[i] = uint8_t(i * 3);
    for (size_t k = 0; k < 2; k++) {
        // The subheader is stored as two equal 4-byte copies. Submode 0x64 includes the Form 2
        // bit, 0x20.
        uint8_t sub[8] = {1, 0, 0x64, 1, 1, 0, 0x64, 1};
        std::memcpy(&xa[k * 2336], sub, 8);
    }
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = uint8_t(i * 11 + 1);
    write(t.file("src/SYSTEM.CNF"), {'B', 'O', 'O', 'T'});
    write(t.file("src/XA/MUSIC.XA"), xa);
    write(t.file("a.wav"), wav(pcm));
    write(t.file("b.wav"), wav({1, 2, 3, 4}));

    DiscOptions o;
    o.folder = t.file("src");
    o.xa_files = {"XA/MUSIC.XA"};
    o.audio_wavs = {t.file("a.wav"), t.file("b.wav")};
    o.out_bin = t.file("out/disc.bin");
    fs::create_directories(t.path / "out");
    DiscLayout layout;
    std::string error;
    ASSERT_TRUE(write_disc(o, &layout, &error)) << error;
    ASSERT_EQ(layout.audio.size(), 2u);
    EXPECT_EQ(layout.audio[0].index0, layout.data_sectors);
    EXPECT_EQ(layout.audio[0].sectors, 3u);
    // Track 2 has 3 sectors counted from its index 1, and the pregap of track 3 follows with no
    // hole between them.
    EXPECT_EQ(layout.audio[1].index0, layout.audio[0].index1 + 3);

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(t.file("out/disc.cue")));
    ASSERT_EQ(r.TrackCount(), 3u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.TrackPregapLBA(2), layout.data_sectors);
    EXPECT_EQ(r.TrackStartLBA(2), layout.data_sectors + 150);
    EXPECT_EQ(r.TrackStartLBA(3), layout.audio[1].index1);
    // The second WAV holds just 4 bytes, so its track is one padded sector and the disc ends right
    // after its index 1.
    EXPECT_EQ(r.GetSectorCount(), layout.audio[1].index1 + 1);

    uint8_t s[2352];
    ASSERT_TRUE(r.ReadRawSector(r.TrackStartLBA(2) + 2, s));
    EXPECT_EQ(std::memcmp(s, pcm.data() + 2 * 2352, 10), 0);
    EXPECT_EQ(s[10], 0);  // padded to a whole sector
    // The last sector before index 1 still belongs to the pregap and has to be silent; sampling
    // its start, middle and end also catches PCM placed one sector early.
    ASSERT_TRUE(r.ReadRawSector(r.TrackStartLBA(2) - 1, s));
    EXPECT_EQ(s[0] | s[100] | s[2351], 0);

    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("XA/MUSIC.XA", e));
    EXPECT_EQ(e.size, 2u * 2048);  // one block per sector in the directory
    ASSERT_TRUE(r.ReadRawSector(e.lba + 1, s));
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(s[0x12], 0x64);
    // In a raw sector the payload starts at 0x18, after 16 bytes of sync and header and 8 of
    // subheader. The source offset skips the first XA sector and the subheader of the second.
    EXPECT_EQ(std::memcmp(s + 0x18, &xa[2336 + 8], 2324), 0);
    // The buffer is larger than the file, so a result of 4 shows that the directory keeps the true
    // length and not a padded one.
    std::vector<uint8_t> cnf(16);
    EXPECT_EQ(r.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()), 4u);
}

TEST(DiscWriter, RefusesWhatItCannotWrite) {
    Tmp t;
    write(t.file("src/A.DAT"), {1});
    // One byte more than a whole XA sector.
    write(t.file("src/ODD.XA"), std::vector<uint8_t>(2336 + 1));
    write(t.file("mono.wav"), wav({1, 2, 3, 4}, 44100, 1));
    write(t.file("slow.wav"), wav({1, 2, 3, 4}, 22050));
    write(t.file("junk.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    auto trunc = wav({1, 2, 3, 4});
    // The data chunk still announces 4 bytes while 2 are left, so the announced size has to be
    // checked against the file.
    trunc.resize(trunc.size() - 2);
    write(t.file("trunc.wav"), trunc);

    struct Case {
        const char* what;
        DiscOptions o;
    };
    auto base = [&] {
        DiscOptions o;
        o.folder = t.file("src");
        o.out_bin = t.file("d.bin");
        return o;
    };
    std::vector<Case> cases;
    {
        auto o = base();
        o.iso = t.file("x.iso");
        cases.push_back({"folder and ISO", o});
    }
    {
        auto o = base();
        o.xa_files = {"ODD.XA"};
        cases.push_back({"partial XA sector", o});
    }
    {
        auto o = base();
        o.xa_files = {"A.DAT"};
        o.mode1 = true;
        cases.push_back({"XA on Mode 1", o});
    }
    // The last name is never created and stands for a missing file; the others fail on their
    // channel count, sample rate, missing chunks and cut-off data.
    for (const char* w : {"mono.wav", "slow.wav", "junk.wav", "trunc.wav", "none.wav"}) {
        auto o = base();
        o.audio_wavs = {t.file(w)};
        cases.push_back({w, o});
    }
    for (const auto& c : cases) {
        std::string error;
        // A caller that does not need the layout may pass null for it.
        EXPECT_FALSE(write_disc(c.o, nullptr, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
