// XA-ADPCM: the decoder against ffmpeg's, the resampler against a python3
// model, acceptance, stream identity and history, the volume matrix, and a
// tone encoded by the disc writer played through ReadS with Setfilter.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "devices/cdrom/cdrom_fixture.h"
#include "fakes/fake_audio_trace.h"
#include "runtime/disc/iso_reader.h"
#include "tools/discwriter/xa_encode.h"

// Checks XA audio stage by stage and then as a whole. Sectors are built in memory from encoded
// tones or random sound groups, decoded with a history that carries over from one sector to the
// next, and compared with ffmpeg; the resampler is compared with a script run by python3, and both
// comparisons are skipped when the program is missing. The delivery tests hand sectors straight to
// the controller and read what it pushed from the fake audio trace. They write the controller's
// globals directly, so the fixture puts the volume matrix back. The last test takes the full path,
// from a written disc to the pushed samples.
extern char** environ;

namespace cdrom_test {
namespace {

namespace fs = std::filesystem;

using Brantovex::Tools::kRawSectorSize;

// Runs argv; its exit status, -1 when it could not start.
int run_program(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is a copy of its own, so it must not
    // change before the spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // No shell is involved, so paths with spaces need no quoting. The call returns an error number
    // rather than -1, hence the test against 0.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A program ended by a signal has no exit status and also counts as -1.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool have_program(const char* name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    size_t at = 0;
    // For a PATH of "a:b" the parts start at 0 and 2, and the next start, 4, is past the size of 3
    // and ends the loop.
    while (at <= path.size()) {
        size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        if (access((path.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::vector<uint8_t> read_all(const std::string& path) {
    // A file that cannot be opened gives an empty vector, which the callers' comparisons then
    // report.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> as_samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    // Low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1. An odd last byte is
    // dropped.
    for (size_t i = 0; i < out.size(); i++) out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// A raw XA audio sector at `lba` whose 2,324 data bytes are `user`.
std::vector<uint8_t> xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding,
                               const uint8_t* user) {
    std::vector<uint8_t> raw(kRawSectorSize);
    // This order is the subheader's: file, channel, submode, coding. The delivery tests read the
    // same four bytes back from offset 16 of the raw sector.
    const uint8_t sub[4] = {file, channel, 0x64, coding};
    Brantovex::Tools::cd_encode_mode2_form2(raw.data(), lba, sub, user);
    return raw;
}

// Sound groups with random samples and parameters: every range 0-15, the
// filter nibble kept to 0-3 (ffmpeg uses the whole nibble), and filter 0
// with ranges 13-15 (where ffmpeg also drops the prediction).
std::vector<uint8_t> random_user(std::mt19937& rng) {
    std::vector<uint8_t> user(Brantovex::Tools::kForm2DataSize, 0);
    // 18 groups of 128 bytes fill 2,304 of the 2,324 bytes and the rest stay zero. In a group,
    // bytes 4-11 hold the parameters of the eight units, bytes 0-3 and 12-15 repeat them, and the
    // samples start at byte 16.
    for (int g = 0; g < 18; g++) {
        uint8_t* grp = user.data() + 128 * g;
        for (int i = 16; i < 128; i++) grp[i] = uint8_t(rng());
        for (int u = 0; u < 8; u++) {
            const uint32_t range = rng() % 16, filter = range > 12 ? 0 : rng() % 4;
            grp[4 + u] = uint8_t(filter << 4 | range);
        }
        memcpy(grp, grp + 4, 4);
        memcpy(grp + 12, grp + 8, 4);
    }
    return user;
}

// Gives interleaved frames in which channel c sounds at freq * (c + 1), so the right side is an
// octave above the left and a swap of the two would show.
std::vector<int16_t> tone(int channels, uint32_t rate, size_t frames, double freq) {
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            pcm.push_back(int16_t(10000 * std::sin(2 * M_PI * freq * (c + 1) * double(i) / rate)));
    return pcm;
}

// Our decoder over consecutive sectors of one stream, before resampling;
// mono gives one sample a frame.
std::vector<int16_t> decode_all(const std::vector<std::vector<uint8_t>>& sectors, uint8_t coding) {
    // Two past samples a side, starting at zero. They live outside the loop because the decoder
    // updates them and the next sector continues from them.
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    std::vector<int16_t> out;
    int16_t buf[cdrom::kXaMaxSourceFrames * 2];
    for (const auto& raw : sectors) {
        const int n = cdrom::xa_decode_sector(raw.data(), coding, hl, hr, buf);
        for (int i = 0; i < n; i++) {
            // The decoder writes two samples a frame even for mono, where both are equal, so the
            // second is kept for stereo alone.
            out.push_back(buf[2 * i]);
            if (coding & 1) out.push_back(buf[2 * i + 1]);
        }
    }
    return out;
}

class XaDecoder : public ::testing::TestWithParam<uint8_t> {};

TEST_P(XaDecoder, MatchesFfmpegSampleForSample) {
    if (!have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const uint8_t coding = GetParam();
    const int channels = coding & 1 ? 2 : 1;
    const uint32_t rate = coding & 4 ? 18900 : 37800;
    std::mt19937 rng(coding + 5);
    std::vector<std::vector<uint8_t>> sectors;
    // Three sectors from the encoder, then random ones, one stream.
    Brantovex::Tools::XaAudio a;
    a.channels = channels;
    a.rate = rate;
    a.pcm = tone(channels, rate, Brantovex::Tools::xa_frames_per_sector(channels) * 3, 700);
    std::vector<uint8_t> bodies;
    ASSERT_TRUE(Brantovex::Tools::xa_encode_audio(a, bodies, nullptr));
    // An encoded body starts with 8 bytes of subheader, which are skipped because xa_sector writes
    // its own.
    for (size_t k = 0; k * Brantovex::Tools::kXaBodySize < bodies.size(); k++)
        sectors.push_back(
            xa_sector(uint32_t(k), 1, 0, coding, &bodies[k * Brantovex::Tools::kXaBodySize + 8]));
    for (uint32_t k = 0; k < 4; k++)
        sectors.push_back(xa_sector(10 + k, 1, 0, coding, random_user(rng).data()));

    const std::string dir = discs().dir;
    const std::string in = dir + "/xa_" + std::to_string(coding) + ".str", out = in + ".raw";
    std::vector<uint8_t> file;
    for (const auto& s : sectors) file.insert(file.end(), s.begin(), s.end());
    write_file(in, file);
    ASSERT_EQ(run_program({"ffmpeg", "-v", "error", "-y", "-f", "psxstr", "-i", in, "-f", "s16le",
                           "-acodec", "pcm_s16le", out}),
              0);
    const std::vector<int16_t> theirs = as_samples(read_all(out));
    const std::vector<int16_t> ours = decode_all(sectors, coding);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++) ASSERT_EQ(ours[i], theirs[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Cdrom, XaDecoder, ::testing::Values(0x01, 0x00, 0x05, 0x04),
                         [](const auto& info) {
                             const uint8_t c = info.param;
                             return std::string(c & 1 ? "Stereo" : "Mono") +
                                    (c & 4 ? "18900" : "37800");
                         });

TEST(XaDecode, RangesAbove12DecodeWithShift0AndKeepTheirFilter) {
    // Mono, unit 0 of group 0: filter 1, range 14; its 28 nibbles all -3;
    // the history starts at 1,000.
    std::vector<uint8_t> user(Brantovex::Tools::kForm2DataSize, 0);
    // 0x1E is filter 1 in the high nibble and range 14 in the low one. Unit 0 takes the low nibble
    // of every fourth byte from 16 on, and 0xD is -3 as a signed nibble.
    user[4] = 0x1E;
    for (int j = 0; j < 28; j++) user[16 + 4 * j] = 0x0D;
    const auto raw = xa_sector(0, 1, 0, 0x00, user.data());
    int32_t hl[2] = {1000, 0}, hr[2] = {1000, 0};
    int16_t out[cdrom::kXaMaxSourceFrames * 2];
    ASSERT_EQ(cdrom::xa_decode_sector(raw.data(), 0x00, hl, hr, out), 4032);
    int32_t old = 1000;
    for (int j = 0; j < 28; j++) {
        // With shift 0 the nibble is added as it is, and filter 1 adds 60/64 of the previous
        // sample, rounded. The first step is (1000 * 60 + 32) >> 6 = 938, less 3 = 935; the second
        // gives 877 - 3 = 874.
        old = -3 + ((old * 60 + 32) >> 6);
        ASSERT_EQ(out[2 * j], old) << j;
        ASSERT_EQ(out[2 * j + 1], old) << j;
    }
}

TEST(XaResample, MatchesAPythonModelOfTheLinearInterpolation) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    std::mt19937 rng(3);
    const std::string dir = discs().dir;
    // The model keeps a source index j and a phase w in 1/44,100 of a frame. tdiv rounds toward
    // zero as C++ division does, where Python's // would round down, and the last frame is its own
    // neighbour. At 37,800 Hz, 2,016 frames give 2,016 * 7 / 6 = 2,352.
    const char* model =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read(); rate=int(sys.argv[2])\n"
        "x=struct.unpack('<%dh'%(len(d)//2),d); n=len(x)//2\n"
        "def tdiv(a,b):\n"
        "    q=abs(a)//b\n"
        "    return q if a>=0 else -q\n"
        "out=[]; w=0; j=0\n"
        "while j<n and len(out)<2*9408:\n"
        "    jn=j+1 if j+1<n else j\n"
        "    for c in (0,1):\n"
        "        s0=x[2*j+c]; s1=x[2*jn+c]\n"
        "        out.append(s0+tdiv((s1-s0)*w,44100))\n"
        "    w+=rate\n"
        "    if w>=44100: j+=1; w-=44100\n"
        "open(sys.argv[3],'wb').write(struct.pack('<%dh'%len(out),*out))\n";
    write_file(dir + "/resample.py", std::vector<uint8_t>(model, model + strlen(model)));
    for (uint32_t rate : {37800u, 18900u}) {
        for (int frames : {2016, 4032, 5}) {
            // Neighbouring samples can differ by 65,535, and 65,535 * 37,800 is about 2.48
            // billion, more than a signed 32-bit product holds. Python's integers have no such
            // limit.
            std::vector<int16_t> in(size_t(frames) * 2);
            for (auto& v : in) v = int16_t(rng());  // full-scale steps find overflow
            std::vector<uint8_t> bytes(in.size() * 2);
            memcpy(bytes.data(), in.data(), bytes.size());
            write_file(dir + "/resample.in", bytes);
            ASSERT_EQ(run_program({"python3", dir + "/resample.py", dir + "/resample.in",
                                   std::to_string(rate), dir + "/resample.out"}),
                      0);
            const std::vector<int16_t> want = as_samples(read_all(dir + "/resample.out"));
            std::vector<int16_t> got(cdrom::kXaMaxOutputFrames * 2);
            const int n = cdrom::xa_resample(in.data(), frames, rate, got.data());
            got.resize(size_t(n) * 2);
            EXPECT_EQ(got, want) << rate << " Hz, " << frames << " frames";
        }
    }
}

// Calls the controller's XA hand-over directly, mode and filter set as by
// Setmode and Setfilter.
class XaDelivery : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fake_audio_trace_reset();
        fake_audio_trace().keep_cd_samples = true;
        // XA playback on and the filter bit, 0x08, off, so any file and channel is taken until a
        // test sets the filter.
        cdrom::s.mode_reg = 0x40;
    }
    void TearDown() override {
        // 128 is unity, since products are shifted right by 7. Tests that change the matrix rely
        // on this to undo it.
        memcpy(cdrom::k.cd_decode_vol, kIdentity, 4);
        fake_audio_trace().keep_cd_samples = false;
        CdromTest::TearDown();
    }
    // The frames pushed by one sector, or an empty vector when not consumed.
    std::vector<int16_t> deliver(const std::vector<uint8_t>& raw, uint8_t mode = 2) {
        // The mode, then the four subheader bytes, which follow 12 bytes of sync and 4 of header
        // in the raw sector.
        const uint8_t header[5] = {mode, raw[16], raw[17], raw[18], raw[19]};
        auto& pushed = fake_audio_trace().samples[1];
        pushed.clear();
        const int taken = maybe_deliver_xa_audio(raw.data(), 0, header);
        // The return value and the pushed samples must agree: a sector is taken exactly when it
        // gave sound.
        EXPECT_EQ(taken != 0, !pushed.empty());
        return pushed;
    }
    static constexpr uint8_t kIdentity[4] = {128, 0, 0, 128};
    std::mt19937 rng{11};
};

TEST_F(XaDelivery, EachCodingGivesItsFrameCountAndUnsupportedOnesStayData) {
    // A stereo sector holds 2,016 frames and a mono one 4,032. At 37,800 Hz they grow by 7/6, to
    // 2,352 and 4,704; at 18,900 Hz by 7/3, to 4,704 and 9,408.
    const struct {
        uint8_t coding;
        size_t frames;  // 0: not consumed
    } cases[] = {
        {0x01, 2352}, {0x00, 4704}, {0x05, 4704}, {0x04, 9408}, {0x41, 2352},  // emphasis ignored
        {0x11, 0},    {0x09, 0},    {0x0C, 0},    {0x21, 0},
    };
    const auto user = random_user(rng);
    for (const auto& c : cases)
        EXPECT_EQ(deliver(xa_sector(20, 1, 1, c.coding, user.data())).size(), c.frames * 2)
            << int(c.coding);
}

TEST_F(XaDelivery, AcceptsOnlyAudioInXaModeUnmutedAndThroughTheFilter) {
    const auto raw = xa_sector(20, 1, 1, 0x01, random_user(rng).data());
    EXPECT_FALSE(deliver(raw).empty());
    EXPECT_TRUE(deliver(raw, 1).empty()) << "Mode 1";
    auto data = raw;
    data[18] = 0x48;  // real-time data
    EXPECT_TRUE(deliver(data).empty());
    cdrom::s.mode_reg = 0x48;
    // From here the filter is on. Each refusal is set up from a state that was accepted, so a
    // single condition explains it.
    cdrom::s.filter_file = 1;
    cdrom::s.filter_channel = 2;
    EXPECT_TRUE(deliver(raw).empty()) << "another channel";
    cdrom::s.filter_channel = 1;
    EXPECT_FALSE(deliver(raw).empty());
    cdrom::s.cd_muted = 1;
    EXPECT_TRUE(deliver(raw).empty()) << "muted";
    cdrom::s.cd_muted = 0;
    // The filter still matches, so the refusal comes from the missing 0x40.
    cdrom::s.mode_reg = 0x08;
    EXPECT_TRUE(deliver(raw).empty()) << "XA playback off";
}

TEST_F(XaDelivery, HistoryFollowsTheStreamAcrossOtherChannelsAndRestartsOnANewCoding) {
    auto u1 = random_user(rng), u2 = random_user(rng);
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 16; u++) u2[128 * g + u] = 0x18;  // filter 1 everywhere: history counts
    const auto first = xa_sector(20, 1, 1, 0x01, u1.data()),
               second = xa_sector(21, 1, 1, 0x01, u2.data());
    const auto other = xa_sector(22, 1, 2, 0x01, u1.data()),
               mono = xa_sector(22, 1, 1, 0x00, u1.data());
    deliver(first);
    const auto continued = deliver(second);
    cdrom_xa_reset_stream();
    const auto fresh = deliver(second);
    // Without this difference the comparisons below would hold whether or not the history was
    // kept.
    ASSERT_NE(continued, fresh) << "the sectors must depend on their history";

    cdrom::s.mode_reg = 0x48;
    cdrom::s.filter_file = 1;
    cdrom::s.filter_channel = 1;
    cdrom_xa_reset_stream();
    deliver(first);
    EXPECT_TRUE(deliver(other).empty());
    EXPECT_EQ(deliver(second), continued) << "a filtered-out channel between";
    EXPECT_EQ(cdrom_xa_stream_active(), 1);

    cdrom::s.mode_reg = 0x40;
    cdrom_xa_reset_stream();
    deliver(first);
    // Same file and channel but mono, so the stream restarts here and again at the next stereo
    // sector, which therefore decodes as if it came first.
    deliver(mono);
    EXPECT_EQ(deliver(second), fresh) << "a sector of another coding between";
}

TEST_F(XaDelivery, SilentRunsGoToTheAudioTrace) {
    // A silent sector, then the matrix at half volume leaves it silent too.
    const std::vector<uint8_t> zero(Brantovex::Tools::kForm2DataSize, 0);
    const uint8_t half[4] = {64, 0, 0, 64};
    memcpy(cdrom::k.cd_decode_vol, half, 4);
    const auto raw = xa_sector(20, 1, 1, 0x01, zero.data());
    const uint8_t header[5] = {2, 1, 1, 0x64, 0x01};
    ASSERT_EQ(maybe_deliver_xa_audio(raw.data(), 77, header), 1);
    std::vector<uint64_t> runs;
    for (const auto& e : fake_audio_trace().events)
        if (e.kind == 9) {
            EXPECT_EQ(e.a, 77u);
            runs.push_back(e.b);
        }
    // The low 14 bits hold the run's length and the bits above them its start, here 0. 0x10000000
    // marks the run measured after the matrix.
    EXPECT_EQ(runs, (std::vector<uint64_t>{2352, 0x10000000u | 2352}));
}

// Silent stretches inside a sector, and one where only the left side
// sounds: each run of 64 silent frames or more is reported with its start,
// once before and once after the matrix, and the half-silent one is none.
TEST_F(XaDelivery, SilentRunsInsideASectorGoToTheAudioTraceWithTheirStart) {
    auto user = random_user(rng);
    // Range and filter 0 stop the prediction from carrying earlier sound into the group. Clearing
    // the low nibbles silences the left side and clearing the high ones the right: both together
    // mask with 0x00.
    auto silence = [&](int group, bool left, bool right) {
        uint8_t* grp = user.data() + 128 * group;
        for (int u = 0; u < 8; u++)
            if ((u & 1) ? right : left) grp[4 + u] = 0;  // range 0, filter 0
        memcpy(grp, grp + 4, 4);
        memcpy(grp + 12, grp + 8, 4);
        // Stereo units alternate left and right in the nibbles of each byte.
        for (int i = 0; i < 112; i++)
            grp[16 + i] &= uint8_t((left ? 0xF0 : 0xFF) & (right ? 0x0F : 0xFF));
    };
    // Groups 1 and 2 touch and form one run, 5 is a second and 17, the last group, a third. A
    // group is 112 stereo frames, about 130 after resampling, well over the 64 needed.
    for (int g : {1, 2, 5, 17}) silence(g, true, true);
    silence(8, false, true);
    const auto raw = xa_sector(20, 1, 1, 0x01, user.data());
    const uint8_t header[5] = {2, 1, 1, 0x64, 0x01};
    ASSERT_EQ(maybe_deliver_xa_audio(raw.data(), 77, header), 1);
    const auto& pcm = fake_audio_trace().samples[1];
    ASSERT_EQ(pcm.size(), 2352u * 2);

    std::vector<uint64_t> want, got;
    for (uint32_t flag : {0u, 0x10000000u}) {
        size_t start = 0;
        // The extra step at 2352 counts as sounding, so a run that reaches the end of the sector
        // is closed too.
        for (size_t f = 0; f <= 2352; f++) {
            const bool silent = f < 2352 && pcm[2 * f] == 0 && pcm[2 * f + 1] == 0;
            if (silent) continue;
            if (f - start >= 64) want.push_back((f - start) | start << 14 | flag);
            start = f + 1;
        }
    }
    for (const auto& e : fake_audio_trace().events)
        if (e.kind == 9) got.push_back(e.b);
    ASSERT_EQ(want.size(), 6u) << "three runs: two inside the sector, one to its end";
    EXPECT_EQ(got, want);
}

TEST_F(XaDelivery, SavedStreamKeepsItsHistory) {
    auto u1 = random_user(rng), u2 = random_user(rng);
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 16; u++) u2[128 * g + u] = 0x28;  // filter 2: history counts
    deliver(xa_sector(20, 1, 1, 0x01, u1.data()));
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    ASSERT_EQ(cdrom_snapshot_write(b.data()), 1);
    const auto second = xa_sector(21, 1, 1, 0x01, u2.data());
    const auto want = deliver(second);
    // Starts the controller anew, so the history that makes the sector decode alike can come only
    // from the snapshot.
    cdrom_init(discs().cue.c_str());
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(deliver(second), want);
}

TEST_F(XaDelivery, VolumeMatrixMixesTheChannels) {
    const auto raw = xa_sector(20, 1, 1, 0x01, random_user(rng).data());
    const auto plain = deliver(raw);
    const struct {
        uint8_t vol[4];  // left to left, left to right, right to left, right to right
    } cases[] = {{{0, 128, 128, 0}}, {{64, 64, 64, 64}}, {{255, 0, 0, 255}}};
    // The two products are shifted before they are added, and this shows in the low bit: with l =
    // r = 1 and volumes of 64 the sum is 0, where shifting the sum would give 1. At 255 loud
    // samples reach the clamp.
    for (const auto& c : cases) {
        memcpy(cdrom::k.cd_decode_vol, c.vol, 4);
        // The sector must decode from an empty history again to be comparable with plain.
        cdrom_xa_reset_stream();
        const auto mixed = deliver(raw);
        ASSERT_EQ(mixed.size(), plain.size());
        for (size_t i = 0; i < plain.size(); i += 2) {
            const int32_t l = plain[i], r = plain[i + 1];
            const int32_t wl =
                std::clamp(((l * c.vol[0]) >> 7) + ((r * c.vol[2]) >> 7), -32768, 32767);
            const int32_t wr =
                std::clamp(((r * c.vol[3]) >> 7) + ((l * c.vol[1]) >> 7), -32768, 32767);
            ASSERT_EQ(mixed[i], wl) << i;
            ASSERT_EQ(mixed[i + 1], wr) << i;
        }
    }
    memcpy(cdrom::k.cd_decode_vol, cases[0].vol, 4);
    cdrom_xa_reset_stream();
    const auto swapped = deliver(raw);
    EXPECT_EQ(swapped[0], plain[1]);
    EXPECT_EQ(swapped[1], plain[0]);
}

// The dominant frequency of one channel, from its zero crossings.
double frequency(const std::vector<int16_t>& frames, int channel, double rate) {
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 2; i < frames.size(); i += 2) {
        if (frames[i - 2 + size_t(channel)] < 0 && frames[i + size_t(channel)] >= 0) {
            if (!crossings) first = i / 2;
            last = i / 2;
            crossings++;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / double(last - first) : 0;
}

TEST_F(CdromTest, EncodedToneOnADiscPlaysThroughReadSWithSetfilter) {
    // Two interleaved stereo channels of different tones; channel 1 is chosen.
    const std::string dir = discs().dir + "/xa_play";
    fs::create_directories(dir + "/src");
    write_file(dir + "/src/SYSTEM.CNF", {'x'});
    auto wav = [&](const std::string& name, double freq) {
        // 2,016 * 6 stereo frames fill exactly six sectors, which the count of pushed samples
        // below relies on.
        write_file(dir + "/" + name, wav_file(tone(2, 37800, 2016 * 6, freq), 37800));
        return dir + "/" + name;
    };
    Brantovex::Tools::DiscOptions o;
    o.folder = dir + "/src";
    o.out_bin = dir + "/disc.bin";
    Brantovex::Tools::DiscOptions::XaEncoded x;
    x.path = "MUSIC.XA";
    x.streams = {{wav("a.wav", 500), 1, 0}, {wav("b.wav", 1000), 1, 1}};
    o.xa_encoded = {x};
    std::string error;
    ASSERT_TRUE(Brantovex::Tools::write_disc(o, nullptr, &error)) << error;
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(dir + "/disc.cue"));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(reader.FindFile("MUSIC.XA", e));

    mount((dir + "/disc.cue").c_str());
    fake_audio_trace_reset();
    fake_audio_trace().keep_cd_samples = true;
    exchange(0x0E, {0xCA});  // double speed, XA playback, filter, auto-pause
    exchange(0x0D, {1, 1});
    setloc(e.lba);
    exchange(0x1B);
    // Runs until interrupt code 4 ends the file. The acknowledgement lets the next interrupt
    // through, and a wait that raises nothing fails the test instead of looping for ever.
    uint64_t end = 0;
    while (!end) {
        ASSERT_NE(run_to_raise(400'000'000), 0u) << "no end of file";
        if (raises.back().code == 4) end = now();
        ack();
    }
    fake_audio_trace().keep_cd_samples = false;
    // The end of the file leaves the stream active; the Pause below is what resets it.
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
    const auto& pushed = fake_audio_trace().samples[1];
    EXPECT_EQ(pushed.size(), size_t(6) * 2352 * 2) << "six sectors of channel 1, resampled";
    // Channel 1 was made from 1,000 Hz, so its sides are 1,000 and 2,000. Channel 0 would have
    // given 500 and 1,000.
    EXPECT_NEAR(frequency(pushed, 0, 44100), 1000, 5);
    EXPECT_NEAR(frequency(pushed, 1, 44100), 2000, 10);
    exchange(0x09);
    EXPECT_EQ(cdrom_xa_stream_active(), 0) << "Pause resets the stream";
}

}  // namespace
}  // namespace cdrom_test
