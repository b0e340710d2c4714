// A test of the binding files in a temporary folder, with the failing
// open() and rename() of tests/fakes switched off after each case.
#pragma once

#include <gtest/gtest.h>

#include "disc/disc_test_util.h"
#include "fakes/open_fake.h"
#include "fakes/rename_fake.h"

class FileFaultTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_fail_open_path.clear();
        g_fail_rename = false;
    }
    disc_test::TempDir dir;
};
