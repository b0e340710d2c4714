// The container: layout, round trips through both memory sinks, the header
// reasons, the required set, and refusals that leave the machine untouched.
#include <zlib.h>

#include <string>

#include <cstdlib>
#include <functional>
#include <set>

#include "generated/psx_runtime.h"
#include "render/widescreen/render_pass_checkpoint.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/fntrace.h"
#include "state/savestate_sections.h"
#include "state_fixture.h"

namespace {

using Container = StateTest;

std::vector<uint32_t> ids_of(const Bytes& b) {
    std::vector<uint32_t> ids;
    for (const SectionAt& s : walk(b)) ids.push_back(s.id);
    return ids;
}

const SectionAt* find(const std::vector<SectionAt>& all, uint32_t id) {
    for (const SectionAt& s : all)
        if (s.id == id) return &s;
    return nullptr;
}
// The answer points into the walk, which must outlive it.
const SectionAt* find(std::vector<SectionAt>&& all, uint32_t id) = delete;

bool has(const std::vector<SectionAt>& all, uint32_t id) { return find(all, id) != nullptr; }

std::string reasons(const Bytes& b, uint32_t bios = kBios, uint32_t entry = kEntry) {
    char text[256] = "stale";
    const int ok = boot_state_check_buffer(b.data(), b.size(), bios, entry, text, sizeof text);
    return std::string(ok ? "ok:" : "") + text;
}

TEST_F(Container, HeaderAndSectionsInWriterOrder) {
    const Bytes b = save();
    const uint32_t want_header[9] = {0x50535842u, 9, kBios, kEntry, 0xE8FF25C6u, 30, 17, 18, 0};
    for (int i = 0; i < 9; i++) EXPECT_EQ(le32(b, 4 * size_t(i)), want_header[i]) << i;
    EXPECT_EQ(ids_of(b), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16,
                                                14, 18, 19}));
    const auto all = walk(b);
    EXPECT_EQ(all.back().header + 16 + all.back().length, b.size());
    EXPECT_EQ(find(all, 4)->encoding, 0u);  // 12 bytes
    EXPECT_EQ(find(all, 1)->encoding, 1u);  // 524 bytes
    EXPECT_EQ(find(all, 2)->encoding, 1u);
    // A zlib payload: the raw length, then the stream.
    const SectionAt& ram = *find(all, 2);
    EXPECT_EQ(le32(b, ram.header + 16), memory_get_ram_bytes());
    Bytes inflated(memory_get_ram_bytes());
    uLongf got = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &got, b.data() + ram.header + 20, uLong(ram.length - 4)),
              Z_OK);
    EXPECT_EQ(0, std::memcmp(inflated.data(), memory_get_ram_ptr(), inflated.size()));

    // The closing checksum: CRC-32 of every byte before its header.
    EXPECT_EQ(all.back().encoding, 0u);
    EXPECT_EQ(all.back().length, 4u);
    EXPECT_EQ(le32(b, all.back().header + 16),
              uint32_t(crc32(0L, b.data(), uInt(all.back().header))));

    // The raw sink stores everything as it is, with no checksum.
    const Bytes raw = save(true);
    EXPECT_EQ(le32(raw, 28), 17u);
    for (const SectionAt& s : walk(raw)) EXPECT_EQ(s.encoding, 0u) << s.id;
}

// The device sections are the console table's rows: each row with a section
// is the table's section of its id, under the id the state names it by, and
// the state's own sections take their places around them.
TEST_F(Container, DeviceSectionsAreTheConsoleRowsAtTheirIds) {
    const struct {
        uint32_t id;
        const char* device;
    } named[] = {{BS_SEC_INTERRUPTS, "interrupts"},
                 {BS_SEC_TIMERS, "timers"},
                 {BS_SEC_GPU, "gpu"},
                 {BS_SEC_SPU, "spu"},
                 {BS_SEC_SPU_RAM, "sound ram"},
                 {BS_SEC_CDROM, "cdrom"},
                 {BS_SEC_DMA, "dma"},
                 {BS_SEC_SIO, "sio"},
                 {BS_SEC_MDEC, "mdec"}};
    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    size_t with_section = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (!rows[i].state.size) continue;
        with_section++;
        const bx_state::Section* s = bx_state::section_for(rows[i].state.id);
        ASSERT_NE(s, nullptr) << rows[i].name << " has no save-state section";
        EXPECT_EQ(s->device, &rows[i].state) << rows[i].name;
        const char* want = nullptr;
        for (const auto& n : named)
            if (n.id == rows[i].state.id) want = n.device;
        EXPECT_STREQ(want, rows[i].name) << "section " << rows[i].state.id;
    }
    EXPECT_EQ(with_section, std::size(named));

    size_t n = 0;
    const bx_state::Section* all = bx_state::sections(&n);
    std::vector<uint32_t> order;
    for (size_t i = 0; i < n; i++) order.push_back(all[i].id);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16,
                                            14, 18, 20}));
    EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()).size(), n) << "an id twice";
}

// The render pass walks the same rows: a kept row comes back after the
// rollback, a hashed one moves the state hash, one left out does not. Each
// row's change is one byte of its section that its reader takes.
TEST_F(Container, RenderPassCheckpointTakesEveryDeviceRowByItsRule) {
    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    RenderPassCheckpoint ck{};
    ASSERT_TRUE(render_pass_checkpoint_buffers(ck));
    int kept = 0, hashed = 0, left_out = 0;
    for (uint32_t i = 0; i < count; i++) {
        const MachineDevice& d = rows[i];
        if (!d.state.size || d.pass == MACHINE_PASS_OWN) continue;
        const uint32_t size = d.state.size();
        Bytes before(size), changed, after(size);
        ASSERT_EQ(d.state.write(before.data()), 1) << d.name;

        ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
        gte_precision_checkpoint_begin();
        render_pass_checkpoint_take(ck, &cpu);
        const uint64_t hash_before = render_pass_state_hash(&cpu, ck);
        bool moved = false;
        for (uint32_t at = 0; at < size && !moved; at++) {
            changed = before;
            changed[at] ^= 0x01;
            if (!d.state.read(changed.data(), size)) continue;
            d.state.write(after.data());
            moved = after != before;
        }
        ASSERT_TRUE(moved) << d.name << ": no byte of the section could be changed";
        const uint64_t hash_changed = render_pass_state_hash(&cpu, ck);
        render_pass_checkpoint_rollback(ck, &cpu);
        d.state.write(after.data());
        switch (d.pass) {
            case MACHINE_PASS_KEPT:
                kept++;
                EXPECT_NE(hash_changed, hash_before) << d.name;
                EXPECT_EQ(after, before) << d.name << " is not put back";
                EXPECT_EQ(render_pass_state_hash(&cpu, ck), hash_before) << d.name;
                break;
            case MACHINE_PASS_HASHED:
                hashed++;
                EXPECT_NE(hash_changed, hash_before) << d.name << " is not hashed";
                break;
            default:
                left_out++;
                EXPECT_EQ(hash_changed, hash_before) << d.name;
                break;
        }
        ASSERT_EQ(d.state.read(before.data(), size), 1) << d.name;
    }
    std::free(ck.ram_copy);
    std::free(ck.device_copy);
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(hashed, 4);
    EXPECT_EQ(left_out, 1);
}

TEST_F(Container, CompressedAndRawStatesRestoreTheSameMachine) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "compressed");
        fill(3);
        fntrace_restore_game_started(1);
        const Digests before = digests_of(cpu);
        const CPUState regs = cpu;
        const Bytes b = save(raw);
        fill(4);
        fntrace_restore_game_started(0);
        ASSERT_FALSE(digests_of(cpu) == before);
        ASSERT_EQ(load(b), 1);
        EXPECT_TRUE(digests_of(cpu) == before);
        for (uint32_t i = 0; i < PSX_CPU_SECTION_BYTES / 4; i++)
            EXPECT_EQ((&regs.gpr[0])[i], (&cpu.gpr[0])[i]) << "word " << i;
        EXPECT_EQ(fntrace_is_game_started(), 1);
        EXPECT_EQ(sio_state_byte(20), 3);
    }
}

// A section of 255 bytes is stored as it is, one of 256 compressed; the mod
// memory section (16 + used bytes) sits after the scratchpad and changes the
// header's count and cookie.
TEST_F(Container, ModMemorySectionAndTheCompressionThreshold) {
    for (uint32_t used : {239u, 240u}) {
        mod_memory_used = used;
        const Bytes b = save();
        EXPECT_EQ(le32(b, 28), 19u);
        EXPECT_EQ(le32(b, 32), psx_mod_memory_layout_cookie());
        const auto all = walk(b);
        EXPECT_EQ(all[3].id, 17u);
        EXPECT_EQ(all[3].encoding, used == 240 ? 1u : 0u);
        EXPECT_EQ(load(b), 1);
        // Without the section the running machine's arenas are not restored.
        auto parts = split(b);
        parts.erase(parts.begin() + 3);
        EXPECT_EQ(load(join(b, parts)), 0);
    }
}

TEST_F(Container, HeaderReasonsWordForWord) {
    const Bytes good = save();
    auto with = [&](int word, uint32_t v) {
        Bytes b = good;
        put_le32(b, 4 * size_t(word), v);
        return b;
    };
    struct Case {
        Bytes file;
        std::string want;
    };
    const Case cases[] = {
        {Bytes(good.begin(), good.begin() + 35), "missing_or_truncated"},
        {with(0, 0x11111111u), "magic=11111111(want 50535842)"},
        {with(1, 6), "version=6(want 7..9)"},
        {[&] {
             Bytes b = with(0, 0);
             put_le32(b, 4, 10);
             return b;
         }(),
         "magic=00000000(want 50535842),version=10(want 7..9)"},
        {with(2, 1), "bios=00000001(want 1234ABCD)"},
        {with(3, 2), "entry=00000002(want 80010000)"},
        {with(4, 3), "codegen_hash=00000003(want E8FF25C6)"},
        {with(5, 29), "abi_tag=29(want 30)"},
        {with(6, 16), "codegen_ver=16(want 17)"},
        {with(8, 0x384D4252u), "main_ram=8MiB(want 2MiB)"},
        {with(8, 5), "enhancement_memory_layout"},
        {good, "ok:"},
    };
    for (const Case& c : cases) EXPECT_EQ(reasons(c.file), c.want);
    EXPECT_EQ(boot_state_check_buffer(nullptr, 100, kBios, kEntry, nullptr, 0), 0);
    Bytes huge(size_t(BOOT_STATE_MAX_BYTES) + 1);
    std::copy(good.begin(), good.begin() + 36, huge.begin());
    EXPECT_EQ(reasons(huge), "too_large");
    // Without a reason buffer the first mismatch decides.
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios, kEntry, nullptr, 0), 1);
    EXPECT_EQ(boot_state_check_buffer(good.data(), good.size(), kBios + 1, kEntry, nullptr, 0), 0);
    // Reasons stop where the buffer ends, terminated.
    char small[12];
    Bytes two = with(2, 1);
    put_le32(two, 12, 2);
    EXPECT_EQ(boot_state_check_buffer(two.data(), two.size(), kBios, kEntry, small, sizeof small),
              0);
    EXPECT_EQ(std::string(small), "bios=000000");
    EXPECT_EQ(load(with(2, 1)), 0);
}

TEST_F(Container, AnEightMiBStateInATwoMiBRun) {
    ASSERT_EQ(psx_mod_set_main_ram_8mb(1), 1);
    psx_ram_apply_size_request();
    ASSERT_EQ(memory_get_ram_bytes(), 8u << 20);
    const Bytes b = save();
    EXPECT_EQ(le32(b, 32), 0x384D4252u);
    EXPECT_EQ(load(b), 1);
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    EXPECT_EQ(reasons(b), "main_ram=8MiB(want 2MiB)");
}

TEST_F(Container, RequiredSetAndOlderForms) {
    const Bytes good = save();
    auto parts = split(good);
    ASSERT_EQ(parts.back().id, 18u);

    // Version 8 loads without the game-started flag; version 9 needs it.
    auto no18 = parts;
    no18.pop_back();
    Bytes v8 = join(good, no18);
    put_le32(v8, 4, 8);
    EXPECT_EQ(load(v8), 1);
    Bytes v9 = join(good, no18);
    EXPECT_EQ(load(v9), 0);

    // A second flag is refused; so is a flag other than 0 or 1.
    auto twice = parts;
    twice.push_back(parts.back());
    EXPECT_EQ(load(join(good, twice)), 0);
    auto two = parts;
    two.back().payload = {2, 0, 0, 0};
    EXPECT_EQ(load(join(good, two)), 0);

    // Every id of 1..15 is required.
    for (uint32_t id = 1; id <= 15; id++) {
        auto without = parts;
        std::erase_if(without, [&](const RawSection& s) { return s.id == id; });
        EXPECT_EQ(load(join(good, without)), 0) << id;
    }

    // The older 8-byte interrupt section: no cycles since vertical blank.
    interrupts_set_cycles_since_vblank(1234);
    auto short4 = parts;
    for (RawSection& s : short4)
        if (s.id == 4) s.payload.resize(8);
    interrupts_set_cycles_since_vblank(999);
    ASSERT_EQ(load(join(good, short4)), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    auto wrong4 = parts;
    for (RawSection& s : wrong4)
        if (s.id == 4) s.payload.resize(10);
    EXPECT_EQ(load(join(good, wrong4)), 0);

    // Without the cache tags the current ones stay.
    auto no16 = parts;
    std::erase_if(no16, [](const RawSection& s) { return s.id == 16; });
    g_psx_icache_tv[7] = 0xCAFE;
    ASSERT_EQ(load(join(good, no16)), 1);
    EXPECT_EQ(g_psx_icache_tv[7], 0xCAFEu);

    // Ids 21..31 and above are skipped; they are never inflated, so a
    // claimed 64 MiB costs nothing.
    auto extra = parts;
    Bytes junk(64, 0x5A);
    put_le32(junk, 0, 64u << 20);
    extra.push_back({21, 1, junk});
    extra.push_back({40, 0, junk});
    EXPECT_EQ(load(join(good, extra)), 1);
    auto bad_encoding = parts;
    bad_encoding.push_back({21, 2, junk});
    EXPECT_EQ(load(join(good, bad_encoding)), 0);

    // A repeated section is applied in turn: the last one wins.
    auto again = parts;
    RawSection ram = parts[1];
    fill(9);
    const Bytes other = save();
    again.push_back(split(other)[1]);
    ASSERT_EQ(load(join(good, again)), 1);
    EXPECT_EQ(memory_get_ram_ptr()[4093], uint8_t(4093 * 9 + 3));
}

// How far the SPU's output was mixed and the CD audio still waiting for the
// mix come back with the state, so a restore plays on as the saved run did; a
// resting machine keeps nothing, and a file without them (older, or from a
// machine with nothing to keep) leaves the pump to re-base, forgetting a
// position an earlier load restored.
TEST_F(Container, TheSpusOutputPositionAndWaitingCdAudioComeBack) {
    EXPECT_FALSE(has(walk(save()), BS_SEC_MIX_POSITION)) << "nothing to keep";

    spu_cd_audio_reset();
    const int16_t cd[3][2] = {{100, -100}, {2000, -2000}, {30000, -30000}};
    spu_cd_audio_push(&cd[0][0], 3);
    spu_mix_position_note(0x123456789ull);
    const Bytes kept = save();
    const auto kept_sections = walk(kept);
    const SectionAt* at = find(kept_sections, BS_SEC_MIX_POSITION);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->length, 16u + 3u * 4u);
    const Bytes kept_payload(kept.begin() + long(at->header + 16),
                             kept.begin() + long(at->header + 16 + at->length));

    spu_cd_audio_reset();
    spu_mix_position_note(5);
    ASSERT_EQ(load(kept), 1);
    EXPECT_EQ(spu_mix_position_restored(), 1);
    const Bytes again = save();  // the ring holds the same frames again
    const auto again_sections = walk(again);
    const SectionAt* back = find(again_sections, BS_SEC_MIX_POSITION);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(again.begin() + long(back->header + 16),
                    again.begin() + long(back->header + 16 + back->length)),
              kept_payload);
    uint64_t next = 0;
    EXPECT_EQ(spu_mix_position_take_restored(&next), 1);
    EXPECT_EQ(next, 0x123456789ull);
    EXPECT_EQ(spu_mix_position_take_restored(&next), 0) << "taken once";

    auto parts = split(kept);
    auto without = parts;
    std::erase_if(without, [](const RawSection& s) { return s.id == BS_SEC_MIX_POSITION; });
    ASSERT_EQ(load(kept), 1);
    ASSERT_EQ(load(join(kept, without)), 1);
    EXPECT_EQ(spu_mix_position_restored(), 0) << "a file without one re-bases";

    // Payloads the reader would take wrongly are refused with the file.
    struct {
        const char* what;
        size_t at;
        uint32_t value;
    } bad[] = {{"known flag 2", 8, 2},
               {"more frames than it holds", 12, 4},
               {"fewer frames than it holds", 12, 2},
               {"past the ring", 12, 0x7FFFFFFFu}};
    for (const auto& b : bad) {
        auto changed = parts;
        for (RawSection& s : changed)
            if (s.id == BS_SEC_MIX_POSITION) put_le32(s.payload, b.at, b.value);
        EXPECT_EQ(load(join(kept, changed)), 0) << b.what;
    }
    spu_cd_audio_reset();
}

// The position belongs to the run that noted it: once something replaces that
// run, a save made before the next pump keeps none, since the pump would have
// re-based the mix.
TEST_F(Container, APositionIsForgottenWithTheRunThatNotedIt) {
    spu_cd_audio_reset();
    spu_mix_position_note(0x1000);
    const Bytes kept = save();
    auto without = split(kept);
    std::erase_if(without, [](const RawSection& s) { return s.id == BS_SEC_MIX_POSITION; });
    const Bytes older = join(kept, without);
    struct {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"a load of a file without one", [&] { ASSERT_EQ(load(older), 1); }},
        {"a power-on", [] { spu_init(); }},
    };
    for (const auto& c : cases) {
        spu_mix_position_note(0x2000);
        c.replace();
        EXPECT_FALSE(has(walk(save()), BS_SEC_MIX_POSITION)) << c.what;
    }
}

// Nothing is restored unless everything passed: every cut at a section edge,
// a flipped byte of a zlib stream, lengths that lie, contents a device
// refuses, and sizes beyond what the machine holds.
TEST_F(Container, RefusedFilesLeaveTheMachineAsItWas) {
    fill(5);
    const Bytes good = save();
    const Bytes raw5 = save(true);
    fill(6);
    const Digests before = digests_of(cpu);
    auto refused = [&](const Bytes& b, const std::string& what) {
        EXPECT_EQ(load(b), 0) << what;
        EXPECT_TRUE(digests_of(cpu) == before) << what;
    };

    for (const SectionAt& s : walk(good)) {
        for (size_t cut : {s.header - 1, s.header + 1, s.header + 16 + size_t(s.length) - 1})
            refused(Bytes(good.begin(), good.begin() + long(cut)),
                    "cut in " + std::to_string(s.id));
    }
    const auto all = walk(good);
    const SectionAt& ram = *find(all, 2);

    Bytes flipped = good;
    flipped[ram.header + 16 + ram.length / 2] ^= 0x40;
    refused(flipped, "flipped zlib byte");

    Bytes longer = good;  // the stored raw length lies
    put_le32(longer, ram.header + 16, memory_get_ram_bytes() - 4);
    refused(longer, "raw length");

    Bytes huge_claim = good;  // more than RAM: refused before inflating
    put_le32(huge_claim, ram.header + 16, 64u << 20);
    refused(huge_claim, "64 MiB claim");

    Bytes beyond = good;  // a payload length past the end of the file
    put_le32(beyond, ram.header + 8, uint32_t(good.size()));
    refused(beyond, "payload length");

    Bytes count = good;
    put_le32(count, 28, 0);
    refused(count, "no sections");
    put_le32(count, 28, 257);
    refused(count, "257 sections");

    // The GPU section comes after RAM in the file: its content is checked
    // before RAM is restored.
    auto parts = split(raw5);
    for (RawSection& s : parts)
        if (s.id == 7) {
            s.payload[140] = 1;    // collecting a command
            s.payload[212] = 200;  // of 200 words
        }
    refused(join(good, parts), "GPU content");

    auto mdec_parts = split(raw5);
    for (RawSection& s : mdec_parts)
        if (s.id == 15) put_le32(s.payload, 0, 7);  // section format 7
    refused(join(good, mdec_parts), "MDEC content");

    auto cdrom_parts = split(raw5);
    for (RawSection& s : cdrom_parts)
        if (s.id == 11) put_le32(s.payload, 4891, 0);  // an instant budget of 0
    refused(join(good, cdrom_parts), "CD-ROM content");
    // Sections that each pass but together hold more than any state of this
    // machine: refused before they are all inflated and kept.
    auto many = split(raw5);
    const RawSection ram_copy = many[1];
    for (int i = 0; i < 12; i++) many.push_back(ram_copy);
    refused(join(good, many), "twelve more RAM sections");

    EXPECT_EQ(load(raw5), 1);  // the same file unharmed loads
}

// Damage a state can carry that every section passes on its own: bytes
// appended, or a byte changed inside a section stored as it is. Each is
// refused before anything is restored, with the section and the reason.
TEST_F(Container, DamagedStatesAreRefusedAndSayWhy) {
    fill(5);
    const Bytes good = save();
    fill(6);
    const Digests before = digests_of(cpu);
    const auto all = walk(good);
    struct Case {
        std::string what;
        Bytes file;
        std::string error;
    };
    std::vector<Case> cases;
    Bytes longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    cases.push_back({"appended bytes", longer, "3 bytes follow the last section"});
    for (uint32_t id : {4u, 5u, 6u, 14u}) {
        const SectionAt& s = *find(all, id);
        ASSERT_EQ(s.encoding, 0u) << id;
        Bytes changed = good;
        changed[s.header + 16 + s.length - 1] ^= 0x01;
        cases.push_back({"byte of section " + std::to_string(id), changed,
                         "section 19 (checksum), number 18 in the file: the file's bytes do not "
                         "match its checksum"});
    }
    auto parts = split(good);
    for (RawSection& p : parts)
        if (p.id == 5) p.payload.resize(47);
    cases.push_back({"short root counters", join(good, parts),
                     "section 5 (root counters), number 5 in the file: its 47 bytes are not a "
                     "valid root counters state"});
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.file), 0) << c.what;
        EXPECT_TRUE(digests_of(cpu) == before) << c.what;
        EXPECT_EQ(std::string(boot_state_last_error()).rfind(c.error, 0), 0u)
            << c.what << ": " << boot_state_last_error();
    }
    // A state written before the checksum existed still loads.
    EXPECT_EQ(load(join(good, split(good))), 1);
    EXPECT_STREQ(boot_state_last_error(), "");
}

// Raw saves copy only the VRAM rows drawn since the last one.
TEST_F(Container, RawSavesCopyOnlyDirtyVramRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_mark_all();
    save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);

    // A fill draws rows 100..109: those are copied, and the mirror then
    // holds what a full copy would.
    gpu_write_gp0(0x02123456u);
    gpu_write_gp0(100u << 16 | 16u);
    gpu_write_gp0(10u << 16 | 32u);
    const Bytes b = save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 10u);
    const auto sections = walk(b);
    const SectionAt& vram = *find(sections, 8);
    EXPECT_EQ(0, std::memcmp(b.data() + vram.header + 16, gpu_get_vram(), 1024 * 512 * 2));

    // A compressed save reads all of VRAM back.
    save(false);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    boot_state_vram_mirror_reset();
    save(true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
}

// The dirty bitmap stores a little-endian word for every 32 pages of RAM and
// a load puts the same words back.
TEST_F(Container, DirtyBitmapWordsSurviveARoundTrip) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    ASSERT_EQ(n, 16u);  // 2 MiB of 4 KiB pages
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; i++) words[i] = 0x80000001u ^ (i * 0x01020304u);
    dirty_ram_set_bitmap_words(words.data(), n);
    const Bytes b = save(true);
    const auto sections = walk(b);
    const SectionAt& dirty = *find(sections, 14);
    ASSERT_EQ(dirty.length, 4ull * n);
    for (uint32_t i = 0; i < n; i++) EXPECT_EQ(le32(b, dirty.header + 16 + 4 * i), words[i]) << i;

    dirty_ram_set_bitmap_words(nullptr, 0);
    ASSERT_EQ(load(b), 1);
    for (uint32_t i = 0; i < n; i++) EXPECT_EQ(dirty_ram_get_bitmap_word(i), words[i]) << i;
}

}  // namespace
