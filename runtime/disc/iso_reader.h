// One disc image as a flat run of CD sectors addressed by LBA, with its track
// list, sub-channel Q and the ISO 9660 files of its data track.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BrantovexV4 {
struct CueTrack;
}

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool is_audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // first sector of the track's region
};

// One open track file or raw image. Owns a file descriptor.
struct BinSegment {
    std::string path;
    int fd = -1;
    uint32_t sector_count = 0;
    bool raw = false;  // 2,352-byte sectors; else 2,048-byte user data

    BinSegment() = default;
    BinSegment(BinSegment&& o) noexcept;
    BinSegment& operator=(BinSegment&& o) noexcept;
    BinSegment(const BinSegment&) = delete;
    BinSegment& operator=(const BinSegment&) = delete;
    ~BinSegment();
};

struct BinSpan {
    uint32_t start_lba = 0;
    uint32_t sector_count = 0;
    int32_t file_index = -1;  // -1: synthesised gap, reads as zeros
    uint32_t file_sector = 0;
    // Offset of the user data inside a raw sector: 16 for Mode 1 tracks,
    // 24 for Mode 2 (and audio, which has none).
    uint32_t user_offset = 24;
};

struct ISOFileEntry {
    std::string name;  // identifier without its ";" version
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

struct ISORootDirectory {
    uint32_t lba = 0;
    uint32_t size = 0;
};

// State of an open CHD image; defined by the CHD source.
struct CHDState;
struct CHDStateDeleter {
    void operator()(CHDState* state) const noexcept;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }
    uint32_t GetSectorCount() const;
    size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    bool ReadSector(uint32_t lba, uint8_t* out);
    bool ReadRawSector(uint32_t lba, uint8_t* out);
    bool ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* q_valid) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;
    std::string GetBinPath() const { return image_path; }

    // ISO 9660 file system of the data track.
    bool ParseVolumeDescriptor();
    std::string GetVolumeID() const { return volume_id; }
    ISORootDirectory GetRootDirectory() const { return {root_lba, root_size}; }
    uint32_t Read733(const uint8_t* p) const;
    bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& dir);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes);
    uint64_t GetFileSize(const std::string& path);

    // Read-only views for the layout's users and tests.
    const std::vector<CDTrack>& Tracks() const { return tracks; }
    const std::vector<BinSpan>& Spans() const { return spans; }
    const std::vector<BinSegment>& Segments() const { return files; }

private:
    // The CHD source (iso_reader_chd.cpp) implements these four. OpenCHD
    // fills `tracks` (metadata order) and `chd` and returns true; on any
    // failure it returns false and Open closes the reader. Open then sets
    // `image_path` and `is_open` and reads the volume descriptor through
    // ReadSector, which hands CHD images to ReadCHDSector.
    bool OpenCHD(const std::string& path);
    uint32_t CHDSectorCount() const;
    bool ReadCHDSector(uint32_t lba, uint8_t* out);     // 2,048 user-data bytes
    bool ReadCHDRawSector(uint32_t lba, uint8_t* out);  // 2,352 bytes

    bool OpenTrackFiles(const std::string& path);
    void LayOut(const std::vector<BrantovexV4::CueTrack>& sheet);
    uint32_t DetectUserOffset(const BinSegment& f) const;

    bool is_open = false;
    std::string volume_id;
    std::string image_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> files;
    std::vector<BinSpan> spans;
    uint32_t total_sectors = 0;
    std::unique_ptr<CHDState, CHDStateDeleter> chd;
};

}  // namespace PS1
