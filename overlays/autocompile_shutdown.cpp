// The state of background compilation and its shutdown, in an object of
// their own: the orderly shutdown stops a run without pulling in the
// machinery that starts one.
#include "overlays/autocompile_internal.h"
#include "overlays/overlay_publish.h"
#include "platform/process_group.h"

namespace {
AutocompileState s;
AutocompileSync s_sync;
}  // namespace

AutocompileState& autocompile_state() { return s; }
AutocompileSync& autocompile_sync() { return s_sync; }

void autocompile_join_workers() {
    if (s_sync.s_prepare_thread.joinable()) s_sync.s_prepare_thread.join();
    if (s_sync.s_watch_thread.joinable()) s_sync.s_watch_thread.join();
}

void autocompile_close_job() {
    BrantovexV4::platform_kill_group(s.s_job);
    s.s_job = 0;
}

bool publish_discard_all() {
    PublishEntry *raw = nullptr, *ready = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        if (s.s_publish_preparing || s.s_publish_commit_active) return false;
        raw = s.s_publish_raw_head;
        ready = s.s_publish_ready_head;
        s.s_publish_raw_head = s.s_publish_raw_tail = nullptr;
        s.s_publish_ready_head = s.s_publish_ready_tail = nullptr;
        s.s_publish_ready_count = 0;
        s_sync.s_publish_cv.notify_all();
    }
    while (raw) {
        PublishEntry* next = raw->next;
        delete raw;
        raw = next;
    }
    while (ready) {
        PublishEntry* next = ready->next;
        overlay_loader_discard_prepared(ready->prepared);
        delete ready;
        ready = next;
    }
    return true;
}

extern "C" int autocompile_shutdown(void) {
    if (!s.lock_ready) return 0;
    const int previous = autocompile_load_state();
    int group = 0, proc = 0;
    {
        std::lock_guard<std::mutex> hold(s_sync.s_out_lock);
        s.s_publish_stop = 1;
        s_sync.s_publish_cv.notify_all();
        group = s.s_job;
        proc = s.s_proc;
    }
    // Ending the group closes the pipe, which ends the watch thread.
    BrantovexV4::platform_kill_group(group != 0 ? group : proc);
    autocompile_join_workers();
    s.s_job = 0;
    publish_discard_all();
    autocompile_store_state(kAutocompileIdle);
    return previous;
}
