/*
 * Turns a folder or an ISO image into a raw disc image with a cue sheet. A folder is copied to a
 * temporary place, where each XA file becomes a placeholder, and genisoimage builds the image;
 * reading that image's directories back shows which sectors to overwrite with the real XA bodies.
 * write_disc then encodes the data sectors, appends each WAV file as an audio track and writes the
 * cue sheet. Errors travel as a false result with a text, and the first one ends the work.
 */
#include "tools/discwriter/disc_writer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "runtime/disc/iso_reader.h"
#include "tools/discwriter/cd_sector.h"
#include "tools/discwriter/xa_encode.h"

extern char** environ;

namespace Brantovex::Tools {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// 75 sectors a second: 4,650 gives 01:02:00. The 150 sectors of absolute disc time are not added,
// because cue times count from the start of the file.
std::string msf(uint32_t sectors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", sectors / 4500, (sectors / 75) % 60,
                  sectors % 75);
    return buf;
}

bool read_file(const fs::path& p, std::vector<uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/bx-discwriter-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    // The error code overload keeps a folder that can't be removed from throwing out of the
    // destructor. An empty path means mkdtemp failed, and nothing is deleted.
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

bool make_iso(const std::string& folder, const std::string& volume_id, const std::string& iso_out,
              std::string* error) {
    std::vector<std::string> args = {"genisoimage", "-quiet", "-sysid", "PLAYSTATION", "-V",
                                     volume_id,     "-o",     iso_out,  folder};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the program is started.
    // Without a shell in between, spaces in paths need no quoting.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "genisoimage", nullptr, nullptr, argv.data(), environ) != 0)
        return fail(error, "Could not run genisoimage.");
    int status = 0;
    // Waiting here makes the image complete before it is read. A signal or a non-zero exit code
    // counts as failure.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(error, "genisoimage failed on " + folder + ".");
    return true;
}

bool wav_read(const std::string& path, WavPcm& out, std::string* error) {
    std::vector<uint8_t> f;
    if (!read_file(path, f)) return fail(error, "Cannot read " + path + ".");
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4))
        return fail(error, path + " is not a WAV file.");
    bool have_fmt = false;
    size_t at = 12;
    while (at + 8 <= f.size()) {
        uint32_t size = le32(&f[at + 4]);
        size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction can't wrap, while body
        // + size could on a 32-bit size_t.
        if (size > f.size() - body)
            return fail(error, path + ": a chunk runs past the end of the file.");
        if (!std::memcmp(&f[at], "fmt ", 4)) {
            if (size < 16) return fail(error, path + ": short format chunk.");
            out.channels = le16(&f[body + 2]);
            out.rate = le32(&f[body + 4]);
            if (le16(&f[body]) != 1 || le16(&f[body + 14]) != 16 || out.channels == 0)
                return fail(error, path + " is not 16-bit PCM.");
            have_fmt = true;
        } else if (!std::memcmp(&f[at], "data", 4)) {
            if (!have_fmt) return fail(error, path + ": data chunk before the format chunk.");
            // Chunks after the data are not looked at, and an empty data chunk still succeeds.
            out.bytes.assign(f.begin() + long(body), f.begin() + long(body + size));
            return true;
        }
        // RIFF chunks start at even offsets, so an odd size has a pad byte: size 5 advances by 8 +
        // 6.
        at = body + size + (size & 1);
    }
    return fail(error, path + " has no data chunk.");
}

bool wav_read_pcm(const std::string& path, std::vector<uint8_t>& pcm, std::string* error) {
    WavPcm w;
    if (!wav_read(path, w, error)) return false;
    if (w.channels != 2 || w.rate != 44100)
        return fail(error, path + " is not 44,100 Hz 16-bit stereo PCM.");
    // Assigned last, so a failed call leaves pcm as it was.
    pcm = std::move(w.bytes);
    return true;
}

bool xa_encode_file(const DiscOptions::XaEncoded& spec, std::vector<uint8_t>& bodies,
                    std::string* error) {
    if (spec.streams.empty()) return fail(error, spec.path + ": no XA audio stream.");
    std::vector<std::vector<uint8_t>> streams;
    for (const auto& st : spec.streams) {
        WavPcm w;
        if (!wav_read(st.wav, w, error)) return false;
        XaAudio a;
        a.channels = w.channels;
        a.rate = w.rate;
        a.file = st.file;
        a.channel = st.channel;
        // Two bytes a sample; an odd byte at the end is dropped.
        a.pcm.resize(w.bytes.size() / 2);
        for (size_t i = 0; i < a.pcm.size(); i++) a.pcm[i] = int16_t(le16(&w.bytes[2 * i]));
        std::vector<uint8_t> one;
        std::string why;
        if (!xa_encode_audio(a, one, &why)) return fail(error, st.wav + ": " + why);
        streams.push_back(std::move(one));
    }
    std::vector<uint8_t> data;
    // The data file is optional: with no path, data stays empty and the interleaver gets the
    // streams alone.
    if (!spec.data.empty() && !read_file(spec.data, data))
        return fail(error, "Cannot read " + spec.data + ".");
    std::string why;
    if (!xa_interleave(streams, data, spec.stride, spec.streams.front().file, bodies, &why))
        return fail(error, spec.path + ": " + why);
    return true;
}

bool write_disc(const DiscOptions& o, DiscLayout* layout_out, std::string* error) {
    // The two sides are equal when both or neither is given, so one test rejects both cases.
    if (o.folder.empty() == o.iso.empty())
        return fail(error, "Give either a folder or an ISO image.");
    if (o.out_bin.empty()) return fail(error, "No output file.");
    const bool any_xa = !o.xa_files.empty() || !o.xa_encoded.empty();
    if (any_xa && o.folder.empty()) return fail(error, "XA files need a folder source.");
    if (any_xa && o.mode1) return fail(error, "Mode 1 discs have no XA sectors.");
    // The data track is the first of the 99.
    if (o.audio_wavs.size() > 98) return fail(error, "A disc holds at most 99 tracks.");

    TempDir tmp;
    if (tmp.path.empty()) return fail(error, "Cannot make a temporary folder.");
    std::string iso = o.iso;
    // XA bodies, by ISO path, to be written over their placeholder sectors.
    std::map<std::string, std::vector<uint8_t>> xa;
    if (!o.folder.empty()) {
        fs::path stage = tmp.path / "stage";
        std::error_code ec;
        // Placeholders are written into the copy, so the source folder keeps its real XA files,
        // which are read from there below.
        fs::copy(o.folder, stage, fs::copy_options::recursive, ec);
        if (ec) return fail(error, "Cannot copy " + o.folder + ".");
        // A placeholder of one 2,048-byte block per sector gives each XA file
        // its extent and directory size.
        auto stage_xa = [&](const std::string& name, std::vector<uint8_t> bodies) {
            fs::create_directories((stage / name).parent_path(), ec);
            std::ofstream ph(stage / name, std::ios::binary | std::ios::trunc);
            // A body is 2,336 bytes but an ISO block 2,048: three sectors of 7,008 bytes get a
            // placeholder of 6,144, and the file system then reserves three sectors.
            std::vector<uint8_t> zeros(bodies.size() / kXaBodySize * kForm1DataSize, 0);
            ph.write(reinterpret_cast<const char*>(zeros.data()), std::streamsize(zeros.size()));
            if (!ph) return fail(error, "Cannot stage " + name + ".");
            // xa_body later points into these vectors, so the map must stay unchanged until the
            // sectors are written.
            xa[name] = std::move(bodies);
            return true;
        };
        for (const auto& name : o.xa_files) {
            std::vector<uint8_t> bodies;
            if (!read_file(fs::path(o.folder) / name, bodies) || bodies.empty() ||
                bodies.size() % kXaBodySize)
                return fail(error, name + " is not a whole number of 2,336-byte XA sectors.");
            if (!stage_xa(name, std::move(bodies))) return false;
        }
        for (const auto& spec : o.xa_encoded) {
            std::vector<uint8_t> bodies;
            if (!xa_encode_file(spec, bodies, error) || !stage_xa(spec.path, std::move(bodies)))
                return false;
        }
        iso = (tmp.path / "image.iso").string();
        if (!make_iso(stage.string(), o.volume_id, iso, error)) return false;
    }

    std::vector<uint8_t> image;
    if (!read_file(iso, image) || image.empty() || image.size() % kForm1DataSize)
        return fail(error, iso + " is not a 2,048-byte sector image.");
    const uint32_t data_sectors = uint32_t(image.size() / kForm1DataSize);

    // Which LBAs belong to XA files, found through the image's own directories.
    std::vector<const uint8_t*> xa_body(data_sectors, nullptr);
    if (!xa.empty()) {
        PS1::ISOReader reader;
        if (!reader.Open(iso)) return fail(error, "Cannot read back " + iso + ".");
        for (const auto& [name, bodies] : xa) {
            PS1::ISOFileEntry e;
            if (!reader.FindFile(name, e)) return fail(error, name + " is not on the image.");
            uint32_t n = uint32_t(bodies.size() / kXaBodySize);
            // Added in 64 bits so that a large lba can't wrap round and pass.
            if (uint64_t(e.lba) + n > data_sectors)
                return fail(error, name + " lies past the image's end.");
            for (uint32_t k = 0; k < n; k++)
                xa_body[e.lba + k] = bodies.data() + size_t(k) * kXaBodySize;
        }
    }

    DiscLayout layout;
    layout.data_sectors = data_sectors;
    std::vector<std::vector<uint8_t>> audio;
    uint32_t lba = data_sectors;
    for (const auto& wav : o.audio_wavs) {
        std::vector<uint8_t> pcm;
        if (!wav_read_pcm(wav, pcm, error)) return false;
        // Padded with silence to whole sectors, 5,000 bytes becoming three sectors or 7,056 bytes;
        // an empty WAV file still gets one sector.
        pcm.resize((pcm.size() + kRawSectorSize - 1) / kRawSectorSize * kRawSectorSize, 0);
        if (pcm.empty()) pcm.resize(kRawSectorSize, 0);
        DiscLayout::Audio a;
        a.index0 = lba;
        // A pregap of two seconds lies between the indexes. With 1,000 data sectors and a track of
        // 450, index 0 is 1000, index 1 is 1150 and the next track starts at 1600.
        a.index1 = lba + 150;
        a.sectors = uint32_t(pcm.size() / kRawSectorSize);
        lba = a.index1 + a.sectors;
        layout.audio.push_back(a);
        audio.push_back(std::move(pcm));
    }

    // Opened after the WAV files are read, so a bad one leaves an existing output file alone.
    std::ofstream bin(o.out_bin, std::ios::binary | std::ios::trunc);
    if (!bin) return fail(error, "Cannot write " + o.out_bin + ".");
    uint8_t sector[kRawSectorSize];
    static const uint8_t data_sub[4] = {0x00, 0x00, 0x08, 0x00};
    for (uint32_t s = 0; s < data_sectors; s++) {
        const uint8_t* user = image.data() + size_t(s) * kForm1DataSize;
        if (o.mode1) {
            cd_encode_mode1(sector, s, user);
        } else if (xa_body[s]) {
            // An XA body starts with its 8-byte subheader; the encoder takes the first four bytes
            // and writes both copies, and the data begins at 8. The placeholder block is ignored.
            cd_encode_mode2_form2(sector, s, xa_body[s], xa_body[s] + 8);
        } else {
            cd_encode_mode2_form1(sector, s, data_sub, user);
        }
        bin.write(reinterpret_cast<const char*>(sector), kRawSectorSize);
    }
    // The pregap is really written to the file, as the cue sheet's times are positions in it.
    std::vector<uint8_t> silence(150 * kRawSectorSize, 0);
    for (const auto& pcm : audio) {
        bin.write(reinterpret_cast<const char*>(silence.data()), std::streamsize(silence.size()));
        bin.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    }
    // Closing flushes the buffer, so a full disk shows up in the test that follows.
    bin.close();
    if (!bin) return fail(error, "Cannot write " + o.out_bin + ".");

    fs::path cue_path =
        o.out_cue.empty() ? fs::path(o.out_bin).replace_extension(".cue") : fs::path(o.out_cue);
    std::ofstream cue(cue_path, std::ios::trunc);
    // Just the file name, so the sheet finds the image when both lie in the same folder.
    cue << "FILE \"" << fs::path(o.out_bin).filename().string() << "\" BINARY\n";
    cue << "  TRACK 01 " << (o.mode1 ? "MODE1/2352" : "MODE2/2352") << "\n    INDEX 01 00:00:00\n";
    for (size_t i = 0; i < layout.audio.size(); i++) {
        char num[24];
        // Audio tracks start at 2, and the limit of 98 keeps the number at two digits.
        std::snprintf(num, sizeof num, "%02zu", i + 2);
        cue << "  TRACK " << num << " AUDIO\n    INDEX 00 " << msf(layout.audio[i].index0)
            << "\n    INDEX 01 " << msf(layout.audio[i].index1) << "\n";
    }
    cue.close();
    if (!cue) return fail(error, "Cannot write " + cue_path.string() + ".");
    if (layout_out) *layout_out = layout;
    return true;
}

}  // namespace Brantovex::Tools
