// The engine's preferences file: the write folder is read from the element
// of that very name, not from one whose name merely begins the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/os/text.h"

namespace {

TEST(EnginePreferences, TheWriteFolderComesFromThePreferencesElementItself) {
    const struct {
        const char* xml;
        std::optional<std::u16string> folder;
    } cases[] = {
        {"<root><Preferences><socketserver><writefilefolder>/data/w</writefilefolder>"
         "</socketserver></Preferences></root>",
         u"/data/w"},
        {"<root><PreferencesOld><socketserver><writefilefolder>/old</writefilefolder>"
         "</socketserver></PreferencesOld><Preferences version=\"2\"><socketserver>"
         "<writefilefolder>/new</writefilefolder></socketserver></Preferences></root>",
         u"/new"},
        {"<root><PreferencesOld><socketserver><writefilefolder>/old</writefilefolder>"
         "</socketserver></PreferencesOld></root>",
         std::nullopt},
        {"<root><Preferences><socketserverX><writefilefolder>/x</writefilefolder>"
         "</socketserverX></Preferences></root>",
         std::nullopt},
        // Each element is looked for only inside the one above it.
        {"<root><Preferences><other/></Preferences><Plugins><socketserver>"
         "<writefilefolder>/plugin</writefilefolder></socketserver></Plugins></root>",
         std::nullopt},
        {"<root><Preferences><socketserver><port>1</port></socketserver>"
         "<writefilefolder>/beside</writefilefolder></Preferences></root>",
         std::nullopt},
        // Read as XML: its entities stand for their characters, a comment is no element.
        {"<root><Preferences><socketserver><writefilefolder>/data/R&amp;D &#x3C;1&#62;"
         "</writefilefolder></socketserver></Preferences></root>",
         u"/data/R&D <1>"},
        {"<root><!-- <Preferences><socketserver><writefilefolder>/old</writefilefolder>"
         "</socketserver></Preferences> --><Preferences><socketserver>"
         "<writefilefolder>/new</writefilefolder></socketserver></Preferences></root>",
         u"/new"},
        // The lines are joined without their ends, CR LF ends as well.
        {"<?xml version=\"1.0\"?>\r\n<root>\r\n <Preferences>\r\n  <socketserver>\r\n"
         "   <writefilefolder>/data/w\r\n</writefilefolder>\r\n  </socketserver>\r\n"
         " </Preferences>\r\n</root>\r\n",
         u"/data/w"},
        // Preferences is a child of the root element, not of another element.
        {"<root><Plugins><Preferences><socketserver><writefilefolder>/deep</writefilefolder>"
         "</socketserver></Preferences></Plugins></root>",
         std::nullopt},
        {"<root><Preferences><socketserver><writefilefolder>/cut</writefilefolder>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PreferencesWriteFolder(c.xml), c.folder) << c.xml;
}

// "$tempdir" stands for the system's temporary folder; such a folder gets
// one closing separator and no doubled one, any other is kept as written.
TEST(EnginePreferences, TheTemporaryFolderMarkIsReplacedAndOnlyThenClosed) {
    const std::u16string temp = kestrola::os::utf8ToUtf16(std::filesystem::temp_directory_path().string());
    const struct {
        std::u16string written, folder;
    } cases[] = {
        {u"$tempdir/solo", temp + u"/solo/"},
        {u"$tempdir\\solo\\", temp + u"/solo/"},
        {u"$tempdir", temp + u"/"},
        {u"$tempdir/a/$tempdir", temp + u"/a" + temp + u"/"},
        {u"/data/out", u"/data/out"},
        {u"C:\\out", u"C:\\out"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteFolderFromPreferences(c.written), c.folder) << kestrola::os::utf16ToUtf8(c.written);
}

}  // namespace
