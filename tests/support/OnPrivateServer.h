// A fixture for tests of the real binary: a private 640 x 360 Xvfb of the
// test's own, with $DISPLAY naming it for the test's windows and the saver.
// One type for every file of a test program, so their suites may share it.
// Depends on GoogleTest and the harness.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "support/SaverHarness.h"

namespace harness {

class OnPrivateServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PrivateXvfb>("640x360x24");
        ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->name().c_str(), 1);
    }
    const std::string& display() const { return server_->name(); }
    std::unique_ptr<PrivateXvfb> server_;
};

}  // namespace harness
