// Drives the CD-ROM controller as a guest would: port writes and reads, the
// clock moved from horizon to horizon, and a log of the cycles at which
// interrupt line 2 was raised. The discs are made once per program by the
// disc writer: a Mode 2 data track of patterned sectors and one audio track.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fakes/cdrom_neighbours_fake.h"
#include "fakes/fake_irq.h"
#include "runtime/core/cycles.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "tools/discwriter/cd_sector.h"
#include "tools/discwriter/disc_writer.h"

namespace cdrom_test {

constexpr uint32_t kDataSectors = 400;
constexpr uint32_t kAudioSectors = 75;
constexpr uint32_t kAudioStart = kDataSectors + 150;  // track 2, index 1
constexpr uint32_t kDiscSectors = kAudioStart + kAudioSectors;

constexpr uint32_t P0 = 0x1F801800, P1 = 0x1F801801, P2 = 0x1F801802, P3 = 0x1F801803;

// User byte i of data sector `lba`; `salt` tells the discs of a set apart.
inline uint8_t data_byte(uint32_t lba, uint32_t i, uint8_t salt = 0) {
    return uint8_t(lba * 7 + i * 3 + 1 + salt);
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Discs {
    // Each test runs in its own process: the folder goes when the process ends.
    ~Discs() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::string cue;   // raw Mode 2 data track and an audio track
    std::string cue2;  // a second disc of the set (salt 0x55)
    std::string iso;   // the same data as a 2,048-byte image, no headers
    std::string xa;    // raw sectors with XA audio at kXaSectors
};

// Sectors of the XA disc: data, except these Form 2 sectors of file 1.
struct XaSector {
    uint32_t lba;
    uint8_t channel;
    uint8_t submode;
};
constexpr XaSector kXaSectors[] = {
    {10, 2, 0x64},  // real-time audio, channel 2
    {11, 3, 0x64},  // real-time audio, channel 3
    {12, 2, 0xE4},  // the end of the file on channel 2
};
constexpr uint8_t kXaCoding = 0x01;  // stereo, 37,800 Hz, 4 bits

inline void write_xa_disc(const std::string& path) {
    std::vector<uint8_t> bin(size_t(40) * Brantovex::Tools::kRawSectorSize);
    for (uint32_t l = 0; l < 40; l++) {
        uint8_t* sector = bin.data() + size_t(l) * Brantovex::Tools::kRawSectorSize;
        const XaSector* xa = nullptr;
        for (const auto& x : kXaSectors)
            if (x.lba == l) xa = &x;
        if (xa) {
            const uint8_t sub[4] = {1, xa->channel, xa->submode, kXaCoding};
            std::vector<uint8_t> user(Brantovex::Tools::kForm2DataSize, 0x5A);
            Brantovex::Tools::cd_encode_mode2_form2(sector, l, sub, user.data());
        } else {
            const uint8_t sub[4] = {0, 0, 0x08, 0};
            std::vector<uint8_t> user(2048);
            for (uint32_t i = 0; i < 2048; i++) user[i] = data_byte(l, i);
            Brantovex::Tools::cd_encode_mode2_form1(sector, l, sub, user.data());
        }
    }
    write_file(path, bin);
}

inline std::vector<uint8_t> iso_bytes(uint8_t salt) {
    std::vector<uint8_t> iso(size_t(kDataSectors) * 2048);
    for (uint32_t l = 0; l < kDataSectors; l++)
        for (uint32_t i = 0; i < 2048; i++) iso[size_t(l) * 2048 + i] = data_byte(l, i, salt);
    return iso;
}

// A 16-bit PCM WAV file of interleaved samples.
inline std::vector<uint8_t> wav_file(const std::vector<int16_t>& pcm, uint32_t rate,
                                     uint16_t channels = 2) {
    std::vector<uint8_t> w;
    auto le = [&](uint32_t x, int n) {
        for (int i = 0; i < n; i++) w.push_back(uint8_t(x >> (8 * i)));
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    for (char c : std::string("RIFF")) w.push_back(uint8_t(c));
    le(36 + data, 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * channels * 2, 4);
    le(channels * 2u, 2);
    le(16, 2);
    for (char c : std::string("data")) w.push_back(uint8_t(c));
    le(data, 4);
    for (int16_t v : pcm) le(uint16_t(v), 2);
    return w;
}

inline void write_wav(const std::string& path, uint32_t frames) {
    write_file(path, wav_file(std::vector<int16_t>(size_t(frames) * 2, 0x1111), 44100));
}

inline const Discs& discs() {
    static Discs d = [] {
        Discs r;
        char tmpl[] = "/tmp/bx-cdrom-test-XXXXXX";
        r.dir = mkdtemp(tmpl);
        r.iso = r.dir + "/data.iso";
        write_file(r.iso, iso_bytes(0));
        write_file(r.dir + "/data2.iso", iso_bytes(0x55));
        write_wav(r.dir + "/track2.wav", kAudioSectors * 588);
        std::string error;
        Brantovex::Tools::DiscOptions o;
        o.iso = r.iso;
        o.audio_wavs = {r.dir + "/track2.wav"};
        o.out_bin = r.dir + "/disc1.bin";
        if (!Brantovex::Tools::write_disc(o, nullptr, &error)) ADD_FAILURE() << error;
        Brantovex::Tools::DiscOptions o2;
        o2.iso = r.dir + "/data2.iso";
        o2.out_bin = r.dir + "/disc2.bin";
        if (!Brantovex::Tools::write_disc(o2, nullptr, &error)) ADD_FAILURE() << error;
        r.xa = r.dir + "/xa.bin";
        write_xa_disc(r.xa);
        r.cue = r.dir + "/disc1.cue";
        r.cue2 = r.dir + "/disc2.cue";
        return r;
    }();
    return d;
}

struct Raise {
    uint64_t cycle;
    uint32_t code;
};

class CdromTest : public ::testing::Test {
protected:
    void SetUp() override { mount(discs().cue.c_str()); }
    void TearDown() override { cdrom_disc_roster_set(nullptr, 0, 0); }

    void mount(const char* path) {
        psx_cycle_count = 1000;
        fake_irq_reset();
        cdrom_fake_reset();
        raises.clear();
        seen = 0;
        cdrom_init(path);
        if (!path) eject();
    }
    // An empty drive: a missing image mounts nothing.
    void eject() { cdrom_init((discs().dir + "/missing.cue").c_str()); }

    uint64_t now() const { return psx_cycle_count; }

    void note_raises() {
        auto& r = fake_irq_raises();
        for (; seen < r.size(); seen++)
            if (r[seen].line == 2) raises.push_back({psx_cycle_count, r[seen].detail});
    }

    // One scheduler step: to the controller's next horizon, at most 16,384
    // cycles and never past `end`.
    void step_once(uint64_t end) {
        uint32_t h = cdrom_cycles_to_irq(0xFF);
        if (h == 0) {
            cdrom_advance(0);
            note_raises();
            h = cdrom_cycles_to_irq(0xFF);
            if (h == 0) h = 1;
        }
        uint64_t step = std::min<uint64_t>({h, 16384, end - psx_cycle_count});
        psx_cycle_count += step;
        cdrom_advance(uint32_t(step));
        note_raises();
    }
    void run(uint64_t cycles) {
        const uint64_t end = psx_cycle_count + cycles;
        while (psx_cycle_count < end) step_once(end);
    }
    // Runs until line 2 is raised again (or `limit` passes); its cycle, 0 when none.
    uint64_t run_to_raise(uint64_t limit = 100'000'000) {
        const size_t before = raises.size();
        const uint64_t end = psx_cycle_count + limit;
        while (raises.size() == before && psx_cycle_count < end) step_once(end);
        return raises.size() > before ? raises.back().cycle : 0;
    }

    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        cdrom_write(P0, 0);
        for (uint8_t p : params) cdrom_write(P2, p);
        cdrom_write(P1, cmd);
    }
    void ack(uint8_t bits = 0x1F) {
        cdrom_write(P0, 1);
        cdrom_write(P3, bits);
        cdrom_write(P0, 0);
    }
    uint8_t flag() {
        cdrom_write(P0, 1);
        uint8_t f = uint8_t(cdrom_read(P3) & 7);
        cdrom_write(P0, 0);
        return f;
    }
    std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        while (cdrom_read(P0) & 0x20) r.push_back(uint8_t(cdrom_read(P1)));
        return r;
    }
    // Issues a command, checks its INT3, lets it be presented and takes it.
    std::vector<uint8_t> exchange(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        EXPECT_EQ(flag(), 3) << "command " << int(cmd);
        std::vector<uint8_t> r = response();
        run(5000);
        ack();
        return r;
    }
    void setloc(uint32_t lba) {
        uint32_t p = lba + 150;
        auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
        exchange(0x02, {bcd(p / 4500), bcd((p / 75) % 60), bcd(p % 75)});
    }
    void request_data() {
        cdrom_write(P0, 0);
        cdrom_write(P3, 0x80);
    }
    std::vector<uint8_t> read_data(size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; i++) out.push_back(uint8_t(cdrom_read(P2)));
        return out;
    }

    std::vector<Raise> raises;
    size_t seen = 0;
};

}  // namespace cdrom_test
