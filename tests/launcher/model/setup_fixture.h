// A launcher model with the faked PlayStation and code-generation hosts, for
// the BIOS, job, sidecar and setup tests. Jobs run on the real worker; `run`
// polls until the job (and any job it chains) has ended.
#pragma once

#include <chrono>
#include <fstream>
#include <thread>

#include "host/startup/runtime_paths.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_job.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_sidecars.h"
#include "media_fixture.h"

class SetupFixture : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        launcher_host_fake_fill_psx(&config_, "Sample");
        g_launcher_host_fake.disc_default.record.verdict = 1;  // discs are accepted
        launcher_host_fake_fill_codegen(&config_, nullptr, 0);
        // Sidecars land in scratch folders: the working folder and a pinned
        // program folder.
        work_ = dir_ + "/work";
        exe_dir_ = dir_ + "/exe";
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(exe_dir_);
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(work_);
        runtime_paths_set_module_path_for_test(exe_dir_ + "/brantovex");
        take_host();
    }
    void TearDown() override {
        launcher_prep_job_wait();
        runtime_paths_set_module_path_for_test({});
        std::filesystem::current_path(old_cwd_);
        MediaFixture::TearDown();
    }

    // The host copy of the fields these operations read.
    void take_host() {
        const TarvoLauncherCConfig& c = config_;
        take_config(c);
        LauncherModel& m = this->m();
        m.host.bios_offered = uint8_t(c.bios_offered);
        m.host.bios_verify = c.bios_verify;
        m.host.bios_verify_user = c.bios_verify_user;
        m.host.bios_file_name = c.bios_file_name;
        m.host.bios_prepare = c.bios_prepare;
        m.host.bios_prepare_title = c.bios_prepare_title;
        m.host.setup_offered = uint8_t(c.setup_offered);
        m.host.setup_required = uint8_t(c.setup_required);
        m.host.generate = c.generate;
        m.host.prepare_disc = c.prepare_disc;
        m.host.rebuild = c.rebuild;
        m.host.pgo_optimize = c.pgo_optimize;
        m.host.build_after_generate = uint8_t(c.build_after_generate);
        m.host.relaunch_after_build = uint8_t(c.relaunch_after_build);
        m.host.toolchain_offered = uint8_t(c.toolchain_offered);
        m.host.toolchain_ready = c.toolchain_ready;
        m.host.ensure_toolchain = c.ensure_toolchain;
        m.host.persist_setup = c.persist_setup;
        m.host.persist_discs = c.persist_discs;
        m.host.netplay_enabled = uint8_t(c.netplay_enabled);
    }

    // Polls like the window does until no job runs; false after 5 s.
    bool run() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m().job_running) {
            if (std::chrono::steady_clock::now() > end) return false;
            launcher_model_poll_prepare_disc(&m());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void script_bios(int usable, int needs_prepare, const char* message = "") {
        TarvoLauncherCBiosVerify& r = g_launcher_host_fake.bios_record;
        r = {};
        r.usable = usable;
        r.needs_prepare = needs_prepare;
        snprintf(r.message, sizeof r.message, "%s", message);
    }

    TarvoLauncherCConfig config_{};
    std::string work_, exe_dir_;
    std::filesystem::path old_cwd_;
};
