#include "platform/files/dos_file.h"
#include "platform/files/output_file.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class LinkChainTest : public ::testing::Test {
  protected:
    void SetUp() override { Root = MakeTempDirectory(); }
    void TearDown() override { RemoveTree(Root); }

    // In a directory of its own: Link1 -> Link2 -> ... -> Link<links> ->
    // File; the directory.
    std::string Chain(int links) {
        std::string directory = Root + "/" + std::to_string(links);
        std::filesystem::create_directory(directory);
        std::ofstream(directory + "/File") << "old";
        std::string next = directory + "/File";
        for (int link = links; link >= 1; --link) {
            std::string name = directory + "/Link" + std::to_string(link);
            EXPECT_EQ(symlink(next.c_str(), name.c_str()), 0) << name;
            next = name;
        }
        return directory;
    }

    static std::string Content(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Root;
};

// The list's names and an export's output follow 40 links, as the kernel's
// own lookup does, and refuse a 41st.
TEST_F(LinkChainTest, TheListAndTheOutputFollowFortyLinksAndNoMore) {
    const struct {
        int links;
        bool followed;
    } cases[] = {{1, true}, {40, true}, {41, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.links) + " links");
        std::string directory = Chain(c.links);
        std::string first = directory + "/Link1";
        std::string target;
        EXPECT_EQ(FollowOwnLink(first, target), c.followed ? ErrNone : ErrPathNotFound);
        if (c.followed) {
            EXPECT_EQ(target, directory + "/File");
        }

        std::string reason;
        EXPECT_EQ(ReplaceFileWhole(first, "new", reason), c.followed ? ErrNone : ErrPathNotFound)
            << reason;
        EXPECT_EQ(Content(directory + "/File"), c.followed ? "new" : "old");
        EXPECT_TRUE(std::filesystem::is_symlink(first)) << "the first link stays a link";
    }
}

} // namespace
