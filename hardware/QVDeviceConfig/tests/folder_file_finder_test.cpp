// The folder and file finder: folder order, results per pattern, symbolic
// links, and files against folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "hardware/QVDeviceConfig/folder_file_finder.h"
#include "platform/os/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using kestrola::testing::ScratchFolder;

class FolderFileFinderTest : public ::testing::Test {
protected:
    FolderFileFinderTest() {
        fs::create_directories(root / "a" / "b");
        ScratchFolder::write(root / "a" / "table.tbl", "1");
        ScratchFolder::write(root / "a" / "b" / "other.TBL", "2");
        ScratchFolder::write(root / "a" / "b" / "notes.txt", "3");
    }
    std::string Root() const { return root.string(); }

    ScratchFolder scratch{"finder"};
    fs::path root = scratch / "root";
    CFolderFileFinder finder;
};

TEST_F(FolderFileFinderTest, FoldersComeDepthFirstWithTheRootLast) {
    ASSERT_TRUE(finder.SetRoot(Root() + "//", true));
    EXPECT_EQ(finder.GetRoot(), Root());
    EXPECT_EQ(finder.GetFolders(),
              (std::vector<std::string>{Root() + "/a/b", Root() + "/a", Root()}));
    CFolderFileFinder flat;
    flat.SetRoot(Root(), false);
    EXPECT_EQ(flat.GetFolders(), (std::vector<std::string>{Root()}));
}

TEST_F(FolderFileFinderTest, EachFolderWithAMatchIsAResultOnceAcrossPatterns) {
    finder.SetRoot(Root(), true);
    ASSERT_TRUE(finder.FindInFolders("*.tbl", true, false));
    EXPECT_EQ(finder.GetResults(),
              (std::vector<std::string>{Root() + "/a/b/", Root() + "/a/"}));
    ASSERT_TRUE(finder.FindInFolders("table.*", true, false));
    EXPECT_EQ(finder.GetResults().size(), 2u);
    ASSERT_TRUE(finder.FindInFolders("*.txt", true, false));
    EXPECT_EQ(finder.GetResults().size(), 2u);  // a/b is already there
}

TEST_F(FolderFileFinderTest, AFolderNamedLikeThePatternIsNoFileMatch) {
    finder.SetRoot(Root(), true);
    ASSERT_TRUE(finder.FindInFolders("b", true, false));
    EXPECT_TRUE(finder.GetResults().empty());
    ASSERT_TRUE(finder.FindInFolders("b", false, true));
    EXPECT_EQ(finder.GetResults(), (std::vector<std::string>{Root() + "/a/"}));
}

TEST_F(FolderFileFinderTest, SymbolicLinksAreNotFollowedSoALoopEnds) {
    fs::create_directory_symlink(root, root / "a" / "b" / "loop");
    fs::create_directory_symlink(root / "a", root / "again");
    ASSERT_TRUE(finder.SetRoot(Root(), true));
    EXPECT_EQ(finder.GetFolders(),
              (std::vector<std::string>{Root() + "/a/b", Root() + "/a", Root()}));
}

// A link to a folder is a folder when the finder counts matches, though the
// walk does not follow it: with files alone it makes no result, with folders
// it does. A link to a file is a file.
TEST_F(FolderFileFinderTest, ALinkToAFolderCountsAsAFolderAndALinkToAFileAsAFile) {
    fs::create_directories(root / "c");
    fs::create_directory_symlink(root / "a" / "b", root / "c" / "linked.tbl");
    finder.SetRoot(Root(), true);
    ASSERT_TRUE(finder.FindInFolders("*.tbl", true, false));
    EXPECT_EQ(finder.GetResults(), (std::vector<std::string>{Root() + "/a/b/", Root() + "/a/"}))
        << "the linked folder is no table file";
    ASSERT_TRUE(finder.FindInFolders("linked.*", false, true));
    EXPECT_EQ(finder.GetResults().back(), Root() + "/c/");

    CFolderFileFinder files;
    fs::create_directories(root / "d");
    fs::create_symlink(root / "a" / "table.tbl", root / "d" / "copy.tbl");
    files.SetRoot((root / "d").string(), true);
    ASSERT_TRUE(files.FindInFolders("*.tbl", true, false));
    EXPECT_EQ(files.GetResults(), (std::vector<std::string>{(root / "d").string() + "/"}));
}

// The recycle bin "C:\RECYCLER" (a relative name here) is walked but never
// searched, below it neither; the same path in lower case is searched.
TEST_F(FolderFileFinderTest, TheRecycleBinIsCollectedButNeverSearched) {
    for (const char* bin : {"C:\\RECYCLER", "c:\\recycler"}) {
        fs::create_directories(root / bin / "x");
        ScratchFolder::write(root / bin / "t.tbl", "1");
        ScratchFolder::write(root / bin / "x" / "u.tbl", "2");
    }
    // The finder takes the path as given: relative to the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{before};
    CFolderFileFinder bin;
    bin.SetRoot("C:\\RECYCLER\\", true);
    EXPECT_EQ(bin.GetFolders(), (std::vector<std::string>{"C:\\RECYCLER/x", "C:\\RECYCLER"}));
    ASSERT_TRUE(bin.FindInFolders("*.tbl", true, false));
    EXPECT_TRUE(bin.GetResults().empty());
    CFolderFileFinder lower;
    lower.SetRoot("c:\\recycler", true);
    ASSERT_TRUE(lower.FindInFolders("*.tbl", true, false));
    EXPECT_EQ(lower.GetResults(), (std::vector<std::string>{"c:\\recycler/x/", "c:\\recycler/"}));
}

TEST_F(FolderFileFinderTest, MissingFoldersContributeNothing) {
    finder.SetRoot(Root() + "/missing", true);
    EXPECT_TRUE(finder.FindInFolders("*.*", true, true));
    EXPECT_TRUE(finder.GetResults().empty());
}

// Trailing separators go, with the blanks after them; a path that ends in
// no separator is left as it was, blanks and all.
TEST(FolderSeparatorTest, TrailingSeparatorsGoAndANamesOwnBlanksStay) {
    const struct {
        const char* path;
        const char* trimmed;
    } kCases[] = {{"/x/abc /", "/x/abc "}, {"/x/abc/ ", "/x/abc"}, {"/x/abc  ", "/x/abc  "},
                  {"/x// / ", "/x"},       {"/x\\", "/x"},         {"/", "/"},
                  {"", ""}};
    for (const auto& c : kCases)
        EXPECT_EQ(CFolderFileFinder::TrimSeparators(c.path), c.trimmed) << '"' << c.path << '"';
}

TEST_F(FolderFileFinderTest, ARootWhoseNameEndsInABlankIsSearched) {
    fs::create_directories(root / "abc ");
    ScratchFolder::write(root / "abc " / "t.tbl", "1");
    finder.SetRoot(Root() + "/abc /", true);
    EXPECT_EQ(finder.GetRoot(), Root() + "/abc ");
    ASSERT_TRUE(finder.FindInFolders("*.tbl", true, false));
    EXPECT_EQ(finder.GetResults(), (std::vector<std::string>{Root() + "/abc /"}));
}

TEST(FolderPatternTest, WildcardsMatchAsWin32Does) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } kCases[] = {{"table.tbl", "*.TBL", true}, {"table", "*.*", true},  {"a.b.c", "*.c", true},
                  {"abc", "a?c", true},         {"ac", "a?c", false},    {"table.tbl", "*.txt", false},
                  {"x", "*", true},             {"tbl", "*.tbl", false}};
    for (const auto& c : kCases)
        EXPECT_EQ(CFolderFileFinder::MatchesPattern(c.name, c.pattern), c.matches)
            << c.name << " " << c.pattern;
}

}  // namespace
