// bx-discwriter: makes a raw disc image (.bin and .cue) from a folder or an
// ISO 9660 image.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/discwriter/disc_writer.h"

namespace {

using Brantovex::Tools::DiscOptions;

// Splits at the first "=", so the value may hold more of them but the path cannot. Both halves
// must be non-empty; on failure path and value are left untouched.
bool split_eq(const std::string& a, std::string& path, std::string& value) {
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == a.size()) return false;
    path = a.substr(0, eq);
    value = a.substr(eq + 1);
    return true;
}

// Takes decimal digits only, so signs, spaces and hex are refused. The nine-digit limit keeps
// std::stoul from throwing, since 999999999 fits even a 32-bit unsigned long. A value above max is
// still stored in out, so callers must test the result.
bool parse_number(const std::string& t, unsigned long max, unsigned long& out) {
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9)
        return false;
    out = std::stoul(t);
    return out <= max;
}

// Finds the entry for path or appends one, which lets the --xa-audio, --xa-data and --xa-stride
// options of one PATH come in any order. The reference holds only until the next push_back to
// xa_encoded.
DiscOptions::XaEncoded& xa_spec(DiscOptions& o, const std::string& path) {
    for (auto& x : o.xa_encoded)
        if (x.path == path) return x;
    o.xa_encoded.push_back({});
    o.xa_encoded.back().path = path;
    return o.xa_encoded.back();
}

// PATH=WAV:FILE:CHANNEL, PATH=FILE or PATH=N.
bool parse_xa_option(DiscOptions& o, const std::string& opt, const std::string& a) {
    // Values are checked before xa_spec is called, so a refused option adds no entry. A repeated
    // --xa-data or --xa-stride replaces the earlier value, while --xa-audio adds another stream.
    std::string path, value;
    if (!split_eq(a, path, value)) return false;
    if (opt == "--xa-data") {
        xa_spec(o, path).data = value;
        return true;
    }
    unsigned long n = 0;
    if (opt == "--xa-stride") {
        if (!parse_number(value, 64, n) || n == 0) return false;
        xa_spec(o, path).stride = uint32_t(n);
        return true;
    }
    // Searching from the right leaves colons in the WAV path alone: C:/a.wav:1:0 gives c2 = 10 and
    // c1 = 8, hence path C:/a.wav, file 1 and channel 0.
    size_t c2 = value.rfind(':');
    if (c2 == std::string::npos || c2 == 0) return false;
    size_t c1 = value.rfind(':', c2 - 1);
    if (c1 == std::string::npos || c1 == 0) return false;
    DiscOptions::XaEncoded::Stream st;
    st.wav = value.substr(0, c1);
    unsigned long file = 0, channel = 0;
    if (!parse_number(value.substr(c1 + 1, c2 - c1 - 1), 255, file) ||
        !parse_number(value.substr(c2 + 1), 31, channel))
        return false;
    st.file = uint8_t(file);
    st.channel = uint8_t(channel);
    xa_spec(o, path).streams.push_back(st);
    return true;
}

void usage() {
    std::fprintf(
        stderr,
        "usage: bx-discwriter (--folder DIR | --iso FILE) --out DISC.bin [--cue DISC.cue]\n"
        "                     [--volume ID] [--xa PATH]... [--audio TRACK.wav]... [--mode1]\n"
        "                     [--xa-audio PATH=WAV:FILE:CHANNEL]... [--xa-data PATH=FILE] "
        "[--xa-stride PATH=N]\n"
        "  --xa PATH     the folder's file PATH holds 2,336-byte XA sectors, written as Form 2\n"
        "  --xa-audio    encodes WAV (16-bit, mono or stereo, 37,800 or 18,900 Hz) as 4-bit XA "
        "audio\n"
        "                of file and channel numbers FILE, CHANNEL into the disc's file PATH; "
        "several\n"
        "                streams of one PATH are interleaved, one slot each per block of sectors\n"
        "  --xa-data     2,048-byte blocks that fill PATH's other slots as data sectors\n"
        "  --xa-stride   sectors per interleave block of PATH (default: 8 for stereo at 37,800 "
        "Hz,\n"
        "                twice that for mono or 18,900 Hz, four times for both)\n"
        "  --audio WAV   appends a CD-DA track (44,100 Hz 16-bit stereo) after a 2-second pregap\n"
        "  --mode1       Mode 1 data sectors instead of Mode 2 Form 1\n");
}

}  // namespace

// Exit status is 0 on success or after help, 1 when write_disc fails and 2 for a bad command line.
// Repeated --xa and --audio options add up in order; for the other plain options the last one
// wins.
int main(int argc, char** argv) {
    Brantovex::Tools::DiscOptions o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Tested after the options that stand alone and before those that take a value, so each
        // ++i below stays inside argv.
        bool has_value = i + 1 < argc;
        if (a == "--mode1") {
            o.mode1 = true;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!has_value) {
            usage();
            return 2;
        } else if (a == "--folder") {
            o.folder = argv[++i];
        } else if (a == "--iso") {
            o.iso = argv[++i];
        } else if (a == "--out") {
            o.out_bin = argv[++i];
        } else if (a == "--cue") {
            o.out_cue = argv[++i];
        } else if (a == "--volume") {
            o.volume_id = argv[++i];
        } else if (a == "--xa") {
            o.xa_files.push_back(argv[++i]);
        } else if (a == "--xa-audio" || a == "--xa-data" || a == "--xa-stride") {
            if (!parse_xa_option(o, a, argv[++i])) {
                usage();
                return 2;
            }
        } else if (a == "--audio") {
            o.audio_wavs.push_back(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    std::string error;
    if (!Brantovex::Tools::write_disc(o, nullptr, &error)) {
        std::fprintf(stderr, "bx-discwriter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
