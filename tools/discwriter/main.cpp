// bx-discwriter: makes a raw disc image (.bin and .cue) from a folder or an
// ISO 9660 image.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/discwriter/disc_writer.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: bx-discwriter (--folder DIR | --iso FILE) --out DISC.bin [--cue DISC.cue]\n"
                 "                     [--volume ID] [--xa PATH]... [--audio TRACK.wav]... [--mode1]\n"
                 "  --xa PATH     the folder's file PATH holds 2,336-byte XA sectors, written as Form 2\n"
                 "  --audio WAV   appends a CD-DA track (44,100 Hz 16-bit stereo) after a 2-second pregap\n"
                 "  --mode1       Mode 1 data sectors instead of Mode 2 Form 1\n");
}

}  // namespace

int main(int argc, char** argv) {
    Brantovex::Tools::DiscOptions o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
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
