// The engine's preferences file: the write folder is read from the element
// of that very name, not from one whose name merely begins the same.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modules/common/custom/VQMultivariate/multivariate.h"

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
    };
    for (const auto& c : cases) EXPECT_EQ(PreferencesWriteFolder(c.xml), c.folder) << c.xml;
}

}  // namespace
