// File names the module makes on its own, and the ".lst" format.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../file_lists.h"
#include "../file_names.h"
#include "platform/os/text.h"

namespace {

// CleanNamePart trims outer blanks and turns each slash, backslash and control character into an
// underscore, while a colon stays. Dots survive inside a longer name, since "../../etc/passwd"
// without its separators is one harmless-looking component, but a name made only of "." or ".."
// gets one underscore per dot because it would still mean a folder.
TEST(FileNames, TitlesBecomeOneNameInTheChosenFolder) {
    struct Case {
        std::u16string title, cleaned;
    } cases[] = {
        {u"  Raman  ", u"Raman"},
        {u"a/b\\c", u"a_b_c"},
        {u"../../etc/passwd", u".._.._etc_passwd"},
        {u"..", u"__"},
        {u".", u"_"},
        {u"line\nbreak\x01", u"line_break_"},
        {u"", u""},
        {u"C:\\data\\x", u"C:_data_x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanNamePart(c.title), c.cleaned) << kestrola::os::utf16ToUtf8(c.title);

    // IsPlainName only judges a typed name and changes nothing: empty, "." and "..", either
    // separator or a control character refuse it. A leading dot alone is accepted.
    struct Typed {
        std::u16string name;
        bool plain;
    } typed[] = {{u"new name.k6s", true}, {u"", false},       {u"..", false},
                 {u".", false},           {u"a/b", false},    {u"a\\b", false},
                 {u"tab\there", false},   {u".hidden", true}};
    for (const Typed& t : typed)
        EXPECT_EQ(IsPlainName(t.name), t.plain) << kestrola::os::utf16ToUtf8(t.name);
}

// Index 0 is the bare title and index n adds "_" and n - 1, so 12 gives "Raman_11". An empty title
// has no candidate at index 0, as only ".txt" would remain; its numbering starts with "_0.txt" at
// index 1.
TEST(FileNames, BatchCandidatesFollowTheNumberingAndSkipTheBareExtension) {
    struct Case {
        std::u16string title, extension;
        int32_t index;
        std::u16string name;
    } cases[] = {
        {u"Raman", u"k6s", 0, u"/d/Raman.k6s"},  {u"Raman", u"k6s", 1, u"/d/Raman_0.k6s"},
        {u"Raman", u"k6s", 12, u"/d/Raman_11.k6s"}, {u"", u"txt", 0, u""},
        {u"", u"txt", 1, u"/d/_0.txt"},          {u"../up", u"spc", 0, u"/d/.._up.spc"},
        {u" map ", u"zmc", 0, u"/d/map.zmc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchCandidate(u"/d", c.title, c.extension, c.index), c.name)
            << kestrola::os::utf16ToUtf8(c.title) << " " << c.index;
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(BatchCandidate(u"/d/", u"x", u"txt", 0), u"/d/x.txt");
}

TEST(FileNames, FreeNamesAreTakenExclusivelyOneAfterTheOther) {
    // The process ID keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrola-names-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::u16string wide = kestrola::os::utf8ToUtf16(folder.string());
    // The order of these calls matters: each one creates the file it names, so the second
    // identical request finds "Raman.k6s" taken and moves on to "Raman_0.k6s".
    EXPECT_EQ(CreateFreeBatchFile(wide, u"Raman", u"k6s"), wide + u"/Raman.k6s");
    EXPECT_EQ(CreateFreeBatchFile(wide, u"Raman", u"k6s"), wide + u"/Raman_0.k6s");
    EXPECT_EQ(CreateFreeBatchFile(wide, u"", u"txt"), wide + u"/_0.txt");
    EXPECT_EQ(CreateFreeBatchFile(wide, u"..", u"txt"), wide + u"/__.txt");
    EXPECT_TRUE(std::filesystem::exists(folder / "Raman_0.k6s"));
    EXPECT_FALSE(CreateNewFileExclusively(folder / "Raman.k6s"));
    EXPECT_TRUE(CreateNewFileExclusively(folder / "other.k6s"));
    // A folder that cannot be written gives no name instead of a long search.
    EXPECT_EQ(CreateFreeBatchFile(wide + u"/missing", u"x", u"txt"), u"");
    std::filesystem::remove_all(folder);
}

TEST(FileNames, SplitSuffixesCountTheHighestAxisSlowest) {
    const std::vector<CVQSplitAxis> map{{u"X", 3}, {u"Y", 2}};
    std::vector<std::u16string> names;
    for (int32_t line = 0; line < 6; ++line) names.push_back(SplitPartSuffix(map, line, false));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"_Y0_X0", u"_Y0_X1", u"_Y0_X2", u"_Y1_X0",
                                                   u"_Y1_X1", u"_Y1_X2"}));
    // Indices are zero-padded to the digits of the axis length, not of the highest index: length
    // 10 writes 9 as "09". With colour set, both lengths here get one digit more, 4 giving "02"
    // and 34 giving "005".
    struct Width {
        int32_t length;
        bool colour;
        int32_t line;
        std::u16string suffix;
    } widths[] = {{10, false, 9, u"_X09"},   {100, false, 7, u"_X007"}, {9, false, 3, u"_X3"},
                  {4, true, 2, u"_X02"},     {34, true, 5, u"_X005"}};
    for (const Width& w : widths)
        EXPECT_EQ(SplitPartSuffix({{u"X", w.length}}, w.line, w.colour), w.suffix) << w.length;
    std::vector<int32_t> positions;
    EXPECT_EQ(SplitPartSuffix(map, 4, false, &positions), u"_Y1_X1");
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 1}));
    // Axis type texts name nothing outside the part's folder.
    EXPECT_EQ(SplitPartSuffix({{u"../T", 2}}, 1, false), u"_.._T1");
}

// A lone 0xB5 is not valid UTF-8, so that list is read as Windows-1252. Blanks around a path are
// trimmed, empty lines dropped, and a last line without an end still counts. The NUL case passes
// its length of 22, since a plain literal would stop at the NUL.
TEST(FileLists, ListsReadUtf8OrWindows1252WithEitherLineEnd) {
    struct Case {
        std::string bytes;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"\xEF\xBB\xBF/d/a.k6s\r\n/d/\xC2\xB5m.k6s\r\n", {u"/d/a.k6s", u"/d/\u00b5m.k6s"}},
        {"C:\\Spectra\\\xB5m.k6s\n  /d/b.k6s  \n\n", {u"C:\\Spectra\\\u00b5m.k6s", u"/d/b.k6s"}},
        {"/d/last-line-without-end.txt", {u"/d/last-line-without-end.txt"}},
        {"\r\n\r\n", {}},
        {"", {}},
        // a NUL would end the path for the file calls, not for the data-file check
        {std::string("/d/a.k6s\0.sh\n/d/b.k6s\n", 22), {u"/d/b.k6s"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFileList(c.bytes), c.lines) << c.bytes;
    // Long lines are kept whole.
    const std::u16string longPath = u"/d/" + std::u16string(600, u'x') + u".k6s";
    EXPECT_EQ(ParseFileList(kestrola::os::utf16ToUtf8(longPath) + "\n").front(), longPath);
}

TEST(FileLists, WrittenListsReadBackAsWritten) {
    const std::vector<std::u16string> paths{u"/data/\u00b5m map.k6m", u"C:\\Spectra\\a.k6s",
                                            u"/data/\u65e5\u672c.txt"};
    const std::string bytes = FormatFileList(paths);
    // The micro sign takes two bytes, so path and line end make 19. The list starts directly with
    // the path, without a byte-order mark.
    EXPECT_EQ(bytes.substr(0, 19), "/data/\xC2\xB5m map.k6m\r\n");
    EXPECT_NE(bytes.find("C:/Spectra/a.k6s\r\n"), std::string::npos);
    // Backslashes are written as slashes, so the second path comes back in that form.
    EXPECT_EQ(ParseFileList(bytes),
              (std::vector<std::u16string>{paths[0], u"C:/Spectra/a.k6s", paths[2]}));
    // A first path that starts with U+FEFF is not taken for the byte-order mark.
    const std::vector<std::u16string> marked{u"\uFEFF/d/a.k6s", u"\uFEFF/d/b.k6s"};
    // U+FEFF encodes to the same three bytes as the mark, so stripping them blindly would shorten
    // the first path.
    EXPECT_EQ(ParseFileList(FormatFileList(marked)), marked);
}

TEST(FileLists, OnlyDataFilesCount) {
    for (const char16_t* name : {u"/a/b.k6s", u"/a/B.K6M", u"/a/c.txt", u"/a/d.xml", u"/a/e.TIF"})
        EXPECT_TRUE(IsDataFileName(name)) << kestrola::os::utf16ToUtf8(name);
    // Only an extension on the last path component counts: "/a.k6s/x" has it on the folder and
    // "/a/k6s" has no dot.
    for (const char16_t* name : {u"/a/user.bin", u"/a/list.lst", u"/a/run.sh", u"/a.k6s/x", u"/a/k6s"})
        EXPECT_FALSE(IsDataFileName(name)) << kestrola::os::utf16ToUtf8(name);
}

}  // namespace
