// A screen of two monitors for tests of the real binary: a private Xvfb of
// 3200 x 900 that RandR 1.5 splits into "left" and "right", 1600 x 900
// each, with $DISPLAY naming it. Depends on gtest, the harness and xrandr.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/SaverHarness.h"

class TwoMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        // -noreset (the harness's servers have it): without it the monitors
        // would go with the server reset when the last client leaves.
        server_ = std::make_unique<harness::PrivateXvfb>("3200x900x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
        setenv("DISPLAY", server_->name().c_str(), 1);
        // The left monitor takes over Xvfb's one output; the right has none.
        ASSERT_EQ(0, harness::runProgram({"xrandr", "--setmonitor", "left", "1600/423x900/238+0+0", "screen"}))
            << "xrandr (scripts/install-deps.sh installs it)";
        ASSERT_EQ(0, harness::runProgram({"xrandr", "--setmonitor", "right", "1600/423x900/238+1600+0", "none"}));
    }
    std::unique_ptr<harness::PrivateXvfb> server_;
};
