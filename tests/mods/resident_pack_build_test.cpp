// Building resident packs from the effective disc: the stock flag against
// the request's digests and mode, the size limits, shared blobs, the derive
// callback's rules, and publishing over an existing pack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "effective_disc_fixture.h"
#include "fakes/rename_fake.h"
#include "mods/mod_patch_bytes.h"
#include "mods/resident_pack.h"
#include "mods/resident_pack_file.h"

namespace BrantovexV4::resident {
namespace {

using effective_disc::Bytes;
using effective_disc::files;
using effective_disc::sectors_of;
namespace fs = std::filesystem;

using Derive = std::function<int(PSXResidentSink*, uint32_t, const uint8_t*, uint32_t)>;

// The tests hand build() a request, inspect the pack it returns in memory, and pass it to
// publish() to check the file on disk. Failures arrive in two ways: a null pack with a message in
// the error string, or a thrown std::runtime_error. This adapter lets a test use a capturing
// lambda as the derive callback: the request's user pointer carries the address of a Derive, which
// therefore has to outlive the build.
int run_derive(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t count, uint32_t,
               void* user) {
    return (*static_cast<Derive*>(user))(sink, file, bytes, count);
}

class ResidentBuild : public effective_disc::EffectiveDiscTest {
protected:
    // The request only points into the caller's vector. The vector must outlive the build, and
    // after it is changed the request has to be made again, as both the pointer and the count may
    // be stale.
    PSXResidentSpec make_request(std::vector<PSXResidentFileSpec>& files, uint32_t mode = 0) {
        PSXResidentSpec s{};
        s.size = sizeof s;
        s.title = "T";
        s.format = "fmt";
        s.files = files.data();
        s.count = uint32_t(files.size());
        s.mode = mode;
        return s;
    }
    static std::string digest_of(const std::string& path) {
        // The digest covers whole sectors, padding included: 4096 bytes for A.TXT, although the
        // file is 3000 bytes long.
        const Bytes b = sectors_of(path);
        return fingerprint_text(b.data(), b.size());
    }
};

TEST_F(ResidentBuild, TheStockFlagFollowsTheDigestAndTheMode) {
    const std::string right = digest_of("A.TXT");
    std::string upper = right;
    // Digests are compared as lower-case text, so the same digest in capitals counts as a
    // difference.
    for (char& c : upper) c = char(toupper(c));
    const std::string differs = "a.txt: differs from the original disc";  // the path as asked
    const struct {
        // An expected length of 0 is not checked; any other must equal the real 3000, so 2999
        // differs even with the right digest.
        uint32_t expected_length;
        const char* sha256;
        // Mode 1 turns a difference into a failed build, while mode 0 builds and clears the stock
        // flag. With no digest there is nothing to differ from, so mode 1 also builds, but the
        // file is not called stock.
        uint32_t mode;
        uint32_t stock;
        std::string error;
    } cases[] = {
        {0, right.c_str(), 0, 1, ""},         {0, right.c_str(), 1, 1, ""},
        {3000, right.c_str(), 1, 1, ""},      {0, upper.c_str(), 0, 0, ""},
        {0, upper.c_str(), 1, 0, differs},    {2999, right.c_str(), 0, 0, ""},
        {2999, right.c_str(), 1, 0, differs}, {0, nullptr, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expected_length) + " " + (c.sha256 ? c.sha256 : "none") +
                     " mode " + std::to_string(c.mode));
        std::vector<PSXResidentFileSpec> request = {{"a.txt", c.expected_length, c.sha256}};
        std::string error;
        auto pack = build(make_request(request, c.mode), error);
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) {
            // A refused request gives no pack at all, so the remaining checks are skipped.
            EXPECT_EQ(pack, nullptr);
            continue;
        }
        ASSERT_NE(pack, nullptr);
        ASSERT_EQ(pack->files.size(), 1u);
        const FileRec& f = pack->files[0];
        EXPECT_EQ(f.stock, c.stock);
        // The request asks for "a.txt" and the disc lists "A.TXT": the name is matched without
        // regard to case.
        EXPECT_EQ(f.lba, disc().listed.at("A.TXT").lba);
        EXPECT_EQ(f.length, 3000u);
        // 3000 bytes take two sectors of 2048.
        EXPECT_EQ(f.stored, 4096u);
        EXPECT_EQ(Bytes(pack->data.begin(), pack->data.end()), sectors_of("A.TXT"));
        // With a single file the pack counts as modified exactly when that file is not stock.
        EXPECT_EQ(pack->modified, 1 - c.stock);
    }

    // The bytes are the effective disc's: a committed write changes them.
    commit_user_write("A.TXT", 10, 0x5A);
    // The digest was taken before the write, so it now describes the older bytes and the flag has
    // to drop.
    std::vector<PSXResidentFileSpec> request = {{"A.TXT", 0, right.c_str()}};
    std::string error;
    auto pack = build(make_request(request), error);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->files[0].stock, 0u);
    EXPECT_EQ(pack->data[10], 0x5A);
}

TEST_F(ResidentBuild, SizeLimitsAndSharedBlobs) {
    std::vector<PSXResidentFileSpec> request = {
        {"EXACT.BIN", 0, nullptr}, {"COPY1.BIN", 0, nullptr}, {"COPY2.BIN", 0, nullptr}};
    PSXResidentSpec s = make_request(request);
    // This limit applies to each file, not to their sum: three files pass under 4096.
    s.size_limit = 4096;
    std::string error;
    auto pack = build(s, error);
    ASSERT_NE(pack, nullptr) << error;
    ASSERT_EQ(pack->files.size(), 3u);
    // The two copies have equal bytes and share one blob, so three files need only 8192 bytes of
    // data.
    EXPECT_EQ(pack->blobs.size(), 2u);
    EXPECT_EQ(pack->files[1].blob, pack->files[2].blob);
    EXPECT_EQ(pack->data.size(), 8192u);

    request.push_back({"OVER.BIN", 0, nullptr});
    // Made again because push_back may have moved the vector, and the count has changed.
    s = make_request(request);
    s.size_limit = 4096;
    // One file over the limit fails the whole build, though the other three are acceptable.
    EXPECT_EQ(build(s, error), nullptr);
    EXPECT_EQ(error, "OVER.BIN: unsupported size 4097");
    request = {{"NOPE.BIN", 0, nullptr}};
    EXPECT_EQ(build(make_request(request), error), nullptr);
    EXPECT_EQ(error, "NOPE.BIN: not found on the disc");
}

TEST_F(ResidentBuild, ThePackSizeLimitBoundsTheWholeFile) {
    std::vector<PSXResidentFileSpec> request = {{"A.TXT", 0, nullptr}, {"EXACT.BIN", 0, nullptr}};
    // A 96-byte header, 20 bytes for each file record, 48 for each blob record and the data: 96 +
    // 40 + 96 + 8192 = 8424.
    const uint64_t file_size = 96 + 2 * 20 + 2 * 48 + 8192;
    std::string error;
    auto pack = build(make_request(request), error, file_size);
    ASSERT_NE(pack, nullptr);
    const fs::path path = disc().dir / "bound.pack";
    publish(path, *pack, Digest{});
    // Checks the sum against a real file, so the limit used in build() and the layout written by
    // publish() cannot drift apart.
    EXPECT_EQ(fs::file_size(path), file_size);
    fs::remove(path);
    // One byte less: the data area alone would still fit.
    try {
        build(make_request(request), error, file_size - 1);
        // Reached only if build() did not throw.
        ADD_FAILURE() << "built past the bound";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pack size limit");
    }
}

TEST_F(ResidentBuild, TheDeriveCallbackEmitsForItsOwnFileOnly) {
    std::vector<PSXResidentFileSpec> request = {{"A.TXT", 0, nullptr}, {"COPY1.BIN", 0, nullptr}};
    const uint8_t tag[16] = {0xA, 0xB};
    // Runs once for each file. The first three emits are refused with 0, and since the callback
    // goes on and returns the last emit's result, those refusals alone do not fail the build.
    Derive derive = [&](PSXResidentSink* sink, uint32_t file, const uint8_t* bytes,
                        uint32_t count) {
        // The request holds files 0 and 1, so index 2 is the first that does not exist.
        EXPECT_EQ(psx_resident_emit(sink, 2, 1, nullptr, bytes, 1), 0);  // no file 2
        EXPECT_EQ(psx_resident_emit(sink, file, 1, nullptr, nullptr, 1), 0);
        EXPECT_EQ(psx_resident_emit(nullptr, file, 1, nullptr, bytes, 1), 0);
        EXPECT_EQ(psx_resident_emit(sink, file, 2, tag, nullptr, 0), 1);  // an empty blob
        return psx_resident_emit(sink, file, 3, nullptr, bytes, count);   // the file's own bytes
    };
    PSXResidentSpec s = make_request(request);
    s.derive = run_derive;
    s.user = &derive;
    std::string error;
    auto pack = build(s, error);
    ASSERT_NE(pack, nullptr) << error;
    // Two accepted emits for each of two files, kept in the order they were made.
    ASSERT_EQ(pack->derived.size(), 4u);
    EXPECT_EQ(pack->blobs.size(), 3u);  // two files and one empty blob
    const DerivedRec& empty = pack->derived[0];
    EXPECT_EQ(empty.file, 0u);
    EXPECT_EQ(empty.kind, 2u);
    EXPECT_EQ(empty.tag[1], 0xB);
    EXPECT_EQ(pack->blobs[empty.blob].size, 0u);
    EXPECT_EQ(pack->derived[3].file, 1u);
    // Emitting the file's own bytes adds a record but no data: it points to the blob the file
    // already has.
    EXPECT_EQ(pack->derived[3].blob, pack->files[1].blob);
    // A null tag is stored as sixteen zero bytes.
    EXPECT_EQ(pack->derived[3].tag, (std::array<uint8_t, 16>{}));

    const struct {
        const char* what;
        Derive derive;
        uint64_t pack_limit;
        std::string error;
    } failures[] = {
        {"for the file before",
         [](PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t) {
             // File 0 emits for itself and passes; file 1 then names file 0, which is why the
             // error carries the second file's name.
             return psx_resident_emit(sink, file ? file - 1 : 0, 0, nullptr, bytes, 4);
         },
         kMaxPackBytes, "COPY1.BIN: derived blob names another file"},
        {"no result", [](PSXResidentSink*, uint32_t, const uint8_t*, uint32_t) { return 0; },
         kMaxPackBytes, "A.TXT: derive failed"},
        {"a refused emit",
         [](PSXResidentSink* sink, uint32_t file, const uint8_t*, uint32_t) {
             // The limit in this row leaves 599 bytes after the header, the file's record and
             // blob, and the records for one derived blob, so 600 bytes miss by one. The callback
             // returns 0 as well, yet the error must name the size limit and not a failed derive.
             static const Bytes big(600, 1);
             return psx_resident_emit(sink, file, 0, nullptr, big.data(), uint32_t(big.size()));
         },
         96 + 20 + 48 + 4096 + 28 + 48 + 599, "pack size limit"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        // A copy that is not const, because the user pointer is a plain void pointer. It lives
        // until the end of the row, past the build.
        Derive d = f.derive;
        s.user = &d;
        // Otherwise the message of the previous row could satisfy this one.
        error.clear();
        EXPECT_EQ(build(s, error, f.pack_limit), nullptr);
        EXPECT_EQ(error, f.error);
    }
}

Bytes slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ResidentBuild, PublishingReplacesAPackWholeOrNotAtAll) {
    std::vector<PSXResidentFileSpec> request = {{"A.TXT", 0, nullptr}};
    std::string error;
    auto pack = build(make_request(request), error);
    ASSERT_NE(pack, nullptr);
    const fs::path path = disc().dir / "cache" / "deep" / "x.pack";
    // The temporary file sits beside the target, so the final rename stays within one file system.
    // Its name has to match the one publish() forms, or the checks on it prove nothing.
    const fs::path temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
    fs::create_directories(path.parent_path());
    // Longer than the new pack, so writing over the front of the old file without cutting it would
    // show in the size check.
    std::ofstream(path, std::ios::binary) << std::string(50000, 'j');

    publish(path, *pack, Digest{});
    const Bytes first = slurp(path);
    // One file and one blob: 96 + 20 + 48 + 4096 = 4260 bytes.
    EXPECT_EQ(first.size(), 96u + 20 + 48 + 4096);
    EXPECT_NE(load(path, Digest{}, 1), nullptr);
    EXPECT_FALSE(fs::exists(temporary));

    // A failed write or rename leaves the published pack as it was.
    std::vector<PSXResidentFileSpec> other = {{"EXACT.BIN", 0, nullptr}};
    // Built from a different file, so any part of it reaching the published path would change the
    // bytes compared at the end.
    auto second = build(make_request(other), error);
    ASSERT_NE(second, nullptr);
    // A directory with the temporary file's name makes opening that file fail before anything is
    // written.
    fs::create_directories(temporary);  // the temporary file cannot be opened
    try {
        publish(path, *second, Digest{});
        ADD_FAILURE() << "published";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + temporary.string());
    }
    // The empty directory has to go, or the next publish would stop at the open and never reach
    // the rename.
    fs::remove(temporary);
    // The flag is global, so it is cleared again below before anything else needs a working
    // rename.
    g_fail_rename = true;
    try {
        publish(path, *second, Digest{});
        ADD_FAILURE() << "published";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot publish " + path.string());
    }
    g_fail_rename = false;
    // After a failed rename publish() has to remove its own temporary file.
    EXPECT_FALSE(fs::exists(temporary));
    // Compared byte for byte after both failures, since the size alone would miss a partial
    // change.
    EXPECT_EQ(slurp(path), first);
    fs::remove_all(disc().dir / "cache");
}

}  // namespace
}  // namespace BrantovexV4::resident
