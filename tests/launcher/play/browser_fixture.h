// A scratch folder of files and folders for the built-in browser, with the
// browser closed and HOME, the working folder and the hint variables put
// back after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/opendir_fake.h"
#include "launcher/ui/builtin_file_browser.h"

// Gives each test a new scratch folder and a reset browser, and puts the process back as it was
// afterwards. The browser keeps its state in the global g_picker, so tests open it through open,
// act on it with the builtin_picker functions, and read the results from g_picker, listed and
// answers. SetUp records the working folder and the variables before a test changes them.
class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bx_picker_XXXXXX";
        // mkdtemp writes the unique name over the X characters, so the template must be a writable
        // array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        old_cwd = std::filesystem::current_path();
        for (const char* name : {"HOME", "TARVO_DISC_HINT", "TARVO_APPIMAGE_PATH", "PATH"})
            saved.push_back({name, env(name)});
        g_picker = BuiltinPickerState{};
    }
    void TearDown() override {
        g_picker = BuiltinPickerState{};
        g_fail_opendir_path.clear();
        // Leaves the scratch folder before it is deleted, as a test may have made it the working
        // folder.
        std::filesystem::current_path(old_cwd);
        // An empty optional means the variable was not set, which differs from being set to
        // nothing, so it is unset again.
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        std::filesystem::remove_all(root);
    }

public:
    static std::optional<std::string> env(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::string file(const std::string& rel, const std::string& text = "x") {
        const std::filesystem::path p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(p) << text;
        return p.string();
    }
    std::string folder(const std::string& rel) {
        std::filesystem::create_directories(root / rel);
        return (root / rel).string();
    }
    // Opens the browser on `dir` for a request of `kind`; the answers land
    // in `answers` ("(null)" for a cancel).
    void open(int kind, const std::string& dir, std::vector<std::string> patterns = {},
              const std::string& desc = "") {
        PickRequest r;
        r.kind = kind;
        r.patterns = std::move(patterns);
        r.filter_desc = desc;
        r.start_path = dir;
        // The callback holds this fixture's address; resetting g_picker in TearDown drops a
        // request that is still open.
        r.on_pick = [this](const char* p) { answers.push_back(p ? p : "(null)"); };
        open_builtin_picker(nullptr, std::move(r));
    }
    // Asks the browser for its listing again on each call and keeps the order, so tests can
    // compare sorting as well as content.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const PickerEntry& e : builtin_picker_list())
            out.push_back((e.is_dir ? "[Folder] " : "") +
                          std::filesystem::path(e.path).filename().string());
        return out;
    }

    std::filesystem::path root;
    std::filesystem::path old_cwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::vector<std::string> answers;
};
