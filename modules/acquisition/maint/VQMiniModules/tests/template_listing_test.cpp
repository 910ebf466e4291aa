// The kept listing of the templates folders: whatever changes on the way to
// them between two calls shows in the second, while an unchanged folder is
// not listed again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "modules/acquisition/maint/VQMiniModules/minimodules_templates.h"

namespace {

namespace fs = std::filesystem;

// Runs the kept listing against real folders on disk. Each test gets a fresh fixture from
// GoogleTest, so it starts with an empty tree and a listing that has seen no calls. Two base
// folders, user and install, stand side by side; a test changes the disk, calls Names and then
// asks the listing through Kept whether it can hold on to its result.
class TemplateListing : public ::testing::Test {
protected:
    // Leftovers of an earlier run with the same process ID go first. Both bases must exist before
    // the first call, since a missing one makes Kept() false, as the second test shows.
    TemplateListing() {
        fs::remove_all(folder);
        fs::create_directories(user);
        fs::create_directories(install);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TemplateListing() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The result is copied out of the reference into a set, so it stays as it was when the listing
    // is called again. Neither order nor repeated names count in the comparisons.
    std::set<std::string> Names(const std::vector<fs::path>& bases) {
        const auto& names = listing.Names(bases, u"Parameters\\Acquisition\\Templates\\");
        return {names.begin(), names.end()};
    }
    static void Touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[x]\n";
    }

    // Declared ahead of user and install, which are built from it: members initialise in
    // declaration order. The process ID keeps test runs at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-template-listing-" + std::to_string(::getpid()));
    const fs::path user = folder / "user";
    const fs::path install = folder / "install";
    CVQTemplateListing listing;
};

// The steps run in order on one listing, each starting from the disk state the previous one left,
// so moving or dropping a step changes what the later ones must expect.
TEST_F(TemplateListing, EveryChangeOnTheWayShowsInTheNextCall) {
    // The folder spellings differ in case from the path given to Names, and from each other, so
    // every step also needs the folders to be found regardless of case.
    const fs::path templates = install / "PARAMETERS/acquisition/Templates";
    const fs::path mine = user / "Parameters/Acquisition/TEMPLATES";
    // File names are expected in lower case whatever their spelling on disk.
    const std::string red = "autoalignment_laser_red.ini", green = "autoalignment_laser_green.ini";
    struct Step {
        const char* change;
        std::function<void()> make;
        std::set<std::string> names;
    };
    const Step steps[] = {
        {"no templates folder", [] {}, {}},
        {"the folders and a file appear",
         [&] { Touch(templates / "AutoAlignment_Laser_RED.ini"); },
         {red}},
        {"nothing changes", [] {}, {red}},
        {"the file is renamed",
         [&] {
             fs::rename(templates / "AutoAlignment_Laser_RED.ini",
                        templates / "AutoAlignment_Laser_Green.ini");
         },
         {green}},
        {"the file goes", [&] { fs::remove(templates / "AutoAlignment_Laser_Green.ini"); }, {}},
        {"a file in the user's tree", [&] { Touch(mine / "AutoAlignment_Laser_Red.ini"); }, {red}},
        {"and one in both", [&] { Touch(templates / "autoalignment_laser_red.INI"); }, {red}},
        {"the user's folders go", [&] { fs::remove_all(user / "Parameters"); }, {red}},
        {"another templates folder is moved in",
         [&] {
             // The folder is filled elsewhere and renamed into place, so no file is created under
             // the watched path itself. The change shows only if the replacement of the folder is
             // noticed.
             Touch(folder / "next/AutoAlignment_Laser_Green.ini");
             fs::remove_all(templates);
             fs::rename(folder / "next", templates);
         },
         {green}},
        {"a folder above it is renamed",
         [&] { fs::rename(install / "PARAMETERS", install / "Parameters.old"); },
         {}},
        {"and renamed back",
         [&] { fs::rename(install / "Parameters.old", install / "PARAMETERS"); },
         {green}},
        {"a folder on the way is replaced by a link",
         [&] {
             // The target is complete before the link is made. The old tree is set aside as
             // Parameters.old, a name the lookup doesn't match, so its green file must vanish and
             // only the red one behind the link is expected.
             Touch(folder / "elsewhere/Templates/AutoAlignment_Laser_Red.ini");
             fs::rename(install / "PARAMETERS", install / "Parameters.old");
             fs::create_directories(install / "PARAMETERS");
             fs::create_directory_symlink(folder / "elsewhere", install / "PARAMETERS/Acquisition");
         },
         {red}},
        {"and a file appears behind the link",
         [&] { Touch(folder / "elsewhere/Templates/AutoAlignment_Laser_Green.ini"); },
         {red, green}},
    };
    for (const Step& step : steps) {
        // A failure names its step, since all steps share the same two checks.
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(Names({user, install}), step.names);
        // Asked at every step, also when the templates folder is absent: existing bases are enough
        // for the listing to be kept.
        EXPECT_TRUE(listing.Kept());
    }
}

TEST_F(TemplateListing, TreesThatCannotBeWatchedAreListedEveryCall) {
    // This base is deliberately not created, unlike user and install from the fixture.
    const fs::path missing = folder / "missing";
    Touch(install / "Parameters/Acquisition/Templates/AutoAlignment_Laser_Red.ini");
    // The missing base does not hide the names found in the other one.
    EXPECT_EQ(Names({missing, install}), (std::set<std::string>{"autoalignment_laser_red.ini"}));
    EXPECT_FALSE(listing.Kept());
    // Once the tree exists it is watched like the others.
    Touch(missing / "Parameters/Acquisition/Templates/AutoAlignment_Laser_Green.ini");
    // Only the missing tree has changed since the last call, so the green name proves it was
    // looked at again.
    EXPECT_EQ(Names({missing, install}), (std::set<std::string>{"autoalignment_laser_green.ini",
                                                                "autoalignment_laser_red.ini"}));
    EXPECT_TRUE(listing.Kept());
    // Other trees are another listing.
    EXPECT_EQ(Names({missing}), (std::set<std::string>{"autoalignment_laser_green.ini"}));
}

// Names fold as the path map compares them, letters past ASCII too: a
// template left in capitals is the one its lower-case spelling names.
TEST_F(TemplateListing, LettersPastAsciiFoldAsThePathMapComparesThem) {
    // The bytes C3 A9 are the UTF-8 form of the small letter and C3 89 that of the capital, so
    // folding byte by byte over ASCII would leave the two names different. The escapes end by
    // themselves, as the letter o is no hex digit.
    const std::string folded = "autoalignment_laser_ar\xC3\xA9on 488.ini";  // small e acute
    Touch(install / "Parameters/Acquisition/Templates" / "AutoAlignment_Laser_AR\xC3\x89ON 488.ini");
    EXPECT_EQ(Names({install}), (std::set<std::string>{folded}));
    // The fold on its own must agree with the listing, so a name folded by a caller can be looked
    // up among the listed ones.
    EXPECT_EQ(FoldTemplateName("AutoAlignment_Laser_Ar\xC3\xA9on 488.ini"), folded);
}

}  // namespace
