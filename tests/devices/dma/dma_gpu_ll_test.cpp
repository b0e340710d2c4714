// The ordering-table walker alone over a small recording callback table,
// and behind channel 2: costs in guest cycles, the stalled walk of a guest
// store, the node budget, cancelling, and the statistics.
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/dma/dma_host_hooks.h"

using namespace dma_test;

namespace {

// Lays out nodes in RAM: {address, next, payload words}.
struct Node {
    // The next address must fit in 24 bits, because the header word shares its top byte with the
    // payload count; 0xFFFFFF ends a chain. That byte also limits words to 255 entries.
    uint32_t addr, next;
    std::vector<uint32_t> words;
};
// Writes each node as one header word at addr followed by its payload from addr + 4. Nothing
// checks for overlap, so a test has to space its nodes far enough apart, and a node listed later
// overwrites an earlier one.
void lay_out(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
        // For a node at 0x300 with two words and next 0x400 this stores 0x02000400.
        set_ram_word(n.addr, uint32_t(n.words.size()) << 24 | n.next);
        for (size_t i = 0; i < n.words.size(); i++)
            set_ram_word(n.addr + 4 + 4 * uint32_t(i), n.words[i]);
    }
}

// The walk statistics outlive dma_init; tests compare against a baseline.
DmaGpuOtStats ot_stats() {
    DmaGpuOtStats s{};
    dma_debug_get_gpu_ot_stats(&s);
    return s;
}

// A recording callback table over RAM.
struct Recorder {
    // An entry is added for empty nodes too, with the value 0, so the size is the number of nodes
    // begun.
    std::vector<uint32_t> begun;  // node word counts
    std::vector<uint32_t> emitted;
    // last_aborted starts at -1 so that a walk that never completed can't be mistaken for one that
    // completed normally, which reports 0.
    int completes = 0, last_aborted = -1;
};
// The slots are filled by position, so their order must follow GpuListOps. The read masks the
// address with 0x1FFFFC, which folds it into 2 MB of RAM and onto a word boundary. The context
// pointer is the Recorder given to dma_gpu_ll_advance.
const GpuListOps kRecordingOps = {
    nullptr,
    [](void*, uint32_t a) { return ram_word(a & 0x1FFFFC); },
    nullptr,
    [](void* c, uint32_t, uint32_t words) {
        static_cast<Recorder*>(c)->begun.push_back(words);
        return 1;
    },
    [](void* c, uint32_t, uint32_t word) { static_cast<Recorder*>(c)->emitted.push_back(word); },
    [](void* c, int aborted) {
        static_cast<Recorder*>(c)->completes++;
        static_cast<Recorder*>(c)->last_aborted = aborted;
    },
};

// Cycles a walk takes when advanced one cycle at a time.
uint32_t walk_cycles(GpuListWalker& w, Recorder& r, uint32_t limit = 100000) {
    // The limit keeps a walk that never ends from hanging the test. Such a walk returns the limit
    // itself, which then fails the comparison with the expected cost.
    uint32_t cycles = 0;
    while (w.active && cycles < limit) {
        dma_gpu_ll_advance(&w, 1, &kRecordingOps, &r);
        cycles++;
    }
    return cycles;
}

// Every field of a walker a restore or report reads.
std::vector<uint32_t> walker_fields(const GpuListWalker& w) {
    // Fields are flattened to one unsigned type so that whole records compare with a single
    // EXPECT_EQ. A rank of -1 becomes 0xFFFFFFFF, the same on both sides of a comparison.
    return {uint32_t(w.active),  uint32_t(w.state), uint32_t(w.emit_payload),
            uint32_t(w.aborted), w.node_addr,       w.next_addr,
            w.node_words,        w.node_words_done, w.cycles_to_step,
            w.nodes_walked,      w.words_walked,    uint32_t(w.ot_rank)};
}

using DmaWalkerTest = DmaTest;

// Each header and each payload word costs one cycle, so the mixed chain takes 3 headers + 2 words
// = 5. The expected rank is one less than the number of empty nodes in these chains: three give 2,
// two give 1, none gives -1.
TEST_F(DmaWalkerTest, CostIsOneCyclePerHeaderAndPayloadWord) {
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        uint32_t cycles;
        std::vector<uint32_t> emitted;
        int32_t rank;
    } cases[] = {
        {"three empty nodes",
         {{0x100, 0x200, {}}, {0x200, 0x300, {}}, {0x300, 0xFFFFFF, {}}},
         3,
         {},
         2},
        {"one node of three words", {{0x100, 0xFFFFFF, {0xA, 0xB, 0xC}}}, 4, {0xA, 0xB, 0xC}, -1},
        {"mixed chain",
         {{0x100, 0x200, {}}, {0x200, 0x300, {0x1, 0x2}}, {0x300, 0xFFFFFF, {}}},
         5,
         {0x1, 0x2},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Wipes the headers and payload of the previous case, which lie at the same low addresses.
        std::memset(memory_get_ram_ptr(), 0, 0x1000);
        lay_out(c.nodes);
        GpuListWalker w;
        Recorder r;
        dma_gpu_ll_start(&w, 0x100, DMA_GPU_LL_NODE_BUDGET);
        // A walk that has just started has its first header due on the very next cycle.
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
        EXPECT_EQ(walk_cycles(w, r), c.cycles);
        EXPECT_EQ(r.emitted, c.emitted);
        EXPECT_EQ(w.ot_rank, c.rank);
        EXPECT_EQ(r.completes, 1);
        EXPECT_EQ(r.last_aborted, 0);
        EXPECT_EQ(w.state, GPU_LL_IDLE);
        // 0xFFFFFFFF is the answer for an idle walker: no event is coming.
        EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu);

        // The same walk in one call of exactly that many cycles.
        Recorder whole;
        // The finished walker is started again without being rebuilt, so dma_gpu_ll_start has to
        // reset whatever the first walk left behind.
        dma_gpu_ll_start(&w, 0x100, DMA_GPU_LL_NODE_BUDGET);
        // Stopping one cycle short shows that the walk ends on its last cycle and no sooner, even
        // when the cycles arrive in a large batch.
        dma_gpu_ll_advance(&w, c.cycles - 1, &kRecordingOps, &whole);
        EXPECT_EQ(w.active, 1);
        dma_gpu_ll_advance(&w, 1, &kRecordingOps, &whole);
        EXPECT_EQ(w.active, 0);
        EXPECT_EQ(whole.emitted, c.emitted);
    }
}

TEST_F(DmaWalkerTest, BeginNodeNeverCostsACallOfItsOwn) {
    lay_out({{0x100, 0xFFFFFF, {0xA, 0xB}}});
    GpuListWalker w;
    Recorder r;
    dma_gpu_ll_start(&w, 0x100, DMA_GPU_LL_NODE_BUDGET);
    dma_gpu_ll_advance(&w, 1, &kRecordingOps, &r);  // header and begin-node
    EXPECT_EQ(r.begun, std::vector<uint32_t>{2});
    EXPECT_TRUE(r.emitted.empty());
    // The state is already past begin-node after one cycle, so the next cycle goes straight to the
    // first payload word.
    EXPECT_EQ(w.state, GPU_LL_PAYLOAD);
    dma_gpu_ll_advance(&w, 1, &kRecordingOps, &r);
    EXPECT_EQ(r.emitted, std::vector<uint32_t>{0xA});
}

// The controller's own table is walked by direct calls; any copy of it goes
// through the table. Both must give the same words, sources, hooks and
// records at every slice of cycles, the end of the walk included, and the
// GPU must find the walker the same at every word: through the end of the
// chain, an abort at the node budget, and a restored record that stands
// between a header and its node.
TEST_F(DmaWalkerTest, TheControllersTableWalksAsAnyCopyOfIt) {
    // Costs nine cycles: five headers and four words. Empty nodes stand before, between and after
    // the ones with payload, so the slices below cut the walk at different kinds of step.
    const std::vector<Node> chain = {{0x100, 0x1F0, {}},
                                     {0x1F0, 0x300, {0xE1000205, 0x11, 0x22}},
                                     {0x300, 0x400, {}},
                                     {0x400, 0x5A0, {0x44}},
                                     {0x5A0, 0xFFFFFF, {}}};
    // With a budget of 5 the nodes visited are 0x100, 0x200, 0x100, 0x200, 0x100, so the one
    // payload word 0x55 is sent three times before the abort.
    const std::vector<Node> loop = {{0x100, 0x200, {0x55}}, {0x200, 0x100, {}}};
    struct Case {
        const char* what;
        const std::vector<Node>* nodes;
        uint32_t budget;
        bool restored_before_node;
        std::vector<uint32_t> words, sources;
        bool aborted;
    } cases[] = {
        {"to the end of the chain",
         &chain,
         DMA_GPU_LL_NODE_BUDGET,
         false,
         {0xE1000205, 0x11, 0x22, 0x44},
         {0x1F4, 0x1F8, 0x1FC, 0x404},
         false},
        {"aborted at the node budget",
         &loop,
         5,
         false,
         {0x55, 0x55, 0x55},
         {0x104, 0x104, 0x104},
         true},
        {"restored before the first node's words",
         &chain,
         DMA_GPU_LL_NODE_BUDGET,
         true,
         {0xE1000205, 0x11, 0x22, 0x44},
         {0x1F4, 0x1F8, 0x1FC, 0x404},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(memory_get_ram_ptr(), 0, 0x1000);
        lay_out(*c.nodes);
        // The contents are equal and only the address differs, which is enough to send the walk
        // through the table's pointers instead of the direct calls.
        const GpuListOps copy = gpu_ll_ops;
        struct Seen {
            std::vector<uint32_t> sources, words, madrs, node_counts, records, at_words;
            uint32_t header_checks, end_madr;
            bool aborted;
        };
        Seen seen[2];
        const GpuListOps* tables[2] = {&gpu_ll_ops, &copy};
        for (int k = 0; k < 2; k++) {
            // Clears what the previous pass recorded. RAM has to survive the reset, since the
            // chain is laid out once for both passes.
            fake_dma_reset();
            GpuListWalker w;
            // Lets the fake GPU keep a snapshot of the walker at each word. The pointer refers to
            // a local, so it is taken back before the pass ends.
            g_fake_dma.gpu.watched_walker = &w;
            // The start address is given in the cached segment, while the expected sources are
            // physical addresses such as 0x1F4.
            dma_gpu_ll_start(&w, 0x80000100, c.budget);
            if (c.restored_before_node) {
                dma_gpu_ll_advance(&w, 2, tables[k], nullptr);  // two headers, then a node
                ASSERT_EQ(w.state, GPU_LL_PAYLOAD);
                // Two cycles read the headers at 0x100 and 0x1F0 and begin the second node, but
                // send no word yet. Setting the state back therefore gives a record standing just
                // before that node, and the expected words are those of the full chain.
                w.state = GPU_LL_BEGIN_NODE;
            }
            // Slices run 1, 2, 3, 1, 2 and so on, so the nine cycles of the full chain are spent
            // in five calls. A record is taken after every call, the one that ends the walk
            // included.
            for (uint32_t slice = 1; w.active; slice = slice % 3 + 1) {
                dma_gpu_ll_advance(&w, slice, tables[k], nullptr);
                for (uint32_t v : walker_fields(w)) seen[k].records.push_back(v);
            }
            for (const FakeGp0Word& g : g_fake_dma.gpu.gp0) {
                seen[k].sources.push_back(g.source);
                seen[k].words.push_back(g.word);
                seen[k].madrs.push_back(g.dma_madr);
            }
            for (const GpuListWalker& at : g_fake_dma.gpu.walker_at_word)
                for (uint32_t v : walker_fields(at)) seen[k].at_words.push_back(v);
            seen[k].node_counts = g_fake_dma.gpu.node_counts;
            seen[k].header_checks = g_fake_dma.gpu.header_checks;
            seen[k].end_madr = dma_read(madr_addr(2));
            seen[k].aborted = w.aborted != 0;
            g_fake_dma.gpu.watched_walker = nullptr;
        }
        // The first pass is checked against fixed values, and the second is then compared with the
        // first. A mistake shared by both passes would show only in the fixed values.
        EXPECT_EQ(seen[0].words, c.words);
        EXPECT_EQ(seen[0].sources, c.sources);
        EXPECT_EQ(seen[0].aborted, c.aborted);
        EXPECT_EQ(seen[1].aborted, c.aborted);
        // Only a chain walked to its end leaves the terminator in MADR; an aborted loop never
        // reaches one.
        if (!c.aborted) {
            EXPECT_EQ(seen[0].end_madr, 0xFFFFFFu);
        }
        EXPECT_EQ(seen[0].sources, seen[1].sources);
        EXPECT_EQ(seen[0].words, seen[1].words);
        EXPECT_EQ(seen[0].madrs, seen[1].madrs);
        EXPECT_EQ(seen[0].node_counts, seen[1].node_counts);
        EXPECT_EQ(seen[0].header_checks, seen[1].header_checks);
        EXPECT_EQ(seen[0].records, seen[1].records);
        EXPECT_EQ(seen[0].at_words, seen[1].at_words);
        EXPECT_EQ(seen[0].end_madr, seen[1].end_madr);
    }
}

// The list hooks are called only while their watch word is nonzero, and a
// hook that clears it midway ends the calls there; the walk (its records at
// every slice and word, the GPU's node calls, the words, the budget) is the
// same whichever way, through the controller's table and a copy of it.
struct HookCall {
    // 'h' is a call of the header hook and 'n' one of the node hook. For 'h' the value is the
    // whole header word, for 'n' just the word count.
    char kind;
    uint32_t node, value;
    bool operator==(const HookCall&) const = default;
};
// These live at file scope because the hook lambdas capture nothing. s_drop_watch_at is the node
// whose header hook clears the watch word; 0 means it is never cleared, as no chain here has a
// node at 0.
uint32_t s_list_watch, s_drop_watch_at;
std::vector<HookCall> s_hook_calls;

TEST_F(DmaWalkerTest, ListHooksRunExactlyWhileTheirWatchWordIsSet) {
    const std::vector<Node> chain = {{0x100, 0x200, {}},
                                     {0x200, 0x300, {}},
                                     {0x300, 0x400, {0xE1000205, 0x11}},
                                     {0x400, 0x500, {}},
                                     {0x500, 0xFFFFFF, {}}};
    const std::vector<Node> loop = {{0x100, 0x100, {}}};
    // The full sequence is one header call and then one node call per node. Clearing the watch at
    // 0x300 leaves the first 5 calls, ending with that node's header; clearing it at 0x400 leaves
    // the first 7.
    const std::vector<HookCall> every = {
        {'h', 0x100, 0x200},      {'n', 0x100, 0}, {'h', 0x200, 0x300}, {'n', 0x200, 0},
        {'h', 0x300, 0x02000400}, {'n', 0x300, 2}, {'h', 0x400, 0x500}, {'n', 0x400, 0},
        {'h', 0x500, 0xFFFFFF},   {'n', 0x500, 0}};
    struct Case {
        const char* what;
        const std::vector<Node>* nodes;
        uint32_t budget, watch, drop_at;
        std::vector<HookCall> calls;
    } cases[] = {
        {"watched", &chain, DMA_GPU_LL_NODE_BUDGET, 1, 0, every},
        {"not watched", &chain, DMA_GPU_LL_NODE_BUDGET, 0, 0, {}},
        {"cleared at the node", &chain, DMA_GPU_LL_NODE_BUDGET, 1, 0x300,
         std::vector<HookCall>(every.begin(), every.begin() + 5)},
        {"cleared after it", &chain, DMA_GPU_LL_NODE_BUDGET, 1, 0x400,
         std::vector<HookCall>(every.begin(), every.begin() + 7)},
        {"self loop watched",
         &loop,
         4,
         1,
         0,
         {{'h', 0x100, 0x100},
          {'n', 0x100, 0},
          {'h', 0x100, 0x100},
          {'n', 0x100, 0},
          {'h', 0x100, 0x100},
          {'n', 0x100, 0},
          {'h', 0x100, 0x100},
          {'n', 0x100, 0}}},
        {"self loop not watched", &loop, 4, 0, 0, {}},
    };
    // The hook table is global and would outlast this test, so it is kept here and put back at the
    // end.
    const DmaHostHooks saved = g_dma_host_hooks;
    DmaHostHooks hooks{};
    hooks.list_header = [](uint32_t node, uint32_t header) {
        if (!s_list_watch) return;
        s_hook_calls.push_back({'h', node, header});
        // Clearing after the push keeps this header in the record, while the node hook for the
        // same node is already cut off.
        if (node == s_drop_watch_at) s_list_watch = 0;
    };
    hooks.list_node = [](uint32_t node, uint32_t words) {
        if (s_list_watch) s_hook_calls.push_back({'n', node, words});
    };
    // The walk is given the address of the word and not its value, so a change made inside a hook
    // can take effect in the middle of a walk.
    hooks.list_watch = &s_list_watch;
    dma_attach_host_hooks(&hooks);
    struct Seen {
        std::vector<uint32_t> records, at_words, words, node_counts;
        bool operator==(const Seen&) const = default;
    };
    // Index 0 holds the reference for the chain and index 1 the one for the self loop, chosen
    // below by which node list a case points at.
    Seen reference[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(memory_get_ram_ptr(), 0, 0x1000);
        lay_out(*c.nodes);
        const GpuListOps copy = gpu_ll_ops;
        const GpuListOps* tables[2] = {&gpu_ll_ops, &copy};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k ? "through a copy" : "through the controller's table");
            fake_dma_reset();
            // Set again for each pass, because a hook may have cleared the word during the one
            // before.
            s_list_watch = c.watch;
            s_drop_watch_at = c.drop_at;
            s_hook_calls.clear();
            GpuListWalker w;
            g_fake_dma.gpu.watched_walker = &w;
            dma_gpu_ll_start(&w, 0x80000100, c.budget);
            Seen seen;
            for (uint32_t slice = 1; w.active; slice = slice % 3 + 1) {
                dma_gpu_ll_advance(&w, slice, tables[k], nullptr);
                for (uint32_t v : walker_fields(w)) seen.records.push_back(v);
            }
            g_fake_dma.gpu.watched_walker = nullptr;
            for (const GpuListWalker& at : g_fake_dma.gpu.walker_at_word)
                for (uint32_t v : walker_fields(at)) seen.at_words.push_back(v);
            for (const FakeGp0Word& g : g_fake_dma.gpu.gp0) seen.words.push_back(g.word);
            seen.node_counts = g_fake_dma.gpu.node_counts;
            EXPECT_EQ(s_hook_calls, c.calls);
            // The first case of each chain walks it watched; the rest match it.
            Seen& ref = reference[c.nodes == &loop];
            // Only the two plainly watched cases meet this condition, on their first pass. They
            // must stay ahead of the other cases of their chain in the table, or those would be
            // compared with an empty reference.
            if (c.watch && !c.drop_at && k == 0)
                ref = seen;
            else
                EXPECT_TRUE(seen == ref);
        }
    }
    EXPECT_EQ(reference[0].words, (std::vector<uint32_t>{0xE1000205, 0x11}));
    EXPECT_EQ(reference[0].node_counts, (std::vector<uint32_t>{0, 0, 2, 0, 0}));
    // A budget of 4 on a node that links to itself begins that node four times, each with no
    // words.
    EXPECT_EQ(reference[1].node_counts, (std::vector<uint32_t>{0, 0, 0, 0}));
    g_dma_host_hooks = saved;
}

// The controller's walk reads RAM itself only while nothing watches the bus:
// an armed read watch sees every header and word the walk reads.
TEST_F(DmaWalkerTest, AnArmedReadWatchSeesEveryWordTheWalkReads) {
    lay_out({{0x100, 0x200, {0xE1000000, 0xE2000000}}, {0x200, 0xFFFFFF, {}}});
    // Static so that the lambda can reach it without a capture; it is cleared first because it
    // would keep its contents if the test ran again in the same process.
    static std::vector<uint32_t> watched;
    watched.clear();
    debug_server_attach_ram_read_watch(
        [](uint32_t offset, uint32_t) { watched.push_back(offset); });
    // The flag is raised after the callback is attached and lowered before it is detached, so it
    // is never set here without a callback behind it.
    g_ram_read_watch_active = 1;
    GpuListWalker w;
    dma_gpu_ll_start(&w, 0x100, DMA_GPU_LL_NODE_BUDGET);
    // One call with the largest cycle count walks the whole list; the cycles left over after the
    // end are simply not used.
    dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
    g_ram_read_watch_active = 0;
    debug_server_attach_ram_read_watch(nullptr);
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(watched, (std::vector<uint32_t>{0x100, 0x104, 0x108, 0x200}));
}

TEST_F(DmaWalkerTest, NoOpsOrNoReaderOrNoCyclesDoNothing) {
    lay_out({{0x100, 0xFFFFFF, {}}});
    GpuListWalker w;
    dma_gpu_ll_start(&w, 0x100, 4);
    GpuListOps no_reader = kRecordingOps;
    no_reader.read_word = nullptr;
    // A missing table, a missing reader and zero cycles must each leave the walk active and
    // untouched, not end or abort it.
    dma_gpu_ll_advance(&w, 10, nullptr, nullptr);
    dma_gpu_ll_advance(&w, 10, &no_reader, nullptr);
    Recorder r;
    dma_gpu_ll_advance(&w, 0, &kRecordingOps, &r);
    EXPECT_EQ(w.nodes_walked, 0u);
    EXPECT_EQ(w.active, 1);
    dma_gpu_ll_cancel(&w);
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(w.state, GPU_LL_IDLE);
}

// Channel 2 in linked-list mode, started by a guest store outside device
// service: the CPU stalls while guest time passes.
class DmaLinkedListTest : public DmaTest {
protected:
    // The third argument, the block count, is 0 because a linked list takes its lengths from the
    // node headers. Sync mode 2 selects the linked list.
    void start_list(uint32_t address) { start(2, address, 0, kBusy | kToDevice | sync(2)); }
};

// The list costs three headers and three words, so six cycles pass inside the store, and by the
// time it returns the channel is idle and its interrupt has been raised.
TEST_F(DmaLinkedListTest, GuestStoreRunsTheWalkToItsEndWithTimePassing) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0x1200, {0x11, 0x22, 0x33}}, {0x1200, 0xFFFFFF, {}}});
    // Bits 18 and 23 of the interrupt register enable channel 2 and the master switch. After the
    // walk it reads 0x84840000, with channel 2's flag in bit 26 and the master flag in bit 31
    // added.
    dma_write(0x1F8010F4, 0x00840000);
    g_debug_last_store_pc = 0x80012340;
    psx_cycle_count = 1000;
    fake_dma_run(0);
    const DmaGpuOtStats base = ot_stats();
    start_list(0x80001000);

    EXPECT_EQ(psx_cycle_count, 1000u + 6);
    ASSERT_EQ(g_fake_dma.gpu.gp0.size(), 3u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[0].source, 0x1104u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[2].source, 0x110Cu);
    EXPECT_EQ(g_fake_dma.gpu.gp0[2].word, 0x33u);
    // The depth is above zero while a word is being sent and must be back at zero once the store
    // returns.
    EXPECT_GT(g_fake_dma.gpu.gp0[2].dma_depth, 0);
    EXPECT_EQ(g_fake_dma.gpu.gp0[2].dma_ch, 2u);
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_fake_dma.gpu.node_counts, (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(g_fake_dma.gpu.header_checks, 3u);
    EXPECT_EQ(g_fake_dma.gpu.prepass, std::vector<uint32_t>{0x1000});
    EXPECT_EQ(g_fake_dma.gpu.ws_begins, 1u);
    EXPECT_EQ(g_fake_dma.gpu.ws_ends, 1u);
    EXPECT_EQ(g_fake_dma.gpu.timeline_kinds, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(dma_read(madr_addr(2)), 0xFFFFFFu);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x84840000u);
    EXPECT_EQ(fake_dma_irq_count(3), 1u);

    const DmaGpuOtStats s = ot_stats();
    EXPECT_EQ(s.starts - base.starts, 1u);
    EXPECT_EQ(s.completes - base.completes, 1u);
    EXPECT_EQ(s.nodes_last, 3u);
    // Headers count as words in the statistics: 3 headers + 3 payload words = 6.
    EXPECT_EQ(s.words_last, 6u);
    EXPECT_EQ(s.cycles_last, 6u);
    EXPECT_EQ(s.initiator_pc, 0x80012340u);
    EXPECT_EQ(s.active, 0);
}

// The wait is the walk's whole length at once, looked ahead from the chain:
// as long as a walk one step at a time takes, and one wait only. With
// another transfer under way (which could write the chain meanwhile) the
// walk goes a step at a time, to the same end. The look ahead reads RAM
// itself unless a read watch asks for the bus, and either way follows
// links into RAM's mirrors as the walk does.
TEST_F(DmaLinkedListTest, TheWaitIsTheWalksLengthLookedAheadInOneGo) {
    // 255 is the largest payload a header's count byte can express. The node fills 0x1000 up to
    // 0x1400 and so stays clear of the next one at 0x1800.
    std::vector<uint32_t> long_payload(255);
    for (uint32_t i = 0; i < 255; i++) long_payload[i] = i;
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        bool other_transfer;
        bool read_watched = false;
    } cases[] = {
        {"one empty node", {{0x1000, 0xFFFFFF, {}}}, false},
        {"a full node then an empty one",
         {{0x1000, 0x1800, long_payload}, {0x1800, 0xFFFFFF, {}}},
         false},
        {"empty and payload nodes mixed",
         {{0x1000, 0x1100, {}},
          {0x1100, 0x1200, {0x1, 0x2, 0x3}},
          {0x1200, 0x1300, {}},
          {0x1300, 0xFFFFFF, {0x4}}},
         false},
        {"the same with an MDEC output waiting",
         {{0x1000, 0x1100, {}},
          {0x1100, 0x1200, {0x1, 0x2, 0x3}},
          {0x1200, 0x1300, {}},
          {0x1300, 0xFFFFFF, {0x4}}},
         true},
        {"links into RAM's mirrors",
         {{0x1000, 0x601100, {0x1}}, {0x1100, 0x201200, {}}, {0x1200, 0xFFFFFF, {0x2, 0x3}}},
         false},
        {"the same with a read watched",
         {{0x1000, 0x601100, {0x1}}, {0x1100, 0x201200, {}}, {0x1200, 0xFFFFFF, {0x2, 0x3}}},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture sets up once per test, so it is called again here to give each case a fresh
        // machine.
        SetUp();
        lay_out(c.nodes);
        g_ram_read_watch_active = c.read_watched;
        GpuListWalker w;
        Recorder r;
        dma_gpu_ll_start(&w, 0x1000, DMA_GPU_LL_NODE_BUDGET);
        // The expected length comes from a separate walker with the recording table, run before
        // the channel is started. In the mirrored chain it follows 0x601100 to 0x1100 and 0x201200
        // to 0x1200.
        const uint32_t one_at_a_time = walk_cycles(w, r);

        if (c.other_transfer) start(1, 0x30000, 0x10, kBusy | sync(0));
        psx_cycle_count = 500;
        fake_dma_run(0);
        // Taken after the other transfer has started, so that only the service calls made during
        // the list's own wait are counted.
        const uint64_t calls = g_fake_dma.service_calls;
        start(2, 0x1000, 0, kBusy | kToDevice | sync(2));
        EXPECT_EQ(psx_cycle_count, 500u + one_at_a_time);
        EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
        EXPECT_EQ(g_fake_dma.gpu.gp0.size(), r.emitted.size());
        // The mixed chain has 4 headers and 4 words. With another transfer under way that makes 8
        // service calls, one per cycle; otherwise one call covers the whole wait.
        EXPECT_EQ(g_fake_dma.service_calls - calls, c.other_transfer ? one_at_a_time : 1u);
        g_ram_read_watch_active = 0;
    }
}

TEST_F(DmaLinkedListTest, PendingCycleBatchIsChargedWithTheFirstStep) {
    lay_out({{0x1000, 0xFFFFFF, {}}});
    g_psx_cyc_batch = 40;
    g_psx_cyc_batch_limit = 64;
    start_list(0x1000);
    // The 40 cycles still waiting in the batch are added along with the single cycle of the one
    // header, and the batch and its limit are both left at zero.
    EXPECT_EQ(psx_cycle_count, 41u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

TEST_F(DmaLinkedListTest, ConservativeSteppingGoesThroughTheSlowPath) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0xFFFFFF, {}}});
    g_event_step_conservative = 1;
    // Called after the flag changes, as the other tests here do whenever they change a flag that
    // decides how cycles are charged.
    psx_cyc_regime_update();
    start_list(0x1000);
    EXPECT_EQ(g_fake_dma.slow_cycles, 2u);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
}

// Both payload words still reach the GPU and the busy bit still falls; only the cycle count stays
// where it was.
TEST_F(DmaLinkedListTest, RenderPassDrawsTheWholeListWithoutTime) {
    lay_out({{0x1000, 0x1100, {0x1}}, {0x1100, 0xFFFFFF, {0x2}}});
    psx_render_pass_set(1);
    start_list(0x1000);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_fake_dma.gpu.gp0.size(), 2u);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
}

TEST_F(DmaLinkedListTest, SelfLoopAbortsAfterTheNodeBudget) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0x1100, {}}});
    dma_write(0x1F8010F4, 0x00840000);
    start_list(0x1000);
    // The node at 0x1000 is begun once and the one at 0x1100 takes the other 262,143 turns.
    EXPECT_EQ(g_fake_dma.gpu.node_counts.size(), 262144u);
    // 262,144 headers, then the step that finds the budget spent.
    EXPECT_EQ(psx_cycle_count, 262145u);
    // MADR is left at the looping node, and channel 2's interrupt flag is raised for an abort just
    // as for a normal end.
    EXPECT_EQ(dma_read(madr_addr(2)), 0x1100u);
    EXPECT_EQ(dma_read(0x1F8010F4) & (1u << 26), 1u << 26);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(fake_dma_irq_count(3), 1u);
}

TEST_F(DmaLinkedListTest, InDeviceServiceTheWalkRunsThroughLaterAdvances) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0xFFFFFF, {0x7, 0x8}}});
    const DmaGpuOtStats base = ot_stats();
    // The flag is set only around the store. The start then sees device service in progress and
    // returns without stalling, leaving the walk for later.
    psx_in_device_service = 1;
    psx_cyc_regime_update();
    start_list(0x1000);
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);

    // A second start while it runs is dropped, not restarted.
    dma_write(chcr_addr(2), kBusy | kToDevice | sync(2));
    DmaGpuOtStats s = ot_stats();
    EXPECT_EQ(s.starts - base.starts, 1u);
    EXPECT_EQ(s.starts_dropped - base.starts_dropped, 1u);
    EXPECT_EQ(s.active, 1);

    // Polling CHCR while the walk runs counts polls.
    (void)dma_read(chcr_addr(2));
    // Three cycles cover two headers and the first payload word; the fourth, below, sends the last
    // word and ends the walk.
    fake_dma_run(3);
    EXPECT_EQ(g_fake_dma.gpu.gp0.size(), 1u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    fake_dma_run(1);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    (void)dma_read(chcr_addr(2));
    s = ot_stats();
    // CHCR is read once during the walk and once after it, so two reads are counted in total but
    // only one of them as a poll of a running walk.
    EXPECT_EQ(s.reads_total - base.reads_total, 2u);
    EXPECT_EQ(s.reads_in_walk - base.reads_in_walk, 1u);
}

TEST_F(DmaLinkedListTest, ReplayLeavesTheWalkToLaterService) {
    lay_out({{0x1000, 0xFFFFFF, {}}});
    g_ls_replay_active = 1;
    psx_cyc_regime_update();
    start_list(0x1000);
    // The store returns with the walk still pending and no time passed, although no device service
    // is in progress.
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(psx_cycle_count, 0u);
}

TEST_F(DmaLinkedListTest, CancelMidWalkKeepsMadrAndRecordsTheCancel) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0xFFFFFF, {0x7, 0x8}}});
    dma_write(0x1F8010F4, 0x00840000);
    const DmaGpuOtStats base = ot_stats();
    psx_in_device_service = 1;
    psx_cyc_regime_update();
    start_list(0x1000);
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    (void)dma_read(chcr_addr(2));
    // Two cycles take both headers, so the second node has been begun but neither of its words has
    // been sent when the cancel arrives.
    fake_dma_run(2);
    g_debug_last_store_pc = 0x8000BEEF;
    // Writing CHCR without the busy bit is what cancels the walk.
    dma_write(chcr_addr(2), kToDevice | sync(2));
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    // MADR still holds the start of the list although two nodes were walked, and a cancel raises
    // neither the channel's flag nor an interrupt.
    EXPECT_EQ(dma_read(madr_addr(2)), 0x1000u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x00840000u);
    EXPECT_TRUE(g_fake_dma.irqs.empty());
    EXPECT_EQ(g_fake_dma.gpu.ws_ends, 1u);

    const DmaGpuOtStats s = ot_stats();
    EXPECT_EQ(s.cancels - base.cancels, 1u);
    ASSERT_EQ(s.cancel_ring_count - base.cancel_ring_count, 1u);
    // The ring has eight entries and its count keeps running, so the count taken before the
    // cancel, modulo 8, gives the slot it was written to. A baseline of 9 would mean slot 1.
    const DmaGpuOtCancel& c = s.cancel_ring[base.cancel_ring_count % 8];
    EXPECT_EQ(c.pc, 0x8000BEEFu);
    EXPECT_EQ(c.chcr, kToDevice | sync(2));
    EXPECT_EQ(c.nodes, 2u);
    // The two words are the two headers, as no payload had been sent.
    EXPECT_EQ(c.words, 2u);
    EXPECT_EQ(c.cycles, 2u);
    EXPECT_EQ(c.polls, 1u);
    // Further cycles must not revive the cancelled walk and send its remaining words.
    fake_dma_run(100);
    EXPECT_TRUE(g_fake_dma.gpu.gp0.empty());
}

TEST_F(DmaLinkedListTest, DisabledChannelHoldsTheWalkButNotTheInterruptBound) {
    lay_out({{0x1000, 0x1100, {}}, {0x1100, 0xFFFFFF, {}}});
    psx_in_device_service = 1;
    psx_cyc_regime_update();
    start_list(0x1000);
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    // Clears bit 11, the enable bit of channel 2 in DPCR, and leaves the other channels enabled.
    dma_write(kDpcr, kAllEnabled & ~(8u << 8));
    fake_dma_run(50);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    // A held walk has no event of its own to wait for, yet the interrupt bound still answers 1.
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(8), 1u);
    dma_write(kDpcr, kAllEnabled);
    // The full cost of two headers is still due, because the 50 cycles spent while disabled moved
    // nothing.
    fake_dma_run(2);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(DmaLinkedListTest, NodesInTheModArenaAreFollowedAndOthersFoldIntoRam) {
    const uint32_t guest = psx_mod_gpu_dma_memory_alloc(16, 4);
    ASSERT_NE(guest, 0u);
    const uint32_t arena_off = guest - PSX_MOD_GPU_DMA_GUEST_BASE;
    // A link has only 24 bits, so the arena node is named by its offset above 0x00800000 and not
    // by its guest address.
    const uint32_t node = 0x00800000u + arena_off;
    const uint32_t header = 1u << 24 | 0x201100u;  // beyond RAM: folds to 0x1100
    // The node is copied in by hand because lay_out writes to RAM only.
    std::memcpy(mod_gpu_dma_memory + arena_off, &header, 4);
    const uint32_t payload = 0xA7E4A;
    std::memcpy(mod_gpu_dma_memory + arena_off + 4, &payload, 4);
    lay_out({{0x1000, node, {}}, {0x1100, 0xFFFFFF, {0x5}}});
    start_list(0x1000);
    // Gives the arena back before the checks, since a failing ASSERT leaves the test at once and
    // would skip anything after it.
    mod_gpu_dma_memory_used = 0;
    ASSERT_EQ(g_fake_dma.gpu.gp0.size(), 2u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[0].source, node + 4);
    EXPECT_EQ(g_fake_dma.gpu.gp0[0].word, payload);
    EXPECT_EQ(g_fake_dma.gpu.gp0[1].source, 0x1104u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[1].word, 0x5u);
}

}  // namespace
