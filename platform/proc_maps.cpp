/*
 * Parses /proc/self/maps into a fixed table of address ranges and answers lookups from it.
 * psx_maps_refresh refills the table and its path pool, and the find and base functions then read
 * that snapshot, so a refresh must come first and invalidates mappings handed out before.
 * Separately, psx_own_image_prepare works out the program's load base and .text bounds once, and
 * psx_own_image_text reports them afterwards. All of it lives in static storage without a lock.
 */
#include "platform/proc_maps.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kMaxMappings = 4096;
constexpr size_t kPathPool = 256 * 1024;

PsxMapping s_maps[kMaxMappings];
int s_count;
char s_paths[kPathPool];
// Bytes of s_paths in use; texts are packed one after another, each with its terminator.
size_t s_paths_used;

// Line reader over read(2) with a fixed buffer.
char s_chunk[8192];
// Longer lines are cut to 1023 characters; the address and permission fields come first and
// survive.
char s_line[1024];

// Leaves p on the first character that is not a hex digit, which take_line then checks as the
// separator.
uintptr_t parse_hex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + uintptr_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + uintptr_t(c - 'A' + 10);
        else
            return v;
    }
}

const char* keep_path(const char* s) {
    const size_t n = std::strlen(s);
    // Mappings of one file share the text of the previous entry.
    if (s_count > 0 && std::strcmp(s_maps[s_count - 1].path, s) == 0)
        return s_maps[s_count - 1].path;
    // With the pool full the mapping is still kept, but looks anonymous.
    if (s_paths_used + n + 1 > kPathPool) return "";
    char* out = s_paths + s_paths_used;
    std::memcpy(out, s, n + 1);
    s_paths_used += n + 1;
    return out;
}

// "lo-hi perms offset dev inode   path"
void take_line(const char* line) {
    if (s_count >= kMaxMappings) return;
    const char* p = line;
    PsxMapping m;
    m.lo = parse_hex(p);
    if (*p != '-') return;
    ++p;
    m.hi = parse_hex(p);
    if (*p != ' ') return;
    ++p;
    // "r-xp" gives PSX_MAP_READ | PSX_MAP_EXEC, which is 5.
    m.prot = 0;
    if (p[0] == 'r') m.prot |= PSX_MAP_READ;
    if (p[1] == 'w') m.prot |= PSX_MAP_WRITE;
    if (p[2] == 'x') m.prot |= PSX_MAP_EXEC;
    // Skip perms, offset, device and inode.
    for (int field = 0; field < 4; ++field) {
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    // Must run before s_count grows, because keep_path compares with the entry at s_count - 1.
    m.path = keep_path(p);
    s_maps[s_count++] = m;
}

struct OwnImage {
    uintptr_t base, text_lo, text_hi;
    int ready;
} s_own;

int find_main_object(struct dl_phdr_info* info, size_t, void* data) {
    // The first object reported is the program itself.
    auto* out = static_cast<dl_phdr_info*>(data);
    *out = *info;
    // A non-zero result stops dl_iterate_phdr after this first object.
    return 1;
}

}  // namespace

extern "C" int psx_maps_refresh(void) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    s_count = 0;
    s_paths_used = 0;
    // Kept across reads, since a line may begin in one chunk and end in the next.
    size_t line_len = 0;
    for (;;) {
        const ssize_t got = read(fd, s_chunk, sizeof s_chunk);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = s_chunk[i];
            if (c == '\n') {
                s_line[line_len] = 0;
                take_line(s_line);
                line_len = 0;
            } else if (line_len + 1 < sizeof s_line) {
                s_line[line_len++] = c;
            }
        }
    }
    if (line_len) {
        s_line[line_len] = 0;
        take_line(s_line);
    }
    close(fd);
    return s_count;
}

// Binary search over half-open ranges: an address equal to hi belongs to the next mapping, if any,
// and one in a gap gives null.
extern "C" const PsxMapping* psx_maps_find(uintptr_t addr) {
    int lo = 0, hi = s_count;
    while (lo < hi) {  // the kernel lists mappings in address order
        const int mid = (lo + hi) / 2;
        if (addr < s_maps[mid].lo)
            hi = mid;
        else if (addr >= s_maps[mid].hi)
            lo = mid + 1;
        else
            return &s_maps[mid];
    }
    return nullptr;
}

// The kernel lists a file's segments as separate mappings, so the whole table is searched for the
// lowest one with the same path. An anonymous mapping is its own base.
extern "C" uintptr_t psx_maps_module_base(const PsxMapping* m) {
    if (!m) return 0;
    uintptr_t base = m->lo;
    if (!m->path[0]) return base;
    for (int i = 0; i < s_count; ++i)
        if (s_maps[i].path == m->path || std::strcmp(s_maps[i].path, m->path) == 0)
            if (s_maps[i].lo < base) base = s_maps[i].lo;
    return base;
}

extern "C" int psx_maps_is_image_code(const PsxMapping* m) {
    // Requiring a leading slash leaves out kernel code such as [vdso] and anonymous executable
    // memory.
    return m && (m->prot & PSX_MAP_EXEC) && m->path[0] == '/';
}

extern "C" int psx_own_image_prepare(void) {
    if (s_own.ready) return 1;
    dl_phdr_info info;
    std::memset(&info, 0, sizeof info);
    dl_iterate_phdr(find_main_object, &info);
    if (!info.dlpi_phdr) return 0;
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info.dlpi_phnum; ++i)
        if (info.dlpi_phdr[i].p_type == PT_LOAD && info.dlpi_phdr[i].p_vaddr < lowest)
            lowest = info.dlpi_phdr[i].p_vaddr;
    if (lowest == UINTPTR_MAX) return 0;
    // The difference between run-time and linked addresses; 0 for a program linked at a fixed
    // address.
    const uintptr_t bias = info.dlpi_addr;
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    // Rounds down to a page boundary: with 4096-byte pages, 0x400040 becomes 0x400000.
    s_own.base = (bias + lowest) & ~uintptr_t(page - 1);

    // The section table is not loaded: read it from the program file.
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    Elf64_Ehdr eh;
    int ok = 0;
    // Reading goes on only for a 64-bit ELF file whose section headers have the expected size and
    // whose name section index is in range.
    if (pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh) &&
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
        eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 && eh.e_shnum < 4096 &&
        eh.e_shstrndx < eh.e_shnum) {
        Elf64_Shdr names;
        // This section holds the names of all the others, which store only an offset into it.
        if (pread(fd, &names, sizeof names,
                  off_t(eh.e_shoff + eh.e_shstrndx * sizeof(Elf64_Shdr))) ==
            ssize_t(sizeof names)) {
            for (unsigned i = 0; i < eh.e_shnum && !ok; ++i) {
                Elf64_Shdr sh;
                if (pread(fd, &sh, sizeof sh, off_t(eh.e_shoff + i * sizeof(Elf64_Shdr))) !=
                    ssize_t(sizeof sh))
                    break;
                char name[8] = {};
                if (sh.sh_name >= names.sh_size) continue;
                // Six bytes take in the terminator, so ".text" matches and ".text.hot" does not.
                if (pread(fd, name, 6, off_t(names.sh_offset + sh.sh_name)) < 6) continue;
                if (std::memcmp(name, ".text", 6) == 0) {
                    s_own.text_lo = bias + sh.sh_addr;
                    s_own.text_hi = bias + sh.sh_addr + sh.sh_size;
                    ok = 1;
                }
            }
        }
    }
    close(fd);
    // Until this is set psx_own_image_text returns 0, so a base stored before a failed read is not
    // reported.
    s_own.ready = ok;
    return ok;
}

extern "C" int psx_own_image_text(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi) {
    if (!s_own.ready) return 0;
    if (base) *base = s_own.base;
    if (text_lo) *text_lo = s_own.text_lo;
    if (text_hi) *text_hi = s_own.text_hi;
    return 1;
}
