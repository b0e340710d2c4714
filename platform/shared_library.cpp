// Shared libraries over the dynamic loader, with the exported names read
// from the file's own ELF dynamic symbol table.
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wraps the dynamic loader, lists the names a library exports and checks where a library file lies
// and who may write it. The listing reads the file as plain bytes and parses its ELF tables, so no
// code of the library runs. The calls do not depend on each other: opening makes none of the file
// checks, so a caller who wants them runs them first. Reasons for a failure go into the caller's
// buffer, cut to its size, or nowhere if there is none.
void put(char* out, size_t size, const std::string& text) {
    if (out == nullptr || size == 0) return;
    std::snprintf(out, size, "%s", text.c_str());
}

// Libraries are small; anything larger is not one of ours.
constexpr off_t kMaxLibraryBytes = off_t(256) << 20;

bool read_file(const char* path, std::vector<unsigned char>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              st.st_size <= kMaxLibraryBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A file that shrinks after fstat ends the loop early, and the size comparison below
            // then turns the short read into a failure.
            if (n <= 0) break;
            got += size_t(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    return ok;
}

// Subtracting instead of adding offset and size avoids wraparound with huge values from the file.
// For a 100-byte file, offset 90 and size 20 fail because 20 is more than the 10 bytes left.
bool in_file(const std::vector<unsigned char>& f, uint64_t offset, uint64_t size) {
    return offset <= f.size() && size <= f.size() - offset;
}

}  // namespace

extern "C" {

void* psx_library_open(const char* path, char* err, size_t err_size) {
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's names out of later lookups by other libraries.
    void* lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = ::dlerror();
        put(err, err_size, why ? why : "dlopen failed");
    }
    return lib;
}

void* psx_library_symbol(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

void psx_library_close(void* library) {
    if (library) ::dlclose(library);
}

// Returns the number of matching names, or -1. A null prefix matches every name and a null fn only
// counts. With more than one symbol section, a bad later one gives -1 after fn has already seen
// names from the earlier.
int psx_library_exports(const char* path, const char* prefix,
                        void (*fn)(const char* name, void* ctx), void* ctx) {
    std::vector<unsigned char> f;
    if (path == nullptr || !read_file(path, f) || f.size() < sizeof(Elf64_Ehdr)) return -1;
    Elf64_Ehdr eh;
    std::memcpy(&eh, f.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN ||
        eh.e_shentsize != sizeof(Elf64_Shdr) ||
        !in_file(f, eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return -1;
    // Copies the header out because its offset in the file need not suit the struct's alignment.
    // The index must be below e_shnum, the range checked above.
    auto section = [&](uint32_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, f.data() + eh.e_shoff + uint64_t(i) * sizeof sh, sizeof sh);
        return sh;
    };
    const size_t prefix_len = prefix ? std::strlen(prefix) : 0;
    int count = 0;
    for (uint32_t i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM) continue;
        if (sym.sh_entsize != sizeof(Elf64_Sym) || !in_file(f, sym.sh_offset, sym.sh_size) ||
            sym.sh_link >= eh.e_shnum)
            return -1;
        const Elf64_Shdr str = section(sym.sh_link);
        // The table must end in a zero byte, so that a name starting anywhere inside it also ends
        // inside it.
        if (str.sh_type != SHT_STRTAB || !in_file(f, str.sh_offset, str.sh_size) ||
            str.sh_size == 0 || f[str.sh_offset + str.sh_size - 1] != 0)
            return -1;
        const char* names = reinterpret_cast<const char*>(f.data() + str.sh_offset);
        for (uint64_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); k++) {
            Elf64_Sym s;
            std::memcpy(&s, f.data() + sym.sh_offset + k * sizeof s, sizeof s);
            const unsigned bind = ELF64_ST_BIND(s.st_info), type = ELF64_ST_TYPE(s.st_info);
            // Undefined entries are names the library imports, not ones it offers.
            if (s.st_shndx == SHN_UNDEF || s.st_name >= str.sh_size) continue;
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            if (type != STT_FUNC && type != STT_OBJECT) continue;
            const char* name = names + s.st_name;
            if (prefix_len != 0 && std::strncmp(name, prefix, prefix_len) != 0) continue;
            // The name points into the local file buffer, so fn must copy it to keep it past the
            // call.
            if (fn) fn(name, ctx);
            count++;
        }
    }
    return count;
}

int psx_library_file_trusted(const char* path, const char* root, char* why, size_t why_size) {
    if (path == nullptr || root == nullptr) {
        put(why, why_size, "no path");
        return 0;
    }
    // Both paths are resolved first, so symbolic links and ".." are gone before they are compared
    // as text.
    char real_root[PATH_MAX], real_path[PATH_MAX];
    if (::realpath(root, real_root) == nullptr) {
        put(why, why_size, std::string("cache root ") + root + " cannot be resolved");
        return 0;
    }
    if (::realpath(path, real_path) == nullptr) {
        put(why, why_size, std::string(path) + " cannot be resolved");
        return 0;
    }
    const size_t n = std::strlen(real_root);
    // The character after the prefix must be a slash: with root /a/cache, the path /a/cache2/x.so
    // matches all 8 characters but has a 2 next and is refused. A root of "/" ends in the slash
    // itself, hence the other test.
    const bool inside = std::strncmp(real_path, real_root, n) == 0 &&
                        (real_root[n - 1] == '/' || real_path[n] == '/');
    if (!inside) {
        put(why, why_size, std::string(path) + " leads out of the cache root " + real_root);
        return 0;
    }
    struct stat st {};
    if (::stat(real_path, &st) != 0 || !S_ISREG(st.st_mode)) {
        put(why, why_size, std::string(path) + " is not a regular file");
        return 0;
    }
    if (st.st_uid != ::geteuid()) {
        put(why, why_size, std::string(path) + " is owned by another user");
        return 0;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        put(why, why_size, std::string(path) + " is writable by group or others");
        return 0;
    }
    return 1;
}
}
