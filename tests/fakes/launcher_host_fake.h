// Fake of the launcher's host: the program entry's checks (disc, BIOS, memory
// card, disc conversion, BIOS preparation), the code-generation host's jobs,
// tool-chain answers and persist callbacks, each answering from a script and
// recording its calls; network play is the null table this program passes.
// launcher_host_fake_fill_psx fills a configuration record as the PlayStation
// host does, with these fakes in its callback slots.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_entry.h"

// One scripted answer of a check: the result and the record written.
struct LauncherFakeDiscReply {
    int result = 1;
    TarvoLauncherCDiscVerify record{};
};
struct LauncherFakeJobReply {
    int result = 1;
    std::string output;  // written to the output buffer on success
    std::string error;   // written to the error buffer on failure
};

struct LauncherHostFake {
    // Disc check: the reply of a path when scripted, else `disc_default`.
    LauncherFakeDiscReply disc_default;
    std::map<std::string, LauncherFakeDiscReply> disc_by_path;
    std::vector<std::string> disc_calls;

    int bios_result = 1;
    TarvoLauncherCBiosVerify bios_record{};
    std::vector<std::string> bios_calls;

    int memcard_result = 1;
    TarvoLauncherCMemcard memcard_record{};
    std::vector<std::string> memcard_calls;

    // Transfer Pak summaries of another console's host; calls as
    // "<rom>|<save or (null)>".
    int tpak_result = 1;
    TarvoLauncherCTpakInfo tpak_record{};
    std::vector<std::string> tpak_calls;

    // Jobs, by name: "generate", "rebuild", "pgo", "prepare_disc", "bios_prepare",
    // "ensure_toolchain"; calls recorded as "<name>:<input>".
    std::map<std::string, LauncherFakeJobReply> jobs;
    std::vector<std::string> job_calls;
    // What every job reports once before it ends: the fraction (the BIOS job
    // reports it as a double) and the text; `report_progress` 0 reports
    // nothing.
    int report_progress = 1;
    double progress_fraction = 0.5;
    std::string progress_text;  // "" reports the job's name

    int toolchain_ready = 1;
    int toolchain_update = 0;
    std::string toolchain_local = "v1";
    std::string toolchain_remote = "v2";
    const char* toolchain_repair_note = "Repair the tool chain.";

    int persist_result = 1;
    // "setup:<disc>|<bios>" or "discs:<d0>,<d1>...|<bios>".
    std::vector<std::string> persist_calls;
};
extern LauncherHostFake g_launcher_host_fake;

void launcher_host_fake_reset();

// Job gate for tests of a running job: while held, a job that has reported
// its progress waits until launcher_host_fake_release_job. Jobs run on the
// launcher's worker thread, so the script above is read once per job.
void launcher_host_fake_hold_jobs(bool hold);
void launcher_host_fake_release_job();
// Waits (up to 5 s) until a held job has reported and waits at the gate.
bool launcher_host_fake_wait_until_held();

int launcher_fake_disc_verify(const char* path, TarvoLauncherCDiscVerify* out);
int launcher_fake_bios_verify(const char* path, TarvoLauncherCBiosVerify* out);
int launcher_fake_memcard_inspect(const char* path, TarvoLauncherCMemcard* out);
int launcher_fake_tpak_inspect(const char* rom, const char* save, void* out);

// The entry's and the profile step's fields of the PlayStation host (title,
// console "PLAYSTATION"/"psx", media noun "Disc", offers, texts, checks); no
// network-play table, no mod provider.
void launcher_host_fake_fill_psx(TarvoLauncherCConfig* config, const char* title);
// The code-generation host's fields: setup offers, jobs, tool chain, persist
// callbacks, and the disc set when `discs` is given.
void launcher_host_fake_fill_codegen(TarvoLauncherCConfig* config, const TarvoLauncherCDisc* discs,
                                     int disc_count);
