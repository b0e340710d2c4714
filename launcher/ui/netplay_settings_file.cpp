// "saves/netplay/network settings": the lobby server, the preferred address
// and the port, three "key=value" lines, read once per launcher run and
// rewritten whole (through a temporary file) when the host dialog changes
// them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/ui/netplay_pages.h"

namespace {

constexpr const char* kDir = "saves/netplay";
constexpr const char* kFile = "saves/netplay/network settings";
// The temporary file sits in the same folder as the real one, so the rename in
// np_save_network_settings replaces the old file in one step, without a half-written state in
// between.
constexpr const char* kTemp = "saves/netplay/network settings.tmp";

// An existing path counts as success. mkdir creates one level only, so "saves" has to be made
// before kDir.
bool make_dir(const char* path) { return mkdir(path, 0755) == 0 || errno == EEXIST; }

template <size_t N>
void put(char (&dst)[N], const char* src, size_t most = N - 1) {
    std::snprintf(dst, N, "%.*s", static_cast<int>(most), src);
}

}  // namespace

int np_save_network_settings(LauncherModel* m) {
    if (!np_offered(m)) return -1;
    if (!make_dir("saves") || !make_dir(kDir)) return -1;
    const LauncherNetplayState& s = m->np;
    std::FILE* f = std::fopen(kTemp, "wb");
    if (!f) return -1;
    // Without a preferred address the advertised one is written, so the next run has something to
    // match against.
    const char* ip = s.preferred_ip[0] ? s.preferred_ip : s.advertised_ip;
    const bool wrote = std::fprintf(f, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n",
                                    s.lobby_url, ip, s.port) > 0;
    const bool flushed = std::fflush(f) == 0;
    // fclose stands first in the condition so the handle is closed on each path. A failed write,
    // flush, close or rename drops the temporary file and leaves the old settings in place.
    if (std::fclose(f) != 0 || !wrote || !flushed || std::rename(kTemp, kFile) != 0) {
        std::remove(kTemp);
        return -1;
    }
    return 0;
}

void np_load_network_settings(LauncherModel* m) {
    if (!np_offered(m) || m->np.settings_file_read) return;
    LauncherNetplayState& s = m->np;
    // Set before the file is opened, so a missing file is not looked for again on later calls.
    s.settings_file_read = 1;
    bool lobby_read = false;
    if (std::FILE* f = std::fopen(kFile, "rb")) {
        char line[320];
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\n")] = '\0';
            line[std::strcspn(line, "\r")] = '\0';
            char* eq = std::strchr(line, '=');
            // A line without "=" or with nothing after it is skipped, which keeps the value
            // already in the model.
            if (!eq || !eq[1]) continue;
            *eq = '\0';
            const char* value = eq + 1;
            if (!std::strcmp(line, "lobby_url")) {
                put(s.lobby_url, value);
                lobby_read = true;
            } else if (!std::strcmp(line, "preferred_ip")) {
                // Both address fields get the saved value. The np_refresh_host_ip call at the end
                // then keeps it if this computer still has that address, else takes the first one
                // found.
                put(s.advertised_ip, value);
                put(s.preferred_ip, value);
            } else if (!std::strcmp(line, "preferred_port")) {
                put(s.port, value, 15);
            }
        }
        std::fclose(f);
    }
    TarvoLauncherCNetplayCallbacks* t = m->host.netplay;
    // The server address is handed over only when the file named one; otherwise the callback table
    // keeps its own.
    if (lobby_read && t->set_lobby_url) t->set_lobby_url(t->user, s.lobby_url);
    np_refresh_host_ip(m);
}
