// CD audio: Play on a disc with two audio tracks made by the disc writer;
// the frames pushed to the SPU, the position reports and the end-of-track
// interrupts.
#include "devices/cdrom/cdrom_fixture.h"
#include "fakes/fake_audio_trace.h"

namespace cdrom_test {
namespace {

constexpr uint32_t kTrack2 = 80, kTrack3 = 20;         // sectors
constexpr uint32_t kTrack2Start = kDataSectors + 150;  // index 1
constexpr uint32_t kTrack3Pregap = kTrack2Start + kTrack2;
constexpr uint32_t kSectorCycles = 451584;

// Frame i of track t: a ramp per track, the right channel its negative;
// one full-scale negative sample gives sector 3 of track 2 the largest peak.
int16_t left_sample(int t, uint32_t i) {
    if (t == 2 && i == 3 * 588 + 100) return -32768;
    return int16_t(int32_t(i * 37 + uint32_t(t) * 1000) % 20000 - 10000);
}

std::vector<int16_t> track_pcm(int t, uint32_t sectors) {
    std::vector<int16_t> pcm;
    for (uint32_t i = 0; i < sectors * 588; i++) {
        const int16_t l = left_sample(t, i);
        pcm.push_back(l);
        pcm.push_back(int16_t(l == -32768 ? 32767 : -l));
    }
    return pcm;
}

const std::string& audio_disc() {
    static const std::string cue = [] {
        const std::string dir = discs().dir;
        std::vector<std::string> wavs;
        for (int t : {2, 3}) {
            wavs.push_back(dir + "/cdda" + std::to_string(t) + ".wav");
            write_file(wavs.back(), wav_file(track_pcm(t, t == 2 ? kTrack2 : kTrack3), 44100));
        }
        Brantovex::Tools::DiscOptions o;
        o.iso = discs().iso;
        o.audio_wavs = wavs;
        o.out_bin = dir + "/cdda.bin";
        std::string error;
        if (!Brantovex::Tools::write_disc(o, nullptr, &error)) ADD_FAILURE() << error;
        return dir + "/cdda.cue";
    }();
    return cue;
}

class CdAudio : public CdromTest {
protected:
    void SetUp() override {
        mount(audio_disc().c_str());
        fake_audio_trace_reset();
        fake_audio_trace().keep_cd_samples = true;
    }
    void TearDown() override {
        fake_audio_trace().keep_cd_samples = false;
        CdromTest::TearDown();
    }
    const std::vector<int16_t>& pushed() { return fake_audio_trace().samples[1]; }
    // Plays track 2 in `mode` and takes interrupts until INT4; the INT1
    // reports seen on the way.
    std::vector<std::vector<uint8_t>> play_to_end(uint8_t mode) {
        exchange(0x0E, {mode});
        EXPECT_EQ(exchange(0x03, {0x02}), std::vector<uint8_t>{0x82});
        std::vector<std::vector<uint8_t>> reports;
        while (true) {
            if (!run_to_raise(400'000'000)) {
                ADD_FAILURE() << "no end of track";
                break;
            }
            const uint32_t code = raises.back().code;
            auto r = response();
            ack();
            if (code == 4) {
                end = r;
                break;
            }
            EXPECT_EQ(code, 1u);
            reports.push_back(r);
        }
        return reports;
    }
    std::vector<uint8_t> end;
};

TEST_F(CdAudio, PlaysBothTracksThroughThePregapAndEndsWithInt4) {
    play_to_end(0x00);
    EXPECT_EQ(end, std::vector<uint8_t>{0x02}) << "playing bit cleared";
    EXPECT_EQ(cdrom_cdda_playing(), 0);
    std::vector<int16_t> want = track_pcm(2, kTrack2);
    want.resize(want.size() + 150 * 588 * 2, 0);  // track 3's stored pregap
    const auto t3 = track_pcm(3, kTrack3);
    want.insert(want.end(), t3.begin(), t3.end());
    EXPECT_EQ(pushed(), want);
}

TEST_F(CdAudio, AutoPauseEndsAtTheFirstTracksEnd) {
    cdrom_set_speed(4);  // has no effect on CD audio
    const uint64_t t0 = now();
    play_to_end(0x02);
    EXPECT_EQ(end, std::vector<uint8_t>{0x02});
    EXPECT_EQ(pushed(), track_pcm(2, kTrack2));
    // Sector n is due (n + 1) sector periods after Play (issued 5,000
    // cycles after t0), never shortened; the interrupt is presented 5,000
    // cycles after the advance (at most 16,384 apart) that posts it.
    const uint64_t due = t0 + 5000 + uint64_t(kTrack2) * kSectorCycles + 5000;
    EXPECT_GE(raises.back().cycle, due);
    EXPECT_LE(raises.back().cycle, due + 16384);
}

TEST_F(CdAudio, EndOfTrackInt4WaitsForTheGuestToAcknowledge) {
    exchange(0x0E, {0x02});
    command(0x03, {0x02});  // Play; its INT3 is left unacknowledged
    run(uint64_t(kTrack2 + 3) * kSectorCycles);
    EXPECT_EQ(cdrom_cdda_playing(), 0);
    EXPECT_EQ(flag(), 3);
    ack();
    ASSERT_NE(run_to_raise(100'000), 0u);
    EXPECT_EQ(raises.back().code, 4u);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
}

TEST_F(CdAudio, ReportsGiveAbsoluteAndRelativeTimesAndThePeak) {
    const auto reports = play_to_end(0x06);  // report, auto-pause
    std::vector<uint32_t> frames_seen;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    uint32_t sector = 0;
    for (const auto& r : reports) {
        ASSERT_EQ(r.size(), 8u);
        // Find the sector this report belongs to: the next with f % 10 == 0.
        while ((kTrack2Start + sector + 150) % 75 % 10 != 0) sector++;
        const uint32_t lba = kTrack2Start + sector, p = lba + 150, f = p % 75;
        frames_seen.push_back(f);
        EXPECT_EQ(r[0], 0x82) << "stat";
        EXPECT_EQ(r[1], 0x02) << "track";
        EXPECT_EQ(r[2], 0x01) << "index";
        if ((f / 10) & 1) {
            const uint32_t d = lba - kTrack2Start;
            EXPECT_EQ(r[3], bcd(d / 4500)) << lba;
            EXPECT_EQ(r[4], bcd((d / 75) % 60) | 0x80) << lba;
            EXPECT_EQ(r[5], bcd(d % 75)) << lba;
        } else {
            EXPECT_EQ(r[3], bcd(p / 4500)) << lba;
            EXPECT_EQ(r[4], bcd((p / 75) % 60)) << lba;
            EXPECT_EQ(r[5], bcd(f)) << lba;
        }
        int32_t peak = 0;
        for (uint32_t i = sector * 588; i < (sector + 1) * 588; i++)
            peak = std::max(peak, std::min(0x7FFF, std::abs(int32_t(left_sample(2, i)))));
        EXPECT_EQ(r[6] | r[7] << 8, peak) << lba;
        sector++;
    }
    // 80 sectors from disc frame 25: reports at 30 ... 70, then 0 ... 70 and 0 ... 30.
    std::vector<uint32_t> want;
    for (uint32_t s = 0; s < kTrack2; s++)
        if ((kTrack2Start + s + 150) % 75 % 10 == 0) want.push_back((kTrack2Start + s + 150) % 75);
    EXPECT_EQ(frames_seen, want);
    EXPECT_EQ(std::count(want.begin(), want.end(), 70u), 1);
}

TEST_F(CdAudio, MutedPlaybackPushesSilenceAndKeepsTime) {
    exchange(0x0B);  // Mute
    play_to_end(0x02);
    EXPECT_EQ(pushed(), std::vector<int16_t>(size_t(kTrack2) * 588 * 2, 0));
}

TEST_F(CdAudio, PlayWithoutATrackStartsAtTheSetlocTargetAndStopStops) {
    setloc(kTrack3Pregap + 150 + 5);
    exchange(0x03);
    EXPECT_EQ(cdrom_cdda_playing(), 1);
    EXPECT_EQ(cdrom_cdda_track(), 3);
    run(2 * kSectorCycles + 1000);
    const auto t3 = track_pcm(3, kTrack3);
    ASSERT_EQ(pushed().size(), size_t(2) * 588 * 2);
    EXPECT_TRUE(std::equal(pushed().begin(), pushed().end(), t3.begin() + 5 * 588 * 2));
    exchange(0x09);  // Pause
    EXPECT_EQ(cdrom_cdda_playing(), 0);
}

TEST_F(CdAudio, OneLongAdvancePlaysAtMost16SectorsAndDropsTheBacklog) {
    exchange(0x03, {0x02});
    const size_t before = pushed().size();
    psx_cycle_count += 20 * kSectorCycles;
    cdrom_advance(20 * kSectorCycles);
    EXPECT_EQ(pushed().size() - before, size_t(16) * 588 * 2);
    // The next sector is a whole period away, not four overdue ones.
    psx_cycle_count += kSectorCycles - 1;
    cdrom_advance(kSectorCycles - 1);
    EXPECT_EQ(pushed().size() - before, size_t(16) * 588 * 2);
    psx_cycle_count += 1;
    cdrom_advance(1);
    EXPECT_EQ(pushed().size() - before, size_t(17) * 588 * 2);
    EXPECT_EQ(cdrom_cdda_lba(), int32_t(kTrack2Start + 17));
}

TEST_F(CdAudio, LoadedStatePlaysOnWithTheSameFrames) {
    exchange(0x03, {0x02});
    run(5 * kSectorCycles);
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    ASSERT_EQ(cdrom_snapshot_write(b.data()), 1);
    const size_t before = pushed().size();
    run(5 * kSectorCycles);
    const std::vector<int16_t> want(pushed().begin() + long(before), pushed().end());
    ASSERT_EQ(want.size(), size_t(5) * 588 * 2);

    cdrom_init(audio_disc().c_str());
    ASSERT_EQ(cdrom_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(cdrom_cdda_playing(), 1);
    const size_t restored = pushed().size();
    run(5 * kSectorCycles);
    EXPECT_EQ(std::vector<int16_t>(pushed().begin() + long(restored), pushed().end()), want);
}

}  // namespace
}  // namespace cdrom_test
