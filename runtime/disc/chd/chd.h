// Read-only reader of CHD version 5 images ("MComprHD") holding CD-ROM data.
//
// Opens a stand-alone image (no parent), decodes its map and metadata and
// decompresses one hunk at a time. Every value read from the file is checked
// before it is used: a damaged or hostile image yields an error code, never a
// read outside the file or the caller's buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum chd_error {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY = 1,
    CHDERR_INVALID_PARAMETER = 2,
    CHDERR_FILE_NOT_FOUND = 3,
    CHDERR_READ_ERROR = 4,
    CHDERR_NOT_A_CHD = 5,
    CHDERR_UNSUPPORTED_VERSION = 6,
    CHDERR_INVALID_HEADER = 7,
    CHDERR_HUNK_SIZE_OUT_OF_RANGE = 8,
    CHDERR_INVALID_MAP = 9,
    CHDERR_MAP_CRC_MISMATCH = 10,
    CHDERR_REQUIRES_PARENT = 11,
    CHDERR_UNSUPPORTED_CODEC = 12,
    CHDERR_FILE_TRUNCATED = 13,
    CHDERR_HUNK_OUT_OF_RANGE = 14,
    CHDERR_DECOMPRESSION_ERROR = 15,
    CHDERR_HUNK_CRC_MISMATCH = 16,
    CHDERR_INVALID_METADATA = 17,
    CHDERR_WRITE_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
} chd_error;

enum { CHD_OPEN_READ = 1, CHD_OPEN_READWRITE = 2 };

// Four-character codes, big-endian.
#define CHD_MAKE_TAG(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))
#define CHD_CODEC_NONE 0u
#define CHD_CODEC_CD_ZLIB CHD_MAKE_TAG('c', 'd', 'z', 'l')
#define CHD_CODEC_CD_LZMA CHD_MAKE_TAG('c', 'd', 'l', 'z')
#define CHD_CODEC_CD_FLAC CHD_MAKE_TAG('c', 'd', 'f', 'l')
#define CHD_CODEC_CD_ZSTD CHD_MAKE_TAG('c', 'd', 'z', 's')
#define CHD_CDROM_TRACK_METADATA_TAG CHD_MAKE_TAG('C', 'H', 'T', 'R')
#define CHD_CDROM_TRACK_METADATA2_TAG CHD_MAKE_TAG('C', 'H', 'T', '2')

// Bytes of one CD frame in an image: the 2,352-byte sector and 96 bytes of
// sub-channel data.
#define CHD_CD_FRAME_BYTES 2448u
#define CHD_CD_SECTOR_BYTES 2352u
#define CHD_CD_SUBCODE_BYTES 96u

// Largest hunk accepted: chdman writes at most 512 KiB, so anything far beyond
// is damage, and a cap keeps one hunk's buffers small.
#define CHD_MAX_HUNK_BYTES (4u * 1024u * 1024u)

// Largest hunk count accepted. A CD holds under half a million frames, so
// even one frame per hunk stays far below it; the cap bounds the memory the
// map of a damaged header can claim.
#define CHD_MAX_HUNKS (1u << 22)

typedef struct chd_header {
    uint32_t length;          // header length in bytes (124)
    uint32_t version;         // 5
    uint32_t compression[4];  // codec tags, 0 = unused
    uint64_t logicalbytes;    // uncompressed size of the data
    uint64_t mapoffset;
    uint64_t metaoffset;
    uint32_t hunkbytes;
    uint32_t unitbytes;
    uint32_t hunkcount;  // derived: ceil(logicalbytes / hunkbytes)
    uint8_t rawsha1[20];
    uint8_t sha1[20];
    uint8_t parentsha1[20];
} chd_header;

typedef struct chd_file chd_file;

// Opens `filename` read-only. `mode` must be CHD_OPEN_READ and `parent` null:
// an image that needs a parent is refused with CHDERR_REQUIRES_PARENT.
chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd);

// The header of an open image, or null for a null handle.
const chd_header* chd_get_header(chd_file* chd);

// Decompresses hunk `hunknum` into `buffer` (hunkbytes bytes) and checks its
// CRC. Allocates nothing.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);

// Copies item `searchindex` of the metadata entries tagged `searchtag` into
// `output` (at most `outputlen` bytes). `resultlen` receives the item's full
// length, `resulttag` and `resultflags` its tag and flags; each may be null.
// CHDERR_METADATA_NOT_FOUND when there is no such item.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag,
                           uint8_t* resultflags);

void chd_close(chd_file* chd);

// One English sentence describing `err`.
const char* chd_error_string(chd_error err);

#ifdef __cplusplus
}
#endif
