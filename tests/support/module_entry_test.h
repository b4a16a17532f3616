// The GoogleTest fixture of module tests whose cases open instances of their
// own: every case starts with a fresh test host and the `main` of the module
// under test in `entry` (the case fails at once when there is none).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/module_under_test.h"

class ModuleEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHost::current().reset();
    std::string error;
    entry = moduleUnderTestMain(error);
    ASSERT_NE(entry, nullptr) << error;
  }

  PluginMain entry = nullptr;
};
