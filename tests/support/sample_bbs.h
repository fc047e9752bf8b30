// A fixture for tests of the built programs: a temporary directory of its
// own per test, and in it a sample BBS written by the built make_sample_bbs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SampleBbsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the sample BBS into bbs, with make_sample_bbs's options; a
    // failure is a fatal failure of the test.
    void MakeBbs(const std::vector<std::string>& options = {});

    std::string directory; // removed with everything in it after the test
    std::string bbs;       // directory + "/bbs"
};
