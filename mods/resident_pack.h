/* Resident disc-file packs: the sectors of chosen files of the effective disc
 * (with the committed mod plan's patches) and blobs derived from them, held
 * in memory and cached in one file per request, so a caller serves file
 * contents or sector ranges without reading the disc again. Nothing in the
 * program's start-up prepares a pack; the services are here for callers that
 * ask. Refusals return 0 or null and print nothing. */
#ifndef BRANTOVEX_MODS_RESIDENT_PACK_H
#define BRANTOVEX_MODS_RESIDENT_PACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

/* Called once per file after it is stored: `bytes` (valid during the call
 * only) are the file's whole sectors. Nonzero on success. */
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes,
                                   uint32_t count, uint32_t stock, void* user);

typedef struct PSXResidentFileSpec {
    const char* path;         /* as the disc file look-up takes it */
    uint32_t expected_length; /* 0: any */
    /* Lower-case SHA-256 of the file's whole sectors, or null. */
    const char* sha256;
} PSXResidentFileSpec;

typedef struct PSXResidentSpec {
    uint32_t size; /* sizeof(PSXResidentSpec) as the caller built it */
    const char* title;
    const char* format;
    const PSXResidentFileSpec* files;
    uint32_t count;
    uint32_t mode;       /* 0: a changed file is kept with stock 0; 1: it fails */
    uint32_t size_limit; /* largest file accepted; 0: 737,280,000 */
    PSXResidentDeriveFn derive;
    void* user;
    uint32_t keep; /* older packs of the format kept; 0: 3 */
} PSXResidentSpec;

typedef struct PSXResidentRange {
    uint32_t start;
    uint32_t end; /* exclusive */
} PSXResidentRange;

/* The pack for the request, from the cache when it still matches, else
 * built and published; null on failure. It stays owned here until the next
 * preparation of the same title and format. */
PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* request);
/* Every preparation's outcome as JSON; 1 when the text and its NUL fit. */
int psx_resident_status_json(char* buffer, size_t size);

/* From a derive callback: a blob derived from `file`; `tag` is 16 bytes or
 * null. 1 when recorded. */
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag,
                      const void* bytes, uint32_t count);

/* Accessors: 0 or null for a null pack or an index out of range, leaving the
 * outputs untouched; every output may be null. Pointers stay valid while the
 * pack lives. */
uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* length,
                                 uint32_t* stored);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
/* `count` bytes from the start of `sector`, served only from inside the
 * stored bytes of the one file that holds that sector. */
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t sector, uint32_t count,
                                     uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file,
                                    uint32_t* kind, uint8_t* tag, uint32_t* size);

/* 1 when the SHA-256 of the guest bytes of every range, in order, written in
 * lower-case hexadecimal, equals `digest_text`. */
int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count,
                                    const char* digest_text);

#ifdef __cplusplus
}
#endif

#endif
