// A read-only view of a file's bytes mapped from the page cache: reading
// them copies nothing and needs no fresh memory. Empty when the file cannot
// be mapped (then the caller reads it the usual way).
#pragma once

#include <stddef.h>
#include <stdint.h>

class FileView {
public:
    FileView() = default;
    // [offset, offset + length) of an open descriptor; the pages are mapped
    // at once. The range must lie inside the file.
    FileView(int fd, uint64_t offset, size_t length);
    ~FileView();
    FileView(FileView&& other) noexcept;
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();

    void* base_ = nullptr;
    size_t mapped_ = 0;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
