// The table-file page's copy: a folder's contents into another, never
// through a symbolic link, each file whole or not at all, and a copy into a
// folder below its source stopping at the depth between them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hardware/QVDeviceConfig/pages/file_copier.h"
#include "platform/os/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(FileCopierTest, CopiesFilesAndFoldersOverwritingReadOnlyTargets) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "from" / "state.tbl", "new");
    Write(scratch / "from" / "sub" / "pixel.tbl", "p");
    Write(scratch / "to" / "state.tbl", "old");
    fs::permissions(scratch / "to" / "state.tbl", fs::perms::owner_read);
    CFileCopier copier;
    ASSERT_TRUE(copier.CopyFolder(scratch / "from", scratch / "to")) << copier.LastError();
    EXPECT_EQ(Read(scratch / "to" / "state.tbl"), "new");
    EXPECT_EQ(Read(scratch / "to" / "sub" / "pixel.tbl"), "p");
    for (const auto& entry : fs::directory_iterator(scratch / "to"))
        EXPECT_EQ(entry.path().filename().string().find(".copying"), std::string::npos);
}

// Regression: the copy followed symbolic links, so a link back up the tree
// copied without end.
TEST(FileCopierTest, SymbolicLinksAreNeitherFollowedNorCopied) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "from" / "a" / "table.tbl", "t");
    fs::create_directory_symlink(scratch / "from", scratch / "from" / "a" / "loop");
    fs::create_symlink(scratch / "from" / "a" / "table.tbl", scratch / "from" / "link.tbl");
    fs::create_directories(scratch / "to");
    CFileCopier copier;
    ASSERT_TRUE(copier.CopyFolder(scratch / "from", scratch / "to")) << copier.LastError();
    EXPECT_TRUE(fs::exists(scratch / "to" / "a" / "table.tbl"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "to" / "a" / "loop")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "to" / "link.tbl")));
}

TEST(FileCopierTest, ACopyIntoItsOwnSubfolderStopsAtTheirDepthApart) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "from" / "x" / "deep" / "t.tbl", "t");
    fs::create_directories(scratch / "from" / "x" / "into");
    CFileCopier copier;
    ASSERT_TRUE(copier.CopyFolder(scratch / "from", scratch / "from" / "x" / "into")) << copier.LastError();
    // Two levels apart: the copy enters two folders and no more.
    EXPECT_TRUE(fs::is_directory(scratch / "from" / "x" / "into" / "x"));
    size_t folders = 0;
    for (const auto& entry : fs::recursive_directory_iterator(scratch / "from")) folders += entry.is_directory();
    EXPECT_LT(folders, 12u);
}

// Regression: a source named through a link (or spelled otherwise than the
// destination) was not seen to hold the destination, so the copy descended
// into its own output until the path grew too long.
TEST(FileCopierTest, ACopyIntoItsOwnSubfolderIsBoundedHoweverTheSourceIsSpelled) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "from" / "x" / "deep" / "t.tbl", "t");
    fs::create_directories(scratch / "from" / "x" / "into");
    fs::create_directory_symlink(scratch / "from", scratch / "alias");
    CFileCopier copier;
    for (const fs::path& source : {scratch / "alias", scratch / "from" / "x" / ".." / "." / ".." / "from"}) {
        SCOPED_TRACE(source.string());
        ASSERT_TRUE(copier.CopyFolder(source, scratch / "from" / "x" / "into")) << copier.LastError();
        EXPECT_TRUE(fs::exists(scratch / "from" / "x" / "into" / "x" / "deep" / "t.tbl"));
        size_t folders = 0;
        for (const auto& entry : fs::recursive_directory_iterator(scratch / "from"))
            folders += entry.is_directory();
        EXPECT_LT(folders, 12u);
    }
}

// Regression: a destination whose name merely begins with the source's
// ("tables" into "tables2") was taken for a folder inside it, and its
// sub-folders were left out of a copy that reported success.
TEST(FileCopierTest, ADestinationBesideTheSourceGetsEverySubfolder) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "tables" / "scan" / "deep" / "scanram1.tbl", "s");
    fs::create_directories(scratch / "tables2");
    CFileCopier copier;
    ASSERT_TRUE(copier.CopyFolder(scratch / "tables", scratch / "tables2")) << copier.LastError();
    EXPECT_EQ(Read(scratch / "tables2" / "scan" / "deep" / "scanram1.tbl"), "s");
}

// Regression: a failed copy left a half-written table file.
TEST(FileCopierTest, AFileThatCannotBePutInPlaceLeavesNothingHalfWritten) {
    kestrola::testing::ScratchFolder scratch;
    Write(scratch / "from" / "state.tbl", "new");
    // A folder of that name stands where the file would go.
    Write(scratch / "to" / "state.tbl" / "keep.txt", "k");
    CFileCopier copier;
    EXPECT_FALSE(copier.CopyFolder(scratch / "from", scratch / "to"));
    EXPECT_NE(copier.LastError().find("state.tbl"), std::string::npos);
    EXPECT_NE(copier.LastErrorCode(), 0);
    EXPECT_EQ(Read(scratch / "to" / "state.tbl" / "keep.txt"), "k");
    for (const auto& entry : fs::directory_iterator(scratch / "to"))
        EXPECT_EQ(entry.path().filename().string().find(".copying"), std::string::npos);
}

// An empty source folder is found and copies nothing; a missing one, or a
// file in its place, is not found.
TEST(FileCopierTest, AnEmptySourceCopiesNothingAndAMissingOneIsNotFound) {
    kestrola::testing::ScratchFolder scratch;
    fs::create_directories(scratch / "empty");
    fs::create_directories(scratch / "to");
    Write(scratch / "plain.txt", "p");
    CFileCopier copier;
    EXPECT_TRUE(copier.CopyFolder(scratch / "empty", scratch / "to"));
    EXPECT_EQ(copier.LastErrorCode(), 0);
    EXPECT_TRUE(fs::is_empty(scratch / "to"));
    for (const char* source : {"missing", "plain.txt"}) {
        EXPECT_FALSE(copier.CopyFolder(scratch / source, scratch / "to")) << source;
        EXPECT_EQ(copier.LastError(), (scratch / source).lexically_normal().string() + " not found");
        EXPECT_NE(copier.LastErrorCode(), 0);
    }
}

}  // namespace
