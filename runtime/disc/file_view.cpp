/*
 * Maps a byte range of an open file read-only and unmaps it when the owning object is destroyed,
 * reassigned or released.
 */
#include "runtime/disc/file_view.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

FileView::FileView(int fd, uint64_t offset, size_t length) {
    const long page = sysconf(_SC_PAGESIZE);
    // Each early return leaves the member defaults in place, so the view tests false.
    if (fd < 0 || length == 0 || page <= 0) return;
    // mmap accepts only page-aligned file offsets. With 4096-byte pages, offset 5000 maps from
    // 4096 and `lead` is 904.
    const uint64_t start = offset - offset % uint64_t(page);
    const size_t lead = size_t(offset - start);
    void* p = mmap(nullptr, lead + length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, off_t(start));
    if (p == MAP_FAILED) return;
    base_ = p;
    mapped_ = lead + length;
    data_ = static_cast<const uint8_t*>(p) + lead;
    size_ = length;
}

FileView::~FileView() { release(); }

FileView::FileView(FileView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address is overwritten.
        release();
        base_ = std::exchange(other.base_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void FileView::release() {
    // Unmapping needs the page-aligned base and full mapped length, not `data_` and `size_`.
    if (base_ != nullptr) munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}
