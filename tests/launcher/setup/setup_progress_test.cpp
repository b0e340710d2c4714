// The setup progress modal (status fitting, warnings, a bar that never moves,
// reopening), the wizard's pick answers, and its links opened through
// xdg-open.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/ui/setup_wizard.h"
#include "wizard_fixture.h"

namespace {

using SetupProgress = WizardFixture;

// Checks the setup progress modal, the answers to the wizard's file pickers and its web links,
// mostly by drawing frames through the shared wizard fixture. valid_utf8_prefix() supports the
// fitting test by rejecting text cut inside a character. The modal tests set the job fields of the
// model by hand and look at the window ImGui keeps, while the picker test lets a faked job run to
// its end. The link tests swap PATH for a scratch folder and read back what a small script was
// called with.
bool valid_utf8_prefix(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >>
        // 4 is 14, so three. A continuation byte such as 0xA9 fits no case and gives 0.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // The zero test also keeps the loop moving, since i would not advance by 0. The size test
        // catches a last character that lacks bytes.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(SetupProgressStatus, WarningsByTheirMarkers) {
    struct Row {
        const char* status;
        bool warning;
    };
    // Case decides: "Do not closely watch" counts, while "Please do not close" and a lower-case
    // "warning" do not.
    const Row rows[] = {{"WARNING: disc unreadable", true}, {"Step 3: DO NOT unplug", true},
                        {"Do not closely watch", true},     {"Please do not close", false},
                        {"warning in lower case", false},   {"Compiling 12/40", false}};
    for (const Row& r : rows) EXPECT_EQ(setup_status_is_warning(r.status), r.warning) << r.status;
}

TEST_F(SetupProgress, LongStatusIsCutAtACharacterBoundary) {
    init();
    frame([&] {
        // Two text lines and one unit more, so two lines fit and a third does not.
        const float width = 200, block = 2 * ImGui::GetTextLineHeight() + 1;
        char out[260];
        EXPECT_STREQ(setup_fit_status("Compiling 12/40", width, block, out), "Compiling 12/40");
        // 300 characters of two- and three-byte text: far more than two lines.
        for (const char* unit : {"\xC3\xA9", "\xE2\x82\xAC"}) {
            std::string text;
            for (int i = 0; i < 300; ++i) text += unit;
            const std::string fitted = setup_fit_status(text.c_str(), width, block, out);
            // The ellipsis takes three bytes in UTF-8, so a longer result proves that some text is
            // left and keeps the subtraction below from wrapping.
            ASSERT_GT(fitted.size(), 3u);
            EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
            EXPECT_TRUE(valid_utf8_prefix(fitted));
            // What stands before the ellipsis must be the unchanged beginning of the text.
            EXPECT_EQ(text.compare(0, fitted.size() - 3, fitted, 0, fitted.size() - 3), 0);
            EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, width).y, block);
            // The cut is the longest that fits: one more character would not.
            const std::string longer =
                text.substr(0, fitted.size() - 3 + std::strlen(unit)) + "\xE2\x80\xA6";
            EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, width).y, block);
        }
    });
}

TEST_F(SetupProgress, BarStaysPutAndTheModalStaysOpen) {
    init();
    m().setup_wizard_open = 0;
    m().job_running = 1;  // no worker: the poll leaves the fields as set
    std::string long_status;
    for (int i = 0; i < 120; ++i) long_status += "\xC3\xA9";
    float height[3] = {};
    const char* statuses[3] = {"", "short", long_status.c_str()};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(m().job_status, sizeof m().job_status, "%s", statuses[i]);
        // Only the middle round has a known fraction. Equal heights over the three rounds thus
        // show that neither the status length nor a missing fraction resizes the modal.
        m().job_progress = i == 1 ? 0.5f : -1.0f;
        // ImGui fits a window to content measured in an earlier frame, so the size is read only
        // after a few frames.
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(frame().progress);
        ImGuiWindow* w = ImGui::FindWindowByName(kProgressTitle);
        ASSERT_NE(w, nullptr);
        height[i] = w->SizeFull.y;
        EXPECT_EQ(w->SizeFull.x, 480);
    }
    EXPECT_EQ(height[0], height[1]);
    EXPECT_EQ(height[1], height[2]);

    // Escape with keyboard navigation on leaves it open.
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeyMap[ImGuiKey_Space] = 32;  // navigation needs it mapped
    // The key is down for one frame and then released. The frames after it are checked too, as a
    // closed popup may show only later.
    io.KeysDown[27] = true;
    EXPECT_TRUE(frame().progress);
    io.KeysDown[27] = false;
    EXPECT_TRUE(frame().progress);
    EXPECT_TRUE(frame().progress);

    // Closed by something else, it is back in the next frame.
    frame([] {
        // Level 0 closes the whole popup stack, and false leaves the focus alone.
        if (ImGui::IsPopupOpen(kProgressTitle)) ImGui::ClosePopupToLevel(0, false);
    });
    EXPECT_TRUE(frame().progress);
}

TEST_F(SetupProgress, PickAnswersChangeNothingOnCancel) {
    init();
    std::snprintf(m().toolchain_zip_path, sizeof m().toolchain_zip_path, "old.zip");
    std::snprintf(m().job_message, sizeof m().job_message, "Select a zip.");
    // A null path is the answer of a cancelled chooser; the old path and message must both survive
    // it.
    setup_toolchain_zip_picked(&m(), nullptr);
    EXPECT_STREQ(m().toolchain_zip_path, "old.zip");
    EXPECT_STREQ(m().job_message, "Select a zip.");
    const std::string long_path = "/" + std::string(600, 'z') + ".zip";
    setup_toolchain_zip_picked(&m(), long_path.c_str());
    // The path has 605 characters, of which the field keeps the first 511 and a terminator.
    EXPECT_EQ(std::string(m().toolchain_zip_path), long_path.substr(0, 511));
    EXPECT_STREQ(m().job_message, "");

    setup_disc_picked(&m(), nullptr);
    EXPECT_FALSE(m().job_running);
    EXPECT_TRUE(g_launcher_host_fake.job_calls.empty());
    const std::string disc = file("game.cue");
    // The answer must be set before the pick, because the pick itself starts the job.
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    setup_disc_picked(&m(), disc.c_str());
    EXPECT_TRUE(m().job_running);
    ASSERT_TRUE(until_job_ends());
    ASSERT_FALSE(g_launcher_host_fake.job_calls.empty());
    EXPECT_EQ(g_launcher_host_fake.job_calls[0], "generate:" + disc);
}

// A stand-in xdg-open alone on PATH that writes its arguments one a line.
class SetupLinks : public WizardFixture {
protected:
    // The base goes first, since bin_ is built from its dir_. PATH is replaced and not extended,
    // so an xdg-open installed on the machine is not found.
    void SetUp() override {
        WizardFixture::SetUp();
        const char* p = std::getenv("PATH");
        old_path_ = p ? p : "";
        bin_ = dir_ + "/bin";
        std::filesystem::create_directories(bin_);
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        WizardFixture::TearDown();
    }
    void fake_xdg_open() {
        const std::string script = bin_ + "/xdg-open";
        // The arguments go to a temporary file that is then renamed, so wait_args() cannot read a
        // half-written one. mv needs its full path because PATH holds only bin_.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << dir_ << "/args.tmp\"\n/bin/mv \"" << dir_ << "/args.tmp\" \""
                              << dir_ << "/args.txt\"\n";
        // Without the execute permission the script could not be started by name.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // The script runs in its own process, so this polls for up to five seconds. After a timeout
    // the result is empty and the caller's comparison fails. Removing the file keeps the next call
    // from reading an old answer.
    std::string wait_args() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(dir_ + "/args.txt") &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(dir_ + "/args.txt");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(dir_ + "/args.txt");
        return all;
    }
    std::string old_path_, bin_;
};

TEST_F(SetupLinks, LinksOpenTheirAddressInTheDesktopBrowser) {
    fake_xdg_open();
    // The media page's dumping tool.
    init();
    ASSERT_TRUE(m().setup_wizard_open);
    frame();
    press("Open redumper", kWizardTitle, kSetupDumperUrl);
    EXPECT_EQ(wait_args(), std::string(kSetupDumperUrl) + "\n");

    // The tool-chain page's repository, and its releases once the zip chooser shows.
    m().toolchain_step = 0;
    m().toolchain_auto_download = 0;
    frame();
    press(kSetupToolchainRepoLabel, kWizardTitle, kSetupToolchainRepoUrl);
    EXPECT_EQ(wait_args(), std::string(kSetupToolchainRepoUrl) + "\n");
    press("Open zeltrin-toolchains releases", kWizardTitle, kSetupToolchainReleasesUrl);
    EXPECT_EQ(wait_args(), std::string(kSetupToolchainReleasesUrl) + "\n");
}

TEST_F(SetupLinks, WithoutXdgOpenALinkDoesNothing) {
    init();
    frame();
    // gtest redirects the file descriptors themselves, so a message from a child process would be
    // caught as well.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    press("Open redumper", kWizardTitle, kSetupDumperUrl);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(m().setup_wizard_open);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/args.txt"));
}

}  // namespace
