/*
 * Turns the [[option]] tables of a TOML file into GameOption records, kept in file order. An empty
 * path, a file that can't be found or a root without "option" gives an empty list, so having no
 * options is a normal result. A bad entry throws instead, and the records read before it are lost
 * with the exception.
 */
#include "config/game_options.h"

#include <fmt/core.h>

#include <system_error>

#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_text.h"

namespace BrantovexV4 {

std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
    std::vector<GameOption> out;
    if (path.empty()) return out;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A failed status query counts like a missing file, so parsing starts only once the path's
    // status is known.
    if (ec || status.type() == std::filesystem::file_type::not_found) return out;
    const toml::value root = parse_toml_file(path);
    if (!root.contains("option")) return out;
    for (const auto& e : toml::find<toml::array>(root, "option")) {
        GameOption o;
        o.name = toml::find<std::string>(e, "name");
        o.addr = parse_hex(toml::find<std::string>(e, "addr"),
                           fmt::format("game_options [[option]] '{}' addr", o.name));
        o.size = int32_t(uint32_t(uint64_t(toml::find<int64_t>(e, "size"))));
        if (o.size != 1 && o.size != 2)
            throw config_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}",
                                           o.name, o.size));
        if (e.contains("init_store_pc"))
            o.init_store_pc = parse_hex(toml::find<std::string>(e, "init_store_pc"),
                                        fmt::format("game_options '{}' init_store_pc", o.name));
        // "min" is read only beside "max" and is 0 when absent, so a lone max of -1 throws because
        // -1 < 0.
        if (e.contains("max")) {
            const int64_t max = toml::find<int64_t>(e, "max");
            const int64_t min = e.contains("min") ? toml::find<int64_t>(e, "min") : 0;
            if (max < min)
                throw config_error(
                    fmt::format("game_options '{}' max ({}) < min ({})", o.name, max, min));
            o.min = min;
            o.max = max;
            o.has_limits = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace BrantovexV4
