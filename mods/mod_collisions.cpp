// The collision passes of a resolution: plugins, writes, then overlays. The
// first item to claim a byte or a plugin id wins; exact duplicates go
// silently, every conflict becomes one diagnostic and one error line.
#include <stdint.h>

#include <algorithm>
#include <string>

#include "mods/mod_resolution_parts.h"

namespace BrantovexV4 {

namespace {

// Positions are 65-bit wide so that a range ending at 2^64 cannot wrap.
using Position = unsigned __int128;

// A stretch of bytes that a write really changes, seen as half-open [start, end()). The pointers
// borrow from the write's vectors, so a span must not outlive the write or a change to it.
struct Span {
    Position start;
    const uint8_t* guard;  // guard byte at `start`
    const uint8_t* bytes;  // new byte at `start`
    size_t length;
    Position end() const { return start + length; }
};

// The one-byte range where the first difference was found.
std::string overlap_resource(ModPatchTarget target, Position at) {
    return std::string(mod_patch_target_name(target)) + ":0x" + hex_digits(at) + "-0x" +
           hex_digits(at + 1);
}

// Gives `f` the whole range of a plain write, or one span per field of a sparse one. Guard bytes
// between the fields are checked but not owned, so other items may change them. The guard must
// cover each span, which well_formed has established for the writes that write_pass compares.
template <typename F>
void for_each_owned_span(const ModResolution::Write& write, F f) {
    if (write.fields.empty()) {
        f(Span{write.address, write.guard.data(), write.replace.data(), write.replace.size()});
        return;
    }
    for (const ModResolution::Write::Field& field : write.fields)
        f(Span{Position(write.address) + field.offset, write.guard.data() + field.offset,
               field.bytes.data(), field.bytes.size()});
}

// Ranges that only touch do not meet: 0x10-0x14 and 0x14-0x18 give 0x14 < 0x14, which is false.
bool meet(Position a_start, Position a_end, Position b_start, Position b_end) {
    return a_start < b_end && b_start < a_end;
}

// The shape that the passes below index by: a plain write replaces exactly as many bytes as it
// guards, and a sparse one has an empty `replace` and fields that are non-empty, ascending, free
// of overlap and inside the guard.
bool well_formed(const ModResolution::Write& write) {
    if (write.guard.empty()) return false;
    if (write.fields.empty()) return write.replace.size() == write.guard.size();
    if (!write.replace.empty()) return false;
    uint64_t next = 0;
    for (const ModResolution::Write::Field& field : write.fields) {
        if (field.bytes.empty() || field.offset < next) return false;
        // The size is compared with what remains, so a huge offset cannot wrap a sum. With an
        // 8-byte guard, 2 bytes at offset 6 pass (2 <= 8 - 6) and 3 bytes do not.
        if (field.offset > write.guard.size() ||
            field.bytes.size() > write.guard.size() - field.offset)
            return false;
        next = field.offset + field.bytes.size();
    }
    return true;
}

// Package and feature are left out on purpose of the comparison: the same write from two packages
// is a duplicate, not a conflict. The target is not compared either; write_fits has already done
// so.
bool identical(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.address != b.address || a.guard != b.guard || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
            return false;
    return true;
}

// Lowest byte where the two guards differ inside both guard ranges.
bool guard_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, Position& where) {
    const Position a_start = a.address, b_start = b.address;
    const Position from = std::max(a_start, b_start);
    const Position to = std::min(a_start + a.guard.size(), b_start + b.guard.size());
    // Guards of 4 bytes at 0x100 and 0x102 share 0x102 to 0x104, so the first step compares
    // a.guard[2] with b.guard[0]. Guards that do not meet give from >= to, and the loop does not
    // run.
    for (Position p = from; p < to; ++p)
        if (a.guard[size_t(p - a_start)] != b.guard[size_t(p - b_start)]) {
            where = p;
            return true;
        }
    return false;
}

// First byte both own where the guard or the new bytes differ, walking the
// owned ranges of `kept` and within each those of `later`.
bool write_overlap_mismatch(const ModResolution::Write& later, const ModResolution::Write& kept,
                            Position& where) {
    bool found = false;
    for_each_owned_span(kept, [&](const Span& k) {
        if (found) return;
        for_each_owned_span(later, [&](const Span& w) {
            if (found) return;
            const Position from = std::max(k.start, w.start);
            const Position to = std::min(k.end(), w.end());
            for (Position p = from; p < to && !found; ++p) {
                const size_t ki = size_t(p - k.start), wi = size_t(p - w.start);
                // write_fits runs guard_mismatch first, so when it calls this function only the
                // new bytes can still differ here.
                if (k.guard[ki] != w.guard[wi] || k.bytes[ki] != w.bytes[wi]) {
                    where = p;
                    found = true;
                }
            }
        });
    });
    return found;
}

// Adds the diagnostic and the error line together so that the two lists agree on conflicts. It
// touches neither plugins, writes nor overlays, which lets the passes call it while they loop over
// those.
void conflict(ModResolution& result, const std::string& message, const std::string& key,
              const std::string& package, const std::string& feature,
              const std::string& other_package, const std::string& other_feature) {
    result.diagnostics.push_back({message, key, package, feature, other_package, other_feature});
    result.errors.push_back(message);
}

// Builds a message such as "pkgB/feat collides at plugin:x with pkgA/main". The dropped item is
// named first and the one that stays last.
template <typename Item>
void collide(ModResolution& result, const Item& dropped, const std::string& what,
             const std::string& key, const std::string& other_package,
             const std::string& other_feature) {
    conflict(result,
             dropped.package + "/" + dropped.feature + " " + what + " " + key + " with " +
                 other_package + "/" + other_feature,
             key, dropped.package, dropped.feature, other_package, other_feature);
}

// The first plugin with an id is kept. The list is rebuilt in `kept` and put back at the end, so
// the order of the survivors does not change.
void plugin_pass(ModResolution& result) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& plugin : result.plugins) {
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const auto& k) { return k.id == plugin.id; });
        if (same == kept.end()) {
            kept.push_back(std::move(plugin));
            continue;
        }
        // The same feature naming a plugin twice is a harmless repeat; another feature, even of
        // the same package, is a conflict.
        if (same->package == plugin.package && same->feature == plugin.feature) continue;
        collide(result, plugin, "collides at", "plugin:" + plugin.id, same->package, same->feature);
    }
    result.plugins = std::move(kept);
}

// Whether `write` may join the kept writes; reports the conflict when not.
bool write_fits(ModResolution& result, const ModResolution::Write& write,
                const std::vector<ModResolution::Write>& kept) {
    for (const ModResolution::Write& other : kept) {
        // Owned bytes lie inside the guard, so writes whose guards do not
        // meet cannot decide anything.
        if (other.target != write.target ||
            !meet(write.address, Position(write.address) + write.guard.size(), other.address,
                  Position(other.address) + other.guard.size()))
            continue;
        // Tested before the mismatch checks, which an exact duplicate would pass and so be kept
        // twice.
        if (identical(write, other)) return false;
        Position at = 0;
        // Guards come before new bytes: two writes that expect different old bytes at one address
        // cannot both match the same target, even if the bytes they own never meet.
        if (guard_mismatch(write, other, at)) {
            collide(result, write, "has an incompatible guard at",
                    overlap_resource(write.target, at), other.package, other.feature);
            return false;
        }
        if (write_overlap_mismatch(write, other, at)) {
            collide(result, write, "collides at", overlap_resource(write.target, at), other.package,
                    other.feature);
            return false;
        }
    }
    // Writes that overlap but agree on each shared byte all stay; they are not merged.
    return true;
}

// Only kept writes are compared with, so a dropped write claims nothing. If A sets byte 0x10 and B
// is dropped for setting 0x10 and 0x11 differently, a later C may still take 0x11.
void write_pass(ModResolution& result) {
    std::vector<ModResolution::Write> kept;
    for (ModResolution::Write& write : result.writes) {
        if (!well_formed(write)) {
            result.errors.push_back(write.package + "/" + write.feature +
                                    ": resolver emitted invalid write");
            continue;
        }
        if (write_fits(result, write, kept)) kept.push_back(std::move(write));
    }
    result.writes = std::move(kept);
}

// First byte where the overlay's payload differs from the write's new bytes.
bool overlay_write_mismatch(const ModResolution::Overlay& overlay,
                            const ModResolution::Write& write, Position& where) {
    const Position o_start = overlay.offset, o_end = o_start + overlay.payload.size();
    bool found = false;
    for_each_owned_span(write, [&](const Span& w) {
        if (found) return;
        // The payload is compared with bytes the write owns, not with its whole guard, so an
        // overlay may freely cover the gaps of a sparse write.
        for (Position p = std::max(o_start, w.start); p < std::min(o_end, w.end()); ++p)
            if (overlay.payload[size_t(p - o_start)] != w.bytes[size_t(p - w.start)]) {
                where = p;
                found = true;
                return;
            }
    });
    return found;
}

// Writes are tested before earlier overlays, so an overlay that clashes with both is reported
// against the write. Equal bytes are no conflict in either test.
bool overlay_fits(ModResolution& result, const ModResolution::Overlay& overlay,
                  const std::vector<ModResolution::Overlay>& kept) {
    Position at = 0;
    for (const ModResolution::Write& write : result.writes)
        if (write.target == overlay.target && overlay_write_mismatch(overlay, write, at)) {
            collide(result, overlay, "collides at", overlap_resource(overlay.target, at),
                    write.package, write.feature);
            return false;
        }
    const Position o_start = overlay.offset, o_end = o_start + overlay.payload.size();
    for (const ModResolution::Overlay& other : kept) {
        const Position k_start = other.offset, k_end = k_start + other.payload.size();
        if (other.target != overlay.target || !meet(o_start, o_end, k_start, k_end)) continue;
        // A silent duplicate must also expect the same sha256. If only that differs, the payloads
        // agree, no byte conflicts, and both overlays are kept.
        if (overlay.offset == other.offset && overlay.payload == other.payload &&
            overlay.expected_sha256 == other.expected_sha256)
            return false;
        for (Position p = std::max(o_start, k_start); p < std::min(o_end, k_end); ++p)
            if (overlay.payload[size_t(p - o_start)] != other.payload[size_t(p - k_start)]) {
                collide(result, overlay, "collides at", overlap_resource(overlay.target, p),
                        other.package, other.feature);
                return false;
            }
    }
    return true;
}

void overlay_pass(ModResolution& result) {
    std::vector<ModResolution::Overlay> kept;
    for (ModResolution::Overlay& overlay : result.overlays)
        if (overlay_fits(result, overlay, kept)) kept.push_back(std::move(overlay));
    result.overlays = std::move(kept);
}

}  // namespace

// The order is part of the result: overlays are tested against result.writes, which must already
// be cut down to the surviving writes, or an overlay could lose to a write that is itself dropped.
void resolve_collisions(ModResolution& result) {
    plugin_pass(result);
    write_pass(result);
    overlay_pass(result);
}

}  // namespace BrantovexV4
