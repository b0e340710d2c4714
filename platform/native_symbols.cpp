/*
 * Turns a code address into a module and function name. The address is first looked up in a fresh
 * copy of the process map; inside the program's own file the name comes from a sorted table built
 * from its ELF symbols on the first call, elsewhere from dladdr. One mutex covers both that table
 * and the shared map storage, which each lookup rewrites.
 */
#include "platform/native_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/proc_maps.h"

namespace {

struct OwnSymbol {
    uint64_t start;  // address as linked
    uint64_t size;
    // An offset stays valid when the pool string grows and moves its text; a pointer would not.
    uint32_t name;  // offset into the name pool
};

struct OwnTable {
    bool loaded = false;
    bool relocatable = false;  // position-independent: add the load base
    std::string exe_path;
    std::vector<OwnSymbol> symbols;
    std::string names;
};

// Never destroyed: a watchdog thread may still look a name up while the
// process runs its exit handlers.
OwnTable& own_table() {
    static OwnTable* t = new OwnTable;
    return *t;
}
std::mutex& table_lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void load_own_table() {
    OwnTable& t = own_table();
    // Set before anything can fail, so a failed load leaves an empty table and is not tried again.
    t.loaded = true;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = 0;
    t.exe_path = path;
    if (elf_version(EV_CURRENT) == EV_NONE) return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Ehdr eh;
    if (elf && gelf_getehdr(elf, &eh)) {
        t.relocatable = eh.e_type == ET_DYN;
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr sh;
            if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0) continue;
            Elf_Data* data = elf_getdata(scn, nullptr);
            if (!data) continue;
            const size_t count = sh.sh_size / sh.sh_entsize;
            for (size_t i = 0; i < count; ++i) {
                GElf_Sym sym;
                if (!gelf_getsym(data, int(i), &sym)) continue;
                // Undefined functions, such as imports, have value 0 and no code here to name.
                if (GELF_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
                // For a symbol table, sh_link is the index of the section holding its strings.
                const char* name = elf_strptr(elf, sh.sh_link, sym.st_name);
                if (!name || !*name) continue;
                t.symbols.push_back({sym.st_value, sym.st_size, uint32_t(t.names.size())});
                t.names.append(name);
                t.names.push_back('\0');
            }
        }
    }
    if (elf) elf_end(elf);
    close(fd);
    // The lookup's upper_bound relies on this order.
    std::sort(t.symbols.begin(), t.symbols.end(),
              [](const OwnSymbol& a, const OwnSymbol& b) { return a.start < b.start; });
}

void copy_name(const char* mangled, PsxNativeSymbol* out) {
    int status = -1;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Names that are not mangled C++, such as C functions, fail to demangle and are copied as they
    // are.
    const char* text = status == 0 && plain ? plain : mangled;
    std::strncpy(out->name, text, sizeof out->name - 1);
    out->name[sizeof out->name - 1] = 0;
    std::free(plain);
    out->has_name = 1;
}

const char* file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

extern "C" int psx_native_symbol(uintptr_t addr, PsxNativeSymbol* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    std::lock_guard<std::mutex> hold(table_lock());
    OwnTable& own = own_table();
    if (!own.loaded) load_own_table();
    psx_maps_refresh();
    const PsxMapping* m = psx_maps_find(addr);
    // Anonymous memory has an empty path and kernel areas such as [stack] start with a bracket;
    // neither counts as a module.
    if (m && m->path && m->path[0] && m->path[0] != '[') {
        out->has_module = 1;
        out->module_base = psx_maps_module_base(m);
        std::strncpy(out->module, file_name(m->path), sizeof out->module - 1);
    }
    if (m && out->has_module && own.exe_path == m->path) {
        // Symbols hold link-time addresses: with base 0x555500000000, address 0x555500001234
        // becomes 0x1234.
        const uint64_t linked = own.relocatable ? addr - out->module_base : addr;
        // Finds the first symbol starting after the address, then steps back one. With a function
        // at 0x1000 of size 0x40, 0x1010 gives displacement 0x10, while 0x1050 lies past its end
        // and gets no name. A symbol of size 0 matches only its exact start.
        auto it = std::upper_bound(own.symbols.begin(), own.symbols.end(), linked,
                                   [](uint64_t a, const OwnSymbol& s) { return a < s.start; });
        if (it != own.symbols.begin()) {
            --it;
            if (linked < it->start + (it->size ? it->size : 1)) {
                copy_name(own.names.c_str() + it->name, out);
                out->displacement = linked - it->start;
            }
        }
    } else {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(addr), &info) && info.dli_sname && info.dli_saddr) {
            copy_name(info.dli_sname, out);
            out->displacement = addr - uintptr_t(info.dli_saddr);
        }
    }
    return out->has_name || out->has_module;
}
