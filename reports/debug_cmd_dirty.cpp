// The dirty-RAM interpreter's counters, per-PC table, bitmaps and logs, and
// the break, freeze, gate and watch settings, as debug commands. The branch
// and instruction logs, the freeze-on-target snapshot, the gate and the two
// register watches are kept here and connected to nothing in this runtime;
// the interpreter counts the instruction freeze.
#include <cstring>

#include "reports/debug_cmd_dirty.h"
#include "reports/debug_reply_text.h"
#include "reports/debug_watch.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"

namespace {

// The sequence number lives beside the record in DirtyDebug as well as inside it: the outer one
// decides whether there is a record to show, the inner one is merely printed with it.
struct DirtyFlowRecord {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};

// The before_s0 and after_s0 pair does more than get printed: the changed_only filter of the log
// reply lists the record only when the two differ.
struct DirtyInsnRecord {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3;
    uint32_t t0, t1, t2, at, k0, k1, current_tcb, task_ptr, task_mode, task_submode, frame;
    uint32_t transferred;
};

// Static storage starts all of this at zero, and the replies depend on that: a log sequence of 0
// means no record, a valid flag of 0 means the fields beside it hold no result, and s3_lo equal to
// s3_hi means the watch is not armed. The handlers below set the ranges and clear the valid flags,
// but leave the fields those flags cover untouched.
struct DirtyDebug {
    uint64_t g_dirty_ram_flow_log_seq;
    DirtyFlowRecord g_dirty_ram_flow_log;
    uint64_t g_dirty_ram_insn_log_seq;
    DirtyInsnRecord g_dirty_ram_insn_log;
    uint32_t g_insn_freeze_on_target;
    uint32_t snap_valid, snap_pc, snap_insn, snap_tcb, snap_regs[32];
    uint32_t g_insn_gate_lo, g_insn_gate_hi;
    uint32_t s3_lo, s3_hi, s3_excl;
    uint32_t s3_valid, s3_pc, s3_insn, s3_old, s3_new, s3_call_target, s3_frame;
    uint32_t g_ra_load_watch;
    uint32_t ra_valid, ra_load_pc, ra_insn, ra_before, ra_src_addr, ra_regs[32];
};
DirtyDebug s_dirty;

// Drops the top three address bits, so the MIPS segment aliases of one location compare equal:
// 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// The position is the MIPS register number, so the order has to match any 32-word register array
// printed with it; entry 29 is sp and entry 31 is ra.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Reads exactly 32 words from regs. It writes no comma before the member, so the caller's text
// must already end in one, and the caller also closes the outer object.
void add_regs(DebugReplyText& t, const uint32_t* regs) {
    t.add("\"regs\":{");
    for (int i = 0; i < 32; i++) t.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], regs[i]);
    t.add("}");
}

// The fallback is returned from def and not from v, so a failed parse gives the default even if v
// was touched.
uint32_t hex_or(const char* req, const char* key, uint32_t def) {
    uint32_t v = def;
    return debug_req_hex(req, key, &v) ? v : def;
}

// Appends a further array member, leading comma included, so something must already stand before
// it in the object. The length check comes before each word, and a word takes at most 13
// characters; a list that passes the limit ends early yet is still closed with its bracket. A
// reader should therefore compare the array's length with the expected word count.
void add_words(DebugReplyText& t, const char* key, uint32_t count, uint32_t (*word)(uint32_t),
               size_t limit) {
    t.add(",\"%s\":[", key);
    for (uint32_t i = 0; i < count && t.used() <= limit; i++)
        t.add("%s\"0x%08X\"", i ? "," : "", word(i));
    t.add("]");
}

// Both layouts take twelve arguments and differ in where sp stands: before t0, or after t2. The
// format is chosen at run time and the middle fields share one conversion, so an argument list in
// the wrong order would print plausible values under the wrong names.
const char* block_record_format(bool sp_last) {
    return sp_last ? "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                     "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}"
                   : "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}";
}

// The block record carries no t2: it reads 0.
void add_block_record(DebugReplyText& t, bool sp_last) {
    const DirtyRamBlockLog& b = g_dirty_ram.g_dirty_ram_block_log;
    // Each branch must pass its arguments in the order of its own format. The literal 0u fills the
    // t2 slot; without it the values after it would move up one place and the final %u would have
    // no argument.
    if (sp_last)
        t.add(block_record_format(true), debug_ull(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3,
              b.t0, b.t1, 0u, b.sp, b.frame);
    else
        t.add(block_record_format(false), debug_ull(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3,
              b.sp, b.t0, b.t1, 0u, b.frame);
}

// The first add leaves the object open and the last one closes it, so the optional middle part can
// be put in or left out without disturbing the commas. Without full, the fields from at to
// task_submode are missing, not zero.
void add_insn_record(DebugReplyText& t, bool full) {
    const DirtyInsnRecord& e = s_dirty.g_dirty_ram_insn_log;
    t.add(
        "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\","
        "\"target\":\"0x%08X\",\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
        debug_ull(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra,
        e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2);
    if (full)
        t.add(
            ",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\","
            "\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\"",
            e.at, e.k0, e.k1, e.current_tcb, e.task_ptr, e.task_mode, e.task_submode);
    t.add(",\"frame\":%u,\"transferred\":%u}", e.frame, e.transferred);
}

// Writes "[", the record when one was logged, "]" and a line break; -1
// when the path is refused or the file cannot be written.
int dump_file(int id, const char* req, const char* def, uint64_t logged,
              void (*record)(DebugReplyText&)) {
    char path[256];
    // The copy has no length check: def must fit in 256 bytes with its terminator, as both short
    // default names passed below do.
    if (!json_get_str(req, "path", path, sizeof path)) std::strcpy(path, def);
    // The default name goes through the same check as a requested one, and this happens before the
    // file is opened, so a refused path creates or truncates nothing.
    if (!debug_request_path_ok(path)) {
        debug_server_send_error(id, "invalid path");
        return -1;
    }
    DebugReplyText t(2048);
    t.add("[");
    // With nothing logged the file still gets an empty array, and the reply is a success with
    // entries 0.
    if (logged) record(t);
    t.add("]\n");
    // Binary mode keeps the line break a single byte on every platform, and the open replaces any
    // earlier contents.
    std::FILE* f = std::fopen(path, "wb");
    // The test of f comes first so that fwrite is never given a null stream; a short write counts
    // as failure.
    bool ok = f && std::fwrite(t.data(), 1, t.used(), f) == t.used();
    // The fclose call stands left of the && so that the file is closed even after a failed write.
    // Its result matters too, since buffered data may reach the disk only here.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}", id);
        return -1;
    }
    // Twice the size of path leaves room for a backslash before each character.
    char shown[2 * sizeof path];
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown,
                          logged ? 1 : 0);
    return 0;
}

}  // namespace

extern "C" void handle_dirty_ram_stats(int id, const char* req) {
    const uint32_t lo = hex_or(req, "lo", 0) & kPhysMask;
    // The default stays unmasked so that it lies above any masked pc. Masked, it would be
    // 0x1FFFFFFF, and the exclusive comparison below would leave out that last address. A bound
    // from the request is masked to match the table side: 0x80020000 becomes 0x00020000.
    uint32_t hi = 0xFFFFFFFFu;
    if (debug_req_hex(req, "hi", &hi)) hi &= kPhysMask;
    const int skip = json_get_int(req, "skip", 0);
    DebugReplyText t(64u << 10);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add(
        "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
        "\"guard_yields\":%llu,\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\","
        "\"per_pc\":[",
        id, debug_ull(g_dirty_ram.g_dirty_ram_blocks_run),
        debug_ull(g_dirty_ram.g_dirty_ram_insns_run), debug_ull(g_dirty_ram.g_dirty_ram_aborts),
        debug_ull(g_dirty_ram.g_dirty_ram_guard_yields),
        debug_ull(g_dirty_ram.g_dirty_ram_native_handoffs), dirty_ram_get_bitmap());
    uint64_t matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; i++) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
        const uint32_t pc = e.address & kPhysMask;
        // An address of 0 marks a slot as having nothing to list, and so does a dispatch count of
        // 0. The window is half-open and is tested on the masked address, while the reply prints
        // the stored one.
        if (!e.address || !e.dispatches || pc < lo || pc >= hi) continue;
        // Counting goes on after the skip and after the text is nearly full, so per_pc_matching is
        // the total for the window and not the size of this page. With skip 2, the matches
        // numbered 0 and 1 are passed over and the third is listed. The bound of 63487 is 2049
        // below the 65536 requested for the text, which keeps space for the totals and bitmaps. If
        // skip 100 emits 120 of 250 matches, the next request should use skip 220.
        if (matching++ < uint64_t(skip < 0 ? 0 : skip) || t.used() > 63487) continue;
        // The entry counts as emitted only if it was added, and the comma depends on that count,
        // not on i, because the first listed entry is rarely in slot 0.
        if (t.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,"
                  "\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                  emitted ? "," : "", e.address, debug_ull(e.dispatches), debug_ull(e.instructions),
                  debug_ull(e.fresh_entries), e.resident_crc, e.crc_valid, e.last_ra))
            emitted++;
    }
    const uint64_t skipped = matching < uint64_t(skip < 0 ? 0 : skip) ? matching : uint64_t(skip);
    t.add("],\"per_pc_matching\":%llu,\"per_pc_skipped\":%llu,\"per_pc_emitted\":%llu",
          debug_ull(matching), debug_ull(skipped), debug_ull(emitted));
    // One word count serves all three bitmap lists, so the same position in each array refers to
    // the same word index.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    add_words(t, "dirty_bitmap_words", words, dirty_ram_get_bitmap_word, 65471);
    uint64_t mismatches = 0;
    // Cleared first so that the reply prints defined values whatever the call fills in.
    DirtyRamTextMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    t.add(
        ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,"
        "\"text_exact_mismatches\":%llu,\"text_exact_last_range\":\"0x%08X\","
        "\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":\"0x%08X\",\"text_exact_last_ref\":\"0x%08X\"",
        debug_ull(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(),
        debug_ull(mismatches), last.range_lo, last.range_len, last.mismatch, last.live, last.ref);
    add_words(t, "text_modified_bitmap_words", words, dirty_ram_text_modified_bitmap_word, 65471);
    add_words(t, "text_diverged_bitmap_words", words, dirty_ram_text_diverged_bitmap_word, 65471);
    t.add("}");
    t.send();
}

extern "C" void handle_dirty_ram_unsupported(int id, const char*) {
    char reason[256];
    // A null reason is replaced by an empty string before escaping, and the escaping keeps quotes
    // in the text from ending the JSON string early.
    json_escape_string(reason, sizeof reason,
                       g_dirty_ram.g_dirty_ram_last_unsupported_reason
                           ? g_dirty_ram.g_dirty_ram_last_unsupported_reason
                           : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,"
        "\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}",
        id, debug_ull(g_dirty_ram.g_dirty_ram_aborts),
        debug_ull(g_dirty_ram.g_dirty_ram_unsupported_midblock),
        g_dirty_ram.g_dirty_ram_last_unsupported_entry,
        g_dirty_ram.g_dirty_ram_last_unsupported_entry_ra,
        g_dirty_ram.g_dirty_ram_last_unsupported_entry_sp,
        g_dirty_ram.g_dirty_ram_last_unsupported_insns, g_dirty_ram.g_dirty_ram_last_unsupported_pc,
        g_dirty_ram.g_dirty_ram_last_unsupported_insn, reason);
}

namespace {
// The head of a single-record log reply; key lies in [lo, hi) to be listed.
void single_log(int id, const char* req, const char* lo_key, const char* hi_key, size_t cap,
                uint64_t total, uint32_t key, bool extra_ok, void (*record)(DebugReplyText&),
                bool changed_only_key) {
    // The two key names serve both to read the request and to label the reply. Unlike the
    // statistics window, these bounds are not masked: a target of 0x80010000 is not found by the
    // range 0x00010000 to 0x00020000.
    const uint32_t lo = hex_or(req, lo_key, 0), hi = hex_or(req, hi_key, 0xFFFFFFFFu);
    // Logs without this filter ignore the request's changed_only, and the member is then left out
    // of their reply.
    const int changed_only = changed_only_key && json_get_int(req, "changed_only", 0) ? 1 : 0;
    DebugReplyText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"%s\":\"0x%08X\","
        "\"%s\":\"0x%08X\",",
        id, debug_ull(total), total ? 1 : 0, lo_key, lo, hi_key, hi);
    if (changed_only_key) t.add("\"changed_only\":%d,", changed_only);
    t.add("\"entries\":[");
    // The total is tested first because an unwritten record has key 0, which the default window
    // would accept. The upper bound is exclusive. A record that is filtered out still shows in
    // total and available, with emitted 0.
    const bool emit = total && key >= lo && key < hi && (!changed_only || extra_ok);
    if (emit) record(t);
    t.add("],\"emitted\":%d}", emit ? 1 : 0);
    t.send();
}
// These wrappers fix the layout flag, since the callback type has room for the text alone. Replies
// put sp before t0 and files put it last; for instructions, replies get the full record and files
// the short one.
void block_reply_record(DebugReplyText& t) { add_block_record(t, false); }
void block_file_record(DebugReplyText& t) { add_block_record(t, true); }
void insn_reply_record(DebugReplyText& t) { add_insn_record(t, true); }
void insn_file_record(DebugReplyText& t) { add_insn_record(t, false); }
void flow_record(DebugReplyText& t) {
    const DirtyFlowRecord& e = s_dirty.g_dirty_ram_flow_log;
    t.add(
        "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"frame\":%u}",
        debug_ull(e.seq), e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
}
}  // namespace

extern "C" void handle_dirty_block_log(int id, const char* req) {
    single_log(id, req, "target_lo", "target_hi", 4u << 20, g_dirty_ram.g_dirty_ram_block_log_seq,
               g_dirty_ram.g_dirty_ram_block_log.target, true, block_reply_record, false);
}

extern "C" void handle_dirty_flow_log(int id, const char* req) {
    single_log(id, req, "target_lo", "target_hi", 2u << 20, s_dirty.g_dirty_ram_flow_log_seq,
               s_dirty.g_dirty_ram_flow_log.target, true, flow_record, false);
}

// Filters on the instruction's own pc rather than its target. With changed_only set, a record
// whose s0 is 5 both before and after is not listed.
extern "C" void handle_dirty_insn_log(int id, const char* req) {
    const DirtyInsnRecord& e = s_dirty.g_dirty_ram_insn_log;
    single_log(id, req, "pc_lo", "pc_hi", 16u << 20, s_dirty.g_dirty_ram_insn_log_seq, e.pc,
               e.before_s0 != e.after_s0, insn_reply_record, true);
}

// The result can be dropped because dump_file has already sent one reply, success or error, on
// each of its paths.
extern "C" void handle_dirty_block_dump_file(int id, const char* req) {
    dump_file(id, req, "dirty_block_log.json", g_dirty_ram.g_dirty_ram_block_log_seq,
              block_file_record);
}

extern "C" void handle_dirty_insn_dump_file(int id, const char* req) {
    dump_file(id, req, "dirty_insn_log.json", s_dirty.g_dirty_ram_insn_log_seq, insn_file_record);
}

extern "C" void handle_dirty_break_range(int id, const char* req) {
    uint32_t lo = 0, hi = 0;
    if (!debug_req_hex(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!debug_req_hex(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // Bounds are checked before arming, so a bad request leaves the earlier range in place. Equal
    // bounds are refused as well.
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\","
        "\"hi\":\"0x%08X\"}",
        id, lo, hi);
}

extern "C" void handle_dirty_break_clear(int id, const char*) {
    debug_dirty_break_disarm();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_dirty_break_state(int id, const char*) {
    // The paused member of this reply is a constant and reflects no state; hits and the recorded
    // registers are what tell whether the range was met.
    const DebugDirtyBreak& b = *debug_dirty_break_state();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%u,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%llu,"
        "\"paused\":false}",
        id, b.s_dirty_break_active ? "true" : "false", b.s_dirty_break_lo, b.s_dirty_break_hi,
        b.s_dirty_break_hits, b.s_dirty_break_target, b.s_dirty_break_ra, b.s_dirty_break_a0,
        b.s_dirty_break_a1, b.s_dirty_break_a2, b.s_dirty_break_a3, b.s_dirty_break_sp,
        debug_ull(b.s_dirty_break_frame));
}

extern "C" void handle_insn_freeze(int id, const char* req) {
    uint32_t addr = 0;
    // Without addr the earlier address stays, while nth goes back to 1 unless given, so repeating
    // the command without addr re-arms the same place. The address is masked: 0x80012340 is kept
    // and echoed as 0x00012340.
    if (debug_req_hex(req, "addr", &addr)) g_dirty_ram.g_insn_freeze_addr = addr & kPhysMask;
    g_dirty_ram.g_insn_freeze_nth = uint32_t(json_get_int(req, "nth", 1));
    // The count and both frozen flags restart together; a flag left set would make the status
    // report a freeze from the previous setting.
    g_dirty_ram.g_insn_freeze_count = 0;
    g_dirty_ram.g_insn_freeze_reached = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id,
                          g_dirty_ram.g_insn_freeze_addr, g_dirty_ram.g_insn_freeze_nth);
}

extern "C" void handle_insn_freeze_status(int id, const char*) {
    // The frozen value joins two flags with OR, so it is nonzero when either is set and does not
    // tell which one.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,"
        "\"frozen\":%u,\"insn_log_seq\":%llu}",
        id, g_dirty_ram.g_insn_freeze_addr, g_dirty_ram.g_insn_freeze_nth,
        g_dirty_ram.g_insn_freeze_count, g_insn_log_frozen | g_dirty_ram.g_insn_freeze_reached,
        debug_ull(s_dirty.g_dirty_ram_insn_log_seq));
}

extern "C" void handle_insn_freeze_target(int id, const char* req) {
    uint32_t target = 0;
    // The target is stored as given, without the mask used for the freeze address. Clearing the
    // two flags below also resets the frozen state that the address freeze reports, but its
    // address, nth and count are kept.
    if (debug_req_hex(req, "target", &target)) s_dirty.g_insn_freeze_on_target = target;
    g_dirty_ram.g_insn_freeze_reached = 0;
    g_insn_log_frozen = 0;
    s_dirty.snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id,
                          s_dirty.g_insn_freeze_on_target);
}

extern "C" void handle_insn_freeze_snapshot(int id, const char*) {
    DebugReplyText t(4096);
    // The registers are printed even when valid is 0, so a client must check valid first. The text
    // ends in a comma because add_regs follows.
    t.add(
        "{\"id\":%d,\"ok\":true,\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"tcb\":\"0x%08X\",\"target\":\"0x%08X\",",
        id, s_dirty.snap_valid, s_dirty.snap_pc, s_dirty.snap_insn, s_dirty.snap_tcb,
        s_dirty.g_insn_freeze_on_target);
    add_regs(t, s_dirty.snap_regs);
    t.add("}");
    t.send();
}

extern "C" void handle_dirty_insn_gate(int id, const char* req) {
    // Each bound goes straight into its field, so one can be changed without the other, and the
    // reply shows the pair now stored. Neither order nor segment bits are adjusted.
    debug_req_hex(req, "lo", &s_dirty.g_insn_gate_lo);
    debug_req_hex(req, "hi", &s_dirty.g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}",
                          id, s_dirty.g_insn_gate_lo, s_dirty.g_insn_gate_hi);
}

extern "C" void handle_s3_smear_watch(int id, const char* req) {
    uint32_t lo = 0;
    // The lo key decides between setting and querying: without it, hi and excl in the request are
    // ignored and the state is just reported. With it, an absent hi becomes 0, so lo alone leaves
    // the watch unarmed; lo 0x100 gives the range 0x100 to 0, and armed reads false.
    if (debug_req_hex(req, "lo", &lo)) {
        s_dirty.s3_lo = lo;
        s_dirty.s3_hi = hex_or(req, "hi", 0);
        s_dirty.s3_excl = hex_or(req, "excl", 0);
        s_dirty.s3_valid = 0;
    }
    const DirtyDebug& d = s_dirty;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
        "\"excl\":\"0x%08X\",\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}",
        id, d.s3_lo < d.s3_hi ? "true" : "false", d.s3_lo, d.s3_hi, d.s3_excl, d.s3_valid, d.s3_pc,
        d.s3_insn, d.s3_old, d.s3_new, d.s3_call_target, d.s3_frame);
}

extern "C" void handle_ra_load_watch(int id, const char* req) {
    uint32_t value = 0;
    // A request without value is a plain query that keeps the valid flag. A new value clears that
    // flag, but the older load fields and registers are still printed until something overwrites
    // them.
    if (debug_req_hex(req, "value", &value)) {
        s_dirty.g_ra_load_watch = value;
        s_dirty.ra_valid = 0;
    }
    const DirtyDebug& d = s_dirty;
    DebugReplyText t(4096);
    t.add(
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%u,\"load_pc\":\"0x%08X\","
        "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
        id, d.g_ra_load_watch, d.ra_valid, d.ra_load_pc, d.ra_insn, d.ra_before, d.ra_src_addr);
    add_regs(t, d.ra_regs);
    t.add("}");
    t.send();
}
