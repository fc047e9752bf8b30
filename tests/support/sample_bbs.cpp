/*
 * Each test gets a fresh directory, but SetUp only works out the path in bbs; nothing is there
 * until the test calls MakeBbs.
 */
#include "tests/support/sample_bbs.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"

void SampleBbsTest::SetUp() {
    directory = MakeTempDirectory();
    bbs = directory + "/bbs";
}

void SampleBbsTest::TearDown() {
    RemoveTree(directory);
}

void SampleBbsTest::MakeBbs(const std::vector<std::string>& options) {
    std::vector<std::string> argv{BuiltProgram("make_sample_bbs"), bbs};
    argv.insert(argv.end(), options.begin(), options.end());
    ProgramRun made = RunProgram(argv, directory);
    ASSERT_EQ(made.Status, 0) << made.Output;
}
