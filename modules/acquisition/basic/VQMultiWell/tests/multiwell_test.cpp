// The multi-well module through its widgets in the assembled program: the
// command rules, wells hidden and renamed, plate files and tables,
// alignment on the simulated stage and the well-by-well run.

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/core/general_call.h"
#include "app/core/root.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "modules/acquisition/testing/acquisition_stand_in_plates.h"
#include "multiwell_world.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

using namespace multiwell_testing;

namespace {

// A command given while another runs, on a thread of its own: one that is
// not refused within 10 s fails the test and its questions are cancelled.
int32_t Refused(MultiWellWorld& world, int32_t code, int32_t param = 0) {
    std::atomic<bool> done{false};
    std::mutex lock;
    std::condition_variable ended;
    int32_t result = 0;
    std::thread call([&] {
        result = world.Oper(code, param);
        std::lock_guard guard(lock);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock wait(lock);
        ended.wait_for(wait, std::chrono::seconds(10), [&] { return done.load(); });
    }
    if (!done) {
        ADD_FAILURE() << "command " << code << " ran instead of being refused";
        world.Release(done);
    }
    call.join();
    return result;
}

// The idle pass with the plate view shown, at a held tick count: the loaded
// module's test hook (tick, column out, row out, context); null when missing.
using IdlePass = void (*)(uint32_t, int32_t*, int32_t*, CVQStatus*);
IdlePass IdleHook(MultiWellWorld& world) {
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto idle = reinterpret_cast<IdlePass>(::dlsym(handle, "VQMultiWellIdleForTests"));
    ::dlclose(handle);  // the world keeps the module loaded
    return idle;
}

class MultiWellTest : public ::testing::Test {
protected:
    // A plate of `rows` x `columns`, 9 mm pitch, 6 mm wells, with `markers` markers.
    void Plate(int32_t rows, int32_t columns, int32_t markers) {
        const CVQVar p = world.Params();
        p["H"] = rows;
        p["W"] = columns;
        p["Align"]["Refs"] = markers;
        for (int32_t k = 0; k < 2; ++k) {
            p["Spacing"][k] = 9.0;
            p["WellSize"][k] = 6.0;
        }
        world.Panel("AcqTab");  // the set-up panel takes the new plate in
        world.Binding();
    }
    // A plate of 2 x 3 wells aligned on the origin (10, 20); the idle pass.
    IdlePass AlignedPlateIdle() {
        Plate(2, 3, 0);
        world.Params()["Align"]["Org"][0] = 10.0;
        world.Params()["Align"]["Org"][1] = 20.0;
        world.Panel("AcqTab");  // aligned on the origin
        return IdleHook(world);
    }
    // The module's own copy of the file dialog answers with this path.
    void AnswerFile(const std::string& path) {
        ASSERT_TRUE(world.w.AnswerDialog("VQMultiWell", kestrola::ui::ScriptedDialog::file,
                                         kestrola::os::utf8ToUtf16(path)));
    }
    std::string File(const char* name) { return (world.w.folder / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    MultiWellWorld world;
};

TEST_F(MultiWellTest, CommandsFollowThePlateState) {
    CVQParList none;
    EXPECT_EQ(world.w.Root().CallModule("VQMultiWell", "Load", &none, world.Ctx(), 0), E_NOTIMPL);
    Plate(2, 3, 1);
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
    EXPECT_EQ(world.Oper(kRun), E_FAIL);
    EXPECT_EQ(world.Oper(99), E_FAIL);
    // A plate without markers is aligned on its origin at once.
    world.Params()["Align"]["Refs"] = 0;
    world.Panel("AcqTab");
    EXPECT_EQ(world.StatusText(), " Ready");
    const CommandRecorder top = world.Panel("AcqTopBar");
    const auto* start = top.Find(VQW_KIND_IMAGE, "AcqMW");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->flags & 0x100, 0);
}

TEST_F(MultiWellTest, HidingAndShowingWellsKeepsTheCountAndTheList) {
    Plate(2, 3, 1);
    struct Case {
        int32_t code, param;
        std::vector<int32_t> hidden;  // indexes; none: the list is gone
    } cases[] = {
        {kHide, 0, {0, 1, 2, 3, 4, 5}},
        {kShow, 0, {}},
        {kHide, (2 << 16) | 3, {5}},
        {kHide, 2, {1, 4, 5}},        // column 2
        {kShow, (2 << 16) | 3, {1, 4}},
        {kHide, 1 << 16, {0, 1, 2, 4}},  // row A
        {kShow, 1 << 16, {4}},
        {kShow, (2 << 16) | 2, {}},   // the only hidden well
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world.Oper(c.code, c.param), 0);
        std::vector<int32_t> hidden;
        if (world.Skip().Exists())
            for (int32_t i = 0; i < 6; ++i)
                if (static_cast<int32_t>(world.Skip()[i]) & 1) hidden.push_back(i);
        EXPECT_EQ(hidden, c.hidden) << c.code << " " << c.param;
        EXPECT_EQ(world.Skip().Exists() != 0, !c.hidden.empty());
    }
}

// Before the set-up panel has held them, a plate's "W" and "H" as stored
// (here past the panel's 99 x 26) give the walks over its wells no more than
// the panel's largest plate.
TEST_F(MultiWellTest, HidingAllWellsOfAnUnheldPlateCoversTheLargestPlateOnly) {
    const struct {
        int32_t columns, rows;
    } plates[] = {{120, 30}, {100000, 100000}};
    for (const auto& plate : plates) {
        SCOPED_TRACE(plate.columns);
        world.Params()["W"] = plate.columns;
        world.Params()["H"] = plate.rows;
        EXPECT_EQ(world.Oper(kHide, 0), 0);
        ASSERT_TRUE(world.Skip().Exists());
        EXPECT_EQ(world.Skip().GetSize(), 99 * 26);
        EXPECT_EQ(world.Oper(kShow, 0), 0);
        EXPECT_FALSE(world.Skip().Exists());
    }
}

TEST_F(MultiWellTest, RenamesShowInTheMenusAndDefaultNamesAreNotStored) {
    Plate(3, 4, 1);
    const CVQVar typed = world.Locals()["NewName"];
    const CVQVar renames = world.Locals()["Rename"];
    typed = "B3";
    world.Oper(kName, 0x00020003);
    EXPECT_FALSE(renames[GetHash("B3")].Exists());
    typed = "Ctrl";
    world.Oper(kName, 2 << 16);  // row B
    EXPECT_STREQ(renames[GetHash("B")].GetString().c_str(), "Ctrl");
    EXPECT_STREQ(typed.GetString().c_str(), "");
    typed = "Day1";
    world.Oper(kName, 3);  // column 3
    EXPECT_STREQ(renames[GetHash("3")].GetString().c_str(), "Day1");
    typed = "Blank";
    world.Oper(kName, 0x00020003);
    EXPECT_STREQ(renames[GetHash("B3")].GetString().c_str(), "Blank");
    // An empty field takes the well's rename away; the others stay.
    ASSERT_STREQ(typed.GetString().c_str(), "");
    world.Oper(kName, 0x00020003);
    EXPECT_FALSE(renames[GetHash("B3")].Exists());
    EXPECT_STREQ(renames[GetHash("B")].GetString().c_str(), "Ctrl");
    world.Oper(kName, 0);  // restore default names
    EXPECT_FALSE(renames.Exists());
    const int32_t redraw = world.Params()["Redraw"];
    EXPECT_GE(redraw, 6);
}

TEST_F(MultiWellTest, PlateFilesKeepHiddenWellsAndSixDigits) {
    Plate(2, 3, 2);
    world.Params()["Spacing"][0] = 1234.5678;
    world.Params()["Name"] = u"  first plate ";
    world.Oper(kHide, (1 << 16) | 2);  // A2
    world.Oper(kHide, (2 << 16) | 3);  // B3
    // A cancelled save writes nothing; the name offered, trimmed, is kept.
    AnswerFile("");
    EXPECT_EQ(world.Oper(kSave), E_FAIL);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(world.Params()["Name"].GetWString().c_str()), "first plate");
    const std::string path = File("plate.ini");
    AnswerFile(path);
    ASSERT_EQ(world.Oper(kSave), 0);
    const std::string text = Read(path);
    EXPECT_NE(text.find("Skip=A2B3"), std::string::npos) << text;
    EXPECT_NE(text.find("Spacing=1234.57 9 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Marker 2="), std::string::npos);
    EXPECT_EQ(text.find("Marker 3="), std::string::npos);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(world.Params()["Name"].GetWString().c_str()), "plate");

    // Loading it back into a changed plate.
    world.Oper(kShow, 0);
    world.Params()["Spacing"][0] = 1.0;
    world.Locals()["Modif"] = 0;
    AnswerFile(path);
    ASSERT_EQ(world.Oper(kOpen), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(world.Params()["Spacing"][0]), 1234.57);
    std::vector<int32_t> hidden;
    for (int32_t i = 0; i < 6; ++i)
        if (static_cast<int32_t>(world.Skip()[i]) & 1) hidden.push_back(i);
    EXPECT_EQ(hidden, (std::vector<int32_t>{1, 5}));

    // Skip texts on a plate of 2 x 12: a bad entry ends the list, the earlier stay.
    const struct {
        const char* skip;
        std::vector<int32_t> hidden;
        bool message;
    } skips[] = {{"A1B12", {0, 23}, false}, {"A1Z5", {0}, true}, {"A13", {}, true}};
    for (const auto& s : skips) {
        std::ofstream(path) << "[Multiwell plate]\nNo. of rows=2\nNo. of columns=12\nNo. of markers=1\nSkip="
                            << s.skip << "\n";
        world.Locals()["Modif"] = 0;
        world.w.prompt.ClearLog();
        AnswerFile(path);
        ASSERT_EQ(world.Oper(kOpen), 0);
        std::vector<int32_t> got;
        for (int32_t i = 0; i < 24; ++i)
            if (static_cast<int32_t>(world.Skip()[i]) & 1) got.push_back(i);
        EXPECT_EQ(got, s.hidden) << s.skip;
        const auto messages = world.w.Messages();
        EXPECT_EQ(!messages.empty(), s.message) << s.skip;
        if (!messages.empty()) {
            EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
        }
    }
}

// A plate file that cannot be written is no saved plate: the save fails,
// says so naming the file, and the plate stays marked as changed.
TEST_F(MultiWellTest, APlateFileThatCannotBeWrittenIsToldAndThePlateStaysUnsaved) {
    Plate(2, 3, 2);
    world.Locals()["Modif"] = 1;
    world.w.prompt.ClearLog();
    // Its folder would be a file: nothing can be written there.
    const std::string blocker = File("blocker");
    std::ofstream(blocker) << "a file, not a folder";
    const std::string path = blocker + "/plate.ini";
    AnswerFile(path);
    EXPECT_EQ(world.Oper(kSave), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(world.Locals()["Modif"]), 1);
    const auto messages = world.w.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
}

TEST_F(MultiWellTest, AFileOfRandomBytesIsRefusedNamingItAndChangesNothing) {
    Plate(2, 3, 1);
    world.Params()["Spacing"][0] = 7.5;
    const std::string path = File("noise.ini");
    std::mt19937 random(7);
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 4000; ++i) out.put(static_cast<char>(random()));
    }
    world.Locals()["Modif"] = 0;
    AnswerFile(path);
    EXPECT_EQ(world.Oper(kOpen), E_FAIL);
    EXPECT_DOUBLE_EQ(static_cast<double>(world.Params()["Spacing"][0]), 7.5);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["W"]), 3);
    const auto messages = world.w.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(path), std::string::npos);
}

TEST_F(MultiWellTest, APlateFileOrTableBeyondTheSetUpPanelsSizeIsRefused) {
    const struct {
        int32_t rows, columns;
        bool taken;
    } sizes[] = {{26, 99, true}, {27, 3, false},    {3, 100, false},      {0, 3, false},
                 {-1, 5, false}, {400, 400, false}, {30000, 30000, false}};
    const std::string path = File("size.ini");
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
        Plate(2, 3, 1);
        world.Params()["Spacing"][0] = 7.5;
        std::ofstream(path) << "[Multiwell plate]\nNo. of rows=" << c.rows
                            << "\nNo. of columns=" << c.columns
                            << "\nNo. of markers=1\nSpacing=4 4 0\nSkip=A1\n";
        world.Locals()["Modif"] = 0;
        world.w.prompt.ClearLog();
        AnswerFile(path);
        EXPECT_EQ(world.Oper(kOpen), c.taken ? 0 : E_FAIL);
        EXPECT_EQ(static_cast<int32_t>(world.Params()["H"]), c.taken ? c.rows : 2);
        EXPECT_EQ(static_cast<int32_t>(world.Params()["W"]), c.taken ? c.columns : 3);
        EXPECT_DOUBLE_EQ(static_cast<double>(world.Params()["Spacing"][0]), c.taken ? 4.0 : 7.5);
        const auto messages = world.w.Messages();
        ASSERT_EQ(messages.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
        }
    }
    // The table import holds to the same bound.
    Plate(2, 3, 1);
    int32_t id = 0;
    ASSERT_EQ(world.w.Root().DataOperation(VQD_NEW_ID, 0, world.Ctx(), nullptr, &id, 0, nullptr,
                                           nullptr, nullptr),
              0);
    const CVQVar table = world.w.Data()["Datas"][id]["Tables"]["MW"];
    world.w.Data()["Datas"][id]["Type"] = "SpIm";
    world.w.Data()["ActDataType"]["SpIm"] = id;
    table[0]["Name"] = "No. of rows";
    table[0]["Value"] = 27;
    table[1]["Name"] = "No. of columns";
    table[1]["Value"] = 3;
    world.Locals()["Modif"] = 0;
    world.w.prompt.ClearLog();
    EXPECT_EQ(world.Oper(kImport), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["H"]), 2);
    EXPECT_EQ(world.w.Messages().size(), 1u);
}

TEST_F(MultiWellTest, TheConfigurationTableExportsAndImportsTheSamePlate) {
    Plate(2, 3, 2);
    const CVQVar p = world.Params();
    p["Name"] = u"Table plate";
    p["Align"]["Org"][0] = 12.5;
    p["Align"]["Ref"][1][0] = 30.0;
    p["Load"][2] = 2.5;
    world.Oper(kHide, (1 << 16) | 2);
    world.Locals()["NewName"] = "Ctrl";
    world.Oper(kName, 2 << 16);
    // A table as a run writes it into its result (the run test checks the export).
    int32_t id = 0;
    ASSERT_EQ(world.w.Root().DataOperation(VQD_NEW_ID, 0, world.Ctx(), nullptr, &id, 0, nullptr,
                                           nullptr, nullptr), 0);
    const CVQVar data = world.w.Data()["Datas"][id];
    data["Type"] = "SpIm";
    const CVQVar table = data["Tables"]["MW"];
    world.w.Data()["ActDataType"]["SpIm"] = id;
    // Without a table the import is refused.
    EXPECT_EQ(world.Oper(kImport), E_FAIL);
    int32_t row = 0;
    auto add = [&](const char* name) {
        table[row]["Name"] = name;
        return table[row++]["Value"];
    };
    add("Name") = u"Table plate";
    add("No. of rows") = 2;
    add("No. of columns") = 3;
    add("Well shape") = 1;
    add("No. of markers") = 2;
    add("Spacing") = u"9 9 0";
    add("Well size") = u"6 6 0";
    add("Origin") = u"12.5 0 0";
    add("Marker 1") = u"0 0 0";
    add("Marker 2") = u"30 0 0";
    add("Load") = u"0 0 2.5";
    add("Skip") = "A2";
    add("Name[B]") = "Ctrl";
    p["Spacing"][0] = 1.0;
    p["Shape"] = 0;
    world.Oper(kShow, 0);
    world.Locals()["Rename"].Remove(1);
    world.Locals()["Modif"] = 0;
    ASSERT_EQ(world.Oper(kImport), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][0]), 9.0);
    EXPECT_EQ(static_cast<int32_t>(p["Shape"]), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Align"]["Ref"][1][0]), 30.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Load"][2]), 2.5);
    EXPECT_EQ(static_cast<int32_t>(world.Skip()[1]), 1);
    EXPECT_STREQ(world.Locals()["Rename"][GetHash("B")].GetString().c_str(), "Ctrl");
}

// The import finds the table's rows by name, whatever their order and the
// case of their letters; a row the table lacks ("Skip", "Well size") reads
// as nothing: no well hidden, the numbers zero.
TEST_F(MultiWellTest, TheTableImportFindsItsRowsByNameWithoutRegardToCase) {
    Plate(2, 3, 1);
    world.Oper(kHide, (1 << 16) | 1);
    int32_t id = 0;
    ASSERT_EQ(world.w.Root().DataOperation(VQD_NEW_ID, 0, world.Ctx(), nullptr, &id, 0, nullptr,
                                           nullptr, nullptr), 0);
    const CVQVar data = world.w.Data()["Datas"][id];
    data["Type"] = "SpIm";
    world.w.Data()["ActDataType"]["SpIm"] = id;
    const CVQVar table = data["Tables"]["MW"];
    int32_t row = 0;
    auto add = [&](const char* name) {
        table[row]["Name"] = name;
        return table[row++]["Value"];
    };
    add("NO. OF COLUMNS") = 4;
    add("spacing") = u"7 8 0";
    add("nO. oF rOwS") = 3;
    add("No. of markers") = 0;
    add("name[c4]") = "Last";
    world.Locals()["Modif"] = 0;
    world.w.prompt.ClearLog();
    ASSERT_EQ(world.Oper(kImport), 0);
    const CVQVar p = world.Params();
    EXPECT_EQ(static_cast<int32_t>(p["W"]), 4);
    EXPECT_EQ(static_cast<int32_t>(p["H"]), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][0]), 7.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][1]), 8.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["WellSize"][0]), 0.0) << "no \"Well size\" row";
    EXPECT_FALSE(world.Skip().Exists()) << "no \"Skip\" row: no well hidden";
    EXPECT_STREQ(world.Locals()["Rename"][GetHash("C4")].GetString().c_str(), "Last");
    EXPECT_EQ(world.w.Messages().size(), 0u);
}

// A plate changed since its last file is replaced only when the user says
// Yes; a file without a key keeps the plate's count but zeroes the numbers it
// lacks, and without markers the plate stands aligned on its origin.
TEST_F(MultiWellTest, AChangedPlateIsReplacedOnlyOnYesAndMissingKeysKeepOrZero) {
    Plate(2, 3, 1);
    const CVQVar p = world.Params();
    p["Spacing"][0] = 9.0;
    const std::string path = File("partial.ini");
    std::ofstream(path) << "[Multiwell plate]\nNo. of columns=4\nNo. of markers=0\n"
                           "[Well names]\nB3=B3\n";
    int32_t id = 0;
    ASSERT_EQ(world.w.Root().DataOperation(VQD_NEW_ID, 0, world.Ctx(), nullptr, &id, 0, nullptr,
                                           nullptr, nullptr),
              0);
    world.w.Data()["Datas"][id]["Type"] = "SpIm";
    world.w.Data()["ActDataType"]["SpIm"] = id;
    const CVQVar table = world.w.Data()["Datas"][id]["Tables"]["MW"];
    table[0]["Name"] = "No. of rows";
    table[0]["Value"] = 2;
    table[1]["Name"] = "No. of columns";
    table[1]["Value"] = 5;
    for (const int32_t command : {kOpen, kImport}) {
        SCOPED_TRACE(command == kOpen ? "open" : "import");
        world.Locals()["Modif"] = 1;
        world.w.prompt.ClearLog();
        world.w.prompt.SetFixedAnswer(IDNO);
        AnswerFile(path);
        EXPECT_EQ(world.Oper(command), E_FAIL);
        world.w.prompt.SetFixedAnswer(0);
        EXPECT_EQ(static_cast<int32_t>(p["W"]), 3);
        EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][0]), 9.0);
        EXPECT_EQ(static_cast<int32_t>(world.Locals()["Modif"]), 1);
        const auto asked = world.w.prompt.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(asked[0].title), "Plate");
        EXPECT_EQ(kestrola::os::utf16ToUtf8(asked[0].text),
                  "Current configuration is not saved. Do you want to replace it?");
        EXPECT_EQ(asked[0].boxType, MB_YESNO | MB_SYSTEMMODAL);
    }
    world.w.prompt.SetFixedAnswer(IDYES);
    AnswerFile(path);
    ASSERT_EQ(world.Oper(kOpen), 0);
    world.w.prompt.SetFixedAnswer(0);
    EXPECT_EQ(static_cast<int32_t>(p["H"]), 2) << "no rows key: the rows stay";
    EXPECT_EQ(static_cast<int32_t>(p["W"]), 4);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][k]), 0.0) << "no spacing key: " << k;
    EXPECT_EQ(static_cast<int32_t>(world.Locals()["Modif"]), 0);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(p["Name"].GetWString().c_str()), "partial");
    EXPECT_EQ(world.StatusText(), " Ready") << "aligned on the origin";
    // A rename to the well's own name, as a file can bring it, is taken as it stands.
    EXPECT_STREQ(world.Locals()["Rename"][GetHash("B3")].GetString().c_str(), "B3");
}

// The ini file's well names: every rename that is not empty, under its
// default name, also one that repeats the default name.
TEST_F(MultiWellTest, ASaveWritesEveryRenameUnderItsDefaultName) {
    Plate(2, 3, 0);
    world.Locals()["NewName"] = "Ctrl";
    world.Oper(kName, 2 << 16);  // row B
    world.Locals()["NewName"] = "One";
    world.Oper(kName, 1);  // column 1
    world.Locals()["Rename"][GetHash("B3")] = "B3";
    const std::string path = File("names.ini");
    AnswerFile(path);
    ASSERT_EQ(world.Oper(kSave), 0);
    const std::string text = Read(path);
    const auto names = text.find("[Well names]");
    ASSERT_NE(names, std::string::npos) << text;
    const std::string section = text.substr(names);
    // The enumeration order: columns first, then each row's letter and its wells.
    const auto one = section.find("\n1=One"), b = section.find("\nB=Ctrl"),
               b3 = section.find("\nB3=B3");
    EXPECT_NE(one, std::string::npos) << section;
    EXPECT_NE(b, std::string::npos) << section;
    EXPECT_NE(b3, std::string::npos) << section;
    EXPECT_LT(one, b);
    EXPECT_LT(b, b3);
    EXPECT_EQ(text.find("Skip="), std::string::npos) << "no well is hidden";
}

// The idle pass finds the well under the objective at most once a second and
// only after the stage moved 10 um or more; its first pass runs at any tick
// count, also one past the middle of the counter's range (a machine up for
// more than 24 days).
TEST_F(MultiWellTest, TheIdlePassFindsTheWellUnderTheObjectiveOnceASecond) {
    const IdlePass idle = AlignedPlateIdle();
    ASSERT_NE(idle, nullptr);
    const uint32_t start = 0x90000000u;
    const struct {
        uint32_t after;  // ms since the first pass
        double x, y;     // stage, um
        int32_t column, row;
        bool redrawn;
    } steps[] = {
        {0, 10000 + 9000 + 1000, 20000 + 9000 - 1000, 1, 1, true},  // inside B2
        {500, 10000 + 2 * 9000, 20000, 1, 1, false},                // within the second
        {1000, 10000 + 2 * 9000, 20000, 2, 0, true},                // A3's centre
        {2000, 10000 + 2 * 9000 + 5, 20000, 2, 0, false},           // moved 5 um only
        {3000, 10000 + 2 * 9000 + 3000, 20000, -1, -1, true},       // on A3's rim: outside
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.after);
        world.MoveStage(step.x, step.y);
        const int32_t before = world.Params()["Redraw"];
        int32_t column = -5, row = -5;
        idle(start + step.after, &column, &row, world.Ctx());
        EXPECT_EQ(static_cast<int32_t>(world.Params()["Redraw"]) - before, step.redrawn ? 1 : 0);
        EXPECT_EQ(column, step.column);
        EXPECT_EQ(row, step.row);
    }
}

// The well under the objective is the nearest one by the pitch, its index
// cut toward zero (x / pitch + 0.5), and the objective lies in it only inside
// the well's shape: a 6 mm round well holds a point 2999 um right of its
// centre but not one 3000 um right or 2500 um right and down; a square one
// holds the corner point too. Left of well A1 by 5000 um the nearest well is
// still column 0 (-0.06 cut toward zero), and lying outside it the objective
// is over no well: column and row both -1.
TEST_F(MultiWellTest, TheWellUnderTheObjectiveIsTheNearestByThePitchWithinItsShape) {
    const IdlePass idle = AlignedPlateIdle();
    ASSERT_NE(idle, nullptr);
    const struct {
        int32_t shape;
        double x, y;  // virtual, um
        int32_t column, row;
    } cases[] = {
        {0, 18000 + 2999, 0, 2, 0},     {0, 18000 + 3000, 0, -1, -1},
        {0, 18000, 9000 - 2999, 2, 1},  {0, 18000 + 2500, 2500, -1, -1},
        {1, 18000 + 2999, 0, 2, 0},     {1, 18000 + 3000, 0, -1, -1},
        {1, 18000 + 2500, 2500, 2, 0},  {1, 18000, 9000 + 3000, -1, -1},
        {0, -5000, 0, -1, -1},
    };
    uint32_t tick = 0x1000u;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shape " << c.shape << " at " << c.x << ", " << c.y);
        world.Params()["Shape"] = c.shape;
        int32_t column = -5, row = -5;
        world.MoveStage(10000 + 9000, 20000 + 9000);  // B2's centre first: every case a move
        idle(tick += 1000, &column, &row, world.Ctx());
        ASSERT_EQ(column, 1);
        world.MoveStage(10000 + c.x, 20000 + c.y);
        idle(tick += 1000, &column, &row, world.Ctx());
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

// With bit 2 of the hardware's "RunMode" (every motor simulated, its
// position only stored) the travel between the height moves addresses the
// stage's "X" and "Y" instead of "Xabs" and "Yabs".
TEST_F(MultiWellTest, WithRunModeBitTwoTheTravelAddressesXAndY) {
    Plate(2, 3, 0);
    const CVQVar p = world.Params();
    p["Align"]["Org"][0] = 10.0;
    p["Align"]["Org"][1] = 20.0;
    world.Panel("AcqTab");  // aligned on the origin
    world.MoveStage(10000, 20000);  // A1's centre
    const double x = world.Position("X"), y = world.Position("Y");
    world.w.Config()["Hardware"]["RunMode"] = 2;
    world.ClearStageCalls();
    world.Oper(kCentre, 1 << 16 | 1);  // B2
    EXPECT_DOUBLE_EQ(world.Position("X"), 19000);
    EXPECT_DOUBLE_EQ(world.Position("Y"), 29000);
    EXPECT_DOUBLE_EQ(world.Position("Xabs"), 10000);
    EXPECT_DOUBLE_EQ(world.Position("Yabs"), 20000);
    EXPECT_NE(x, 19000);
    EXPECT_NE(y, 29000);
    EXPECT_TRUE(world.StageCalls().empty()) << "simulated: no motor hook is called";
}

// Once the plate view is hidden the idle pass rests: it neither follows the
// stage nor redraws, until the view is shown again.
TEST_F(MultiWellTest, TheIdlePassRestsWhileThePlateViewIsHidden) {
    const IdlePass idle = AlignedPlateIdle();
    ASSERT_NE(idle, nullptr);
    using HiddenPass = bool (*)(uint32_t, CVQStatus*);
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto hidden =
        reinterpret_cast<HiddenPass>(::dlsym(handle, "VQMultiWellHiddenViewIdleForTests"));
    ::dlclose(handle);
    ASSERT_NE(hidden, nullptr);
    const uint32_t start = 0x90000000u;
    int32_t column = -5, row = -5;
    world.MoveStage(10000 + 9000, 20000 + 9000);  // B2's centre
    idle(start, &column, &row, world.Ctx());
    EXPECT_EQ(column, 1);
    world.MoveStage(10000 + 2 * 9000, 20000);  // A3's centre
    EXPECT_FALSE(hidden(start + 5000, world.Ctx()));
    idle(start + 10000, &column, &row, world.Ctx());
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 0);
}

// The idle pass maps the stage through the plate's adjustment on its own
// thread while an alignment on a call thread discards the adjustment and
// puts a new one in its place: a pass maps through the adjustment it took,
// kept until it is done with it, or (between the two) finds none and leaves
// the well it found before; it never reads a discarded one.
TEST_F(MultiWellTest, TheIdlePassKeepsItsAdjustmentWhileAnAlignmentReplacesIt) {
    const IdlePass idle = AlignedPlateIdle();
    ASSERT_NE(idle, nullptr);
    const CommandRecorder::Widget* align = world.Binding();
    ASSERT_NE(align, nullptr);
    // Every pass a second later and 20 um further, so each one maps the stage
    // (inside B2).
    int32_t column = -1, row = -1;
    auto pass = [&](uint32_t n) {
        world.MoveStage(10000 + 9000 + (n % 2) * 20.0, 20000 + 9000);
        idle(0x1000u + n * 1000u, &column, &row, world.Ctx());
    };
    std::atomic<bool> done{false};
    std::thread aligning([&] {
        while (!done.load()) align->method(align->object, kAlign, 0, world.Ctx());
    });
    int32_t wrong = 0;
    for (uint32_t n = 0; n < 400; ++n) {
        const int32_t before[2] = {column, row};
        pass(n);
        const bool mapped = column == 1 && row == 1;
        if (!mapped && (column != before[0] || row != before[1])) ++wrong;
    }
    done = true;
    aligning.join();
    EXPECT_EQ(wrong, 0);
    pass(400);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(world.StatusText(), " Ready");  // still aligned on its origin
}

// A move to another well goes up to the load height first; one inside the
// well under the stage goes no further from it than it is; a well off the
// plate moves nothing.
TEST_F(MultiWellTest, MovesTravelAtTheLoadHeightExceptInsideTheWellUnderTheStage) {
    Plate(2, 3, 0);
    const CVQVar p = world.Params();
    p["Align"]["Org"][0] = 10.0;
    p["Align"]["Org"][1] = 20.0;
    p["Load"][0] = 0.0;
    p["Load"][1] = 0.0;
    p["Load"][2] = 3.0;  // mm
    world.Panel("AcqTab");  // aligned on the origin
    const struct {
        const char* name;
        int32_t well;  // row << 16 | column
        std::vector<std::string> calls;
    } cases[] = {
        {"A1 inside A1", 0, {"Z 500000", "Xabs 10000000", "Yabs 20000000", "Z 0"}},
        {"A1 to B2", 1 << 16 | 1, {"Z 3000000", "Xabs 19000000", "Yabs 29000000", "Z 0"}},
        {"column W", 3, {}},
        {"row H", 2 << 16, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.MoveStage(10000, 20000);  // A1's centre
        std::thread([&] { world.w.Root().MoveStage("Z", 500.0, world.Ctx(), 0, nullptr, 0, 0, 0); }).join();
        world.ClearStageCalls();
        world.Oper(kCentre, c.well);
        EXPECT_EQ(world.StageCalls(), c.calls);
        EXPECT_EQ(world.State() & 2, 0u);
    }
    // Inside one well the head first goes to whichever of its own height and
    // the target lies nearer the load height: from 1 mm below the target
    // (the load height 3 mm above it), to the target's. A move to where an
    // axis already stands is not sent.
    world.MoveStage(11000, 20000);  // 1 mm right of A1's centre
    std::thread([&] { world.w.Root().MoveStage("Z", -1000.0, world.Ctx(), 0, nullptr, 0, 0, 0); }).join();
    world.ClearStageCalls();
    EXPECT_EQ(world.Oper(kCentre, 0), 0);
    EXPECT_EQ(world.StageCalls(), (std::vector<std::string>{"Z 0", "Xabs 10000000"}));
    EXPECT_DOUBLE_EQ(world.Position("Z"), 0.0);
    EXPECT_DOUBLE_EQ(world.Position("Xabs"), 10000.0);
}

// A move that finds the core already marked busy leaves it busy; one that
// marked it itself clears the mark again.
TEST_F(MultiWellTest, AMoveLeavesABusyMarkItFoundAndClearsItsOwn) {
    Plate(2, 3, 0);
    const CVQVar p = world.Params();
    p["Align"]["Org"][0] = 10.0;
    p["Align"]["Org"][1] = 20.0;
    world.Panel("AcqTab");  // aligned on the origin
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy);
        world.MoveStage(10000, 20000);  // A1's centre
        if (busy) world.State(2, 0);
        world.Oper(kCentre, 1 << 16 | 1);  // B2
        EXPECT_DOUBLE_EQ(world.Position("Xabs"), 19000);
        EXPECT_DOUBLE_EQ(world.Position("Yabs"), 29000);
        EXPECT_EQ((world.State() & 2) != 0, busy);
        world.State(0, 2);
    }
}

// Once the plate stops being aligned the idle pass hides the objective's
// marker once: one redraw, then none while the plate stays unaligned.
TEST_F(MultiWellTest, TheMarkerIsHiddenOnceWhenTheAlignmentIsLost) {
    const IdlePass idle = AlignedPlateIdle();
    ASSERT_NE(idle, nullptr);
    int32_t column = -5, row = -5;
    world.MoveStage(10000 + 9000, 20000 + 9000);  // B2's centre
    idle(0x1000u, &column, &row, world.Ctx());
    ASSERT_EQ(column, 1);
    // A marker to align on: the alignment on the origin no longer holds.
    world.Params()["Align"]["Refs"] = 1;
    world.Panel("AcqTab");
    EXPECT_NE(world.StatusText(), " Ready");
    const uint32_t ticks[] = {0x1000u + 1000, 0x1000u + 2000, 0x1000u + 3000};
    for (size_t i = 0; i < std::size(ticks); ++i) {
        SCOPED_TRACE(i);
        world.MoveStage(10000 + 2 * 9000 + 40.0 * static_cast<double>(i), 20000);  // moved each time
        const int32_t before = world.Params()["Redraw"];
        idle(ticks[i], &column, &row, world.Ctx());
        EXPECT_EQ(static_cast<int32_t>(world.Params()["Redraw"]) - before, i == 0 ? 1 : 0);
    }
}

// The plate's true place on the stage: rotated and shifted from its nominal geometry.
struct TruePlate {
    double angle, shiftX, shiftY;
    double originX = 10000, originY = 20000;  // the nominal first well, µm
    void Real(double vx, double vy, double& x, double& y) const {
        x = originX + shiftX + std::cos(angle) * vx - std::sin(angle) * vy;
        y = originY + shiftY + std::sin(angle) * vx + std::cos(angle) * vy;
    }
};

class MultiWellAlignTest : public MultiWellTest {
protected:
    void ThreeMarkers() {
        Plate(2, 3, 3);
        const CVQVar a = world.Params()["Align"];
        a["Org"][0] = 10.0;
        a["Org"][1] = 20.0;
        const double refs[3][2] = {{-5, -5}, {25, -5}, {-5, 15}};
        for (int32_t j = 0; j < 3; ++j) {
            a["Ref"][j][0] = refs[j][0];
            a["Ref"][j][1] = refs[j][1];
        }
        world.Panel("AcqTab");
    }
    // Aligns the plate, the user bringing each marker under the objective.
    int32_t Align(const TruePlate& plate, const std::string& angleAnswer = "Yes",
                  bool sameSpot = false) {
        const double refs[3][2] = {{-5000, -5000}, {25000, -5000}, {-5000, 15000}};
        return world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
            const auto at = d.text.find("reference marker ");
            if (at != std::string::npos) {
                const int32_t j = sameSpot ? 0 : d.text[at + 17] - '1';
                double x, y;
                plate.Real(refs[j][0], refs[j][1], x, y);
                world.MoveStage(x, y);
                return "  OK  ";
            }
            if (d.Button("Yes")) return angleAnswer;
            return "OK";
        });
    }
};

// An alignment under way refuses a second alignment and the set-up wizard.
TEST_F(MultiWellAlignTest, AnAlignmentUnderWayRefusesAnotherAndTheWizard) {
    ThreeMarkers();
    const TruePlate plate{0, 0, 0};
    std::vector<int32_t> results;
    const double refs[3][2] = {{-5000, -5000}, {25000, -5000}, {-5000, 15000}};
    const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (results.empty()) results = {Refused(world, kAlign), Refused(world, kSetup)};
        const auto at = d.text.find("reference marker ");
        if (at == std::string::npos) return d.Button("Yes") ? "Yes" : "OK";
        double x, y;
        plate.Real(refs[d.text[at + 17] - '1'][0], refs[d.text[at + 17] - '1'][1], x, y);
        world.MoveStage(x, y);
        return "  OK  ";
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(results, (std::vector<int32_t>{E_FAIL, E_FAIL}));
    EXPECT_EQ(world.StatusText(), " Plate aligned");
}

// While an alignment asks for its markers the status row shows the orange
// light and " Alignment in progress", which gives way to the green
// " Plate aligned" when it ends.
TEST_F(MultiWellAlignTest, TheStatusRowShowsAnAlignmentUnderWay) {
    const auto light = [&] {
        for (const auto& widget : world.Panel("MainTab").widgets)
            if (widget.kind == VQW_KIND_LABEL && widget.text.empty() && !widget.image.empty()) return widget.image;
        return std::string();
    };
    ThreeMarkers();
    std::string aligning, aligningLight;
    const double refs[3][2] = {{-5000, -5000}, {25000, -5000}, {-5000, 15000}};
    const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (aligning.empty()) {
            aligning = world.StatusText();
            aligningLight = light();
        }
        const auto at = d.text.find("reference marker ");
        if (at == std::string::npos) return d.Button("Yes") ? "Yes" : "OK";
        world.MoveStage(10000 + refs[d.text[at + 17] - '1'][0], 20000 + refs[d.text[at + 17] - '1'][1]);
        return "  OK  ";
    });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(aligning, " Alignment in progress");
    EXPECT_EQ(aligningLight, "OrangeRound");
    ASSERT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(light(), "GreenRound");
}

// The second marker is approached from where the first was found; a Cancel
// there ends the alignment with its warning and leaves the plate without the
// alignment it had before.
TEST_F(MultiWellAlignTest, ACancelledAlignmentWarnsAndLeavesThePlateUnaligned) {
    ThreeMarkers();
    ASSERT_EQ(Align(TruePlate{0, 0, 0}), 0);
    ASSERT_EQ(world.StatusText(), " Plate aligned");
    world.asked.clear();
    double approachedX = 0, approachedY = 0;
    const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("reference marker 1") != std::string::npos) {
            // Found 300 um right of and 200 um above where the plate says.
            world.MoveStage(10000 - 5000 + 300, 20000 - 5000 - 200);
            return "  OK  ";
        }
        if (d.text.find("reference marker 2") != std::string::npos) {
            approachedX = world.Position("Xabs");
            approachedY = world.Position("Yabs");
            return "Cancel";
        }
        return "OK";
    });
    EXPECT_EQ(result, E_FAIL);
    EXPECT_DOUBLE_EQ(approachedX, 10000 + 300 + 25000);
    EXPECT_DOUBLE_EQ(approachedY, 20000 - 200 - 5000);
    ASSERT_FALSE(world.asked.empty());
    EXPECT_EQ(world.asked.back(), "Warning|Plate alignment has been cancelled.<%1\n>Plate is not aligned.");
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
}

TEST_F(MultiWellAlignTest, MarkersRotatedAndShiftedMapWithinAMicrometre) {
    ThreeMarkers();
    const TruePlate plate{0.05, 1000, -500};
    ASSERT_EQ(Align(plate), 0);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    for (const std::string& q : world.asked) EXPECT_EQ(q.find("angle"), std::string::npos) << q;
    // Every well centre lands where the true plate has it.
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            ASSERT_EQ(world.Oper(kCentre, (r << 16) | c), 0);
            double x, y;
            plate.Real(c * 9000.0, r * 9000.0, x, y);
            EXPECT_NEAR(world.Position("Xabs"), x, 1.0) << r << c;
            EXPECT_NEAR(world.Position("Yabs"), y, 1.0) << r << c;
        }
}

// The well under the stage is found by dividing by the pitch: a pitch of
// 1e-300 mm or a stage reading that is no number puts the stage on no well
// (the quotient's conversion was undefined), so the move to a well centre
// goes through the safe height; with a sound reading it arrives.
TEST_F(MultiWellAlignTest, AStageOnNoWellByItsPitchOrReadingStillMovesToTheWell) {
    ThreeMarkers();
    ASSERT_EQ(Align(TruePlate{0, 0, 0}), 0);
    const CVQVar spacing = world.Params()["Spacing"];
    const CVQVar xabs = world.w.Config()["Hardware"]["Motors"]["Xabs"]["VQStageSim"];
    const struct {
        double pitch, af;
    } cases[] = {{1e-300, 0.001}, {-1e-300, 0.001}, {9.0, std::nan("")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        spacing[0] = c.pitch;
        spacing[1] = c.pitch;
        xabs["Af"] = c.af;
        EXPECT_EQ(world.Oper(kCentre, 0), 0);
        xabs["Af"] = 0.001;
        if (std::isnan(c.af)) continue;  // no move of that axis can arrive
        EXPECT_NEAR(world.Position("Xabs"), 10000.0, 1.0);
        EXPECT_NEAR(world.Position("Yabs"), 20000.0, 1.0);
    }
}

TEST_F(MultiWellAlignTest, AnglesAboveTheLimitAskAndCoincidentMarkersFail) {
    ThreeMarkers();
    ASSERT_EQ(Align(TruePlate{0.19, 0, 0}), 0);
    for (const std::string& q : world.asked) EXPECT_EQ(q.find("angle"), std::string::npos) << q;
    world.asked.clear();
    EXPECT_EQ(Align(TruePlate{0.21, 0, 0}, " No "), E_FAIL);
    bool asked = false;
    for (const std::string& q : world.asked) asked |= q.find("Alignment angle has high value") != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
    world.asked.clear();
    EXPECT_EQ(Align(TruePlate{0, 0, 0}, "Yes", true), E_FAIL);
    ASSERT_FALSE(world.asked.empty());
    EXPECT_EQ(world.asked.back(), "Plate alignment|Alignment is impossible. Please re-try");
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
}

// The angle between the measured and the nominal marker line is the
// rotation between them, whichever way the line points: a second marker to
// the left of the first (a line at 180 degrees) turned by a little is no
// high angle.
TEST_F(MultiWellAlignTest, TheAlignmentAngleIsTheRotationWhereverTheMarkerLinePoints) {
    Plate(2, 3, 2);
    const CVQVar a = world.Params()["Align"];
    a["Org"][0] = 10.0;
    a["Org"][1] = 20.0;
    const double refs[2][2] = {{25000, 5000}, {-5000, 5000}};  // a line at 180 degrees
    for (int32_t j = 0; j < 2; ++j) {
        a["Ref"][j][0] = refs[j][0] / 1000;
        a["Ref"][j][1] = refs[j][1] / 1000;
    }
    world.Panel("AcqTab");
    const struct {
        double angle;
        bool asks;
    } cases[] = {{0.05, false}, {-0.05, false}, {0.19, false}, {-0.19, false}, {0.21, true}, {-0.21, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const TruePlate plate{c.angle, 0, 0};
        world.asked.clear();
        const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
            const auto at = d.text.find("reference marker ");
            if (at == std::string::npos) return d.Button("Yes") ? "Yes" : "OK";
            double x, y;
            const int32_t j = d.text[at + 17] - '1';
            plate.Real(refs[j][0], refs[j][1], x, y);
            world.MoveStage(x, y);
            return "  OK  ";
        });
        EXPECT_EQ(result, 0);
        bool asked = false;
        for (const std::string& q : world.asked) asked |= q.find("Alignment angle has high value") != std::string::npos;
        EXPECT_EQ(asked, c.asks);
        EXPECT_EQ(world.StatusText(), " Plate aligned");
    }
}

TEST_F(MultiWellAlignTest, LiveVideoRunsOnTheWizardsWorkerWhileTheUserAligns) {
    Plate(2, 3, 1);
    world.State(0, 0x20);  // no live video yet: the wizard starts one
    const CVQVar a = world.Params()["Align"];
    a["Org"][0] = 10.0;
    a["Org"][1] = 20.0;
    bool videoWhileAsked = false;
    const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("reference marker") == std::string::npos) return "OK";
        // The question waits until the live video shows.
        videoWhileAsked = world.WaitForState(0x20, true);
        return "  OK  ";
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(videoWhileAsked);
    const auto calls = world.SequencerCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Video 8"), calls.end());
    // The live video has ended with the alignment.
    EXPECT_TRUE(world.WaitForState(0x20, false));
    EXPECT_EQ(world.StatusText(), " Plate aligned");
}

// No live video is asked for while one already runs, nor at an accessory
// position whose "Skip" word has bit 4 (the job ends at once).
TEST_F(MultiWellAlignTest, NoLiveVideoWhileOneRunsOrWhereTheAccessoryExcludesIt) {
    const struct {
        const char* name;
        bool running;
        int32_t skip;
    } cases[] = {{"running", true, 0}, {"skip 4", false, 4}, {"skip 5", false, 5}};
    Plate(2, 3, 1);
    const CVQVar config = world.w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 0x5151;  // the selected accessory device
    config["Common"]["MotorPos"][0x5151][0] = 2;
    const CVQVar a = world.Params()["Align"];
    a["Org"][0] = 10.0;
    a["Org"][1] = 20.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config["Hardware"]["Motors"]["Accessory"][2]["Skip"] = c.skip;
        if (c.running) world.State(0x20, 0);
        else world.State(0, 0x20);
        const auto before = world.SequencerCalls().size();
        // The wizard returns once a job it queued has ended.
        EXPECT_EQ(world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
            return d.text.find("reference marker") == std::string::npos ? "OK" : "  OK  ";
        }), 0);
        const auto calls = world.SequencerCalls();
        EXPECT_EQ(std::count(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "Video 8"), 0);
    }
}

// A live video whose call throws is shown in the worker's "Exception" box
// with the job's name; the worker goes on, so the next wizard's live video
// still runs on it.
TEST_F(MultiWellAlignTest, ALiveVideoThatThrowsIsShownAndTheNextOneStillRuns) {
    Plate(2, 3, 1);
    world.State(0, 0x20);
    const CVQVar a = world.Params()["Align"];
    a["Org"][0] = 10.0;
    a["Org"][1] = 20.0;
    const CVQVar own = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"];
    const auto shown = [&] {
        const auto messages = world.w.Messages();
        return std::count(messages.begin(), messages.end(), "Exception|Video");
    };
    own["VideoThrow"] = 1;
    EXPECT_EQ(world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("reference marker") == std::string::npos) return "OK";
        for (int i = 0; i < 20000 && shown() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return "  OK  ";
    }), 0);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(own["VideoThrow"].Get(0), 0) << "the live video was asked for";
    EXPECT_EQ(own["VideoEnded"].Get(0), 0);

    bool videoWhileAsked = false;
    EXPECT_EQ(world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("reference marker") == std::string::npos) return "OK";
        videoWhileAsked = world.WaitForState(0x20, true);
        return "  OK  ";
    }), 0);
    EXPECT_TRUE(videoWhileAsked);
    // The wizard returns once its live video's job has ended.
    EXPECT_EQ(own["VideoEnded"].Get(0), 1);
    EXPECT_EQ(shown(), 1);
}

// The live video's job runs on the call status it was given when it was
// queued, not on the wizard's own record, which the next command reuses once
// the wizard has returned. The job is held before its live video begins (the
// stand-in's "VideoHold") until the wizard has given up waiting for it and
// its record has been given to another tree.
TEST_F(MultiWellAlignTest, ALiveVideoOutlivingItsWizardKeepsTheWizardsTrees) {
    Plate(2, 3, 1);
    world.State(0, 0x20);
    const CVQVar a = world.Params()["Align"];
    a["Org"][0] = 10.0;
    a["Org"][1] = 20.0;
    const CVQVar own = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"];
    auto lives = [&] {
        const auto calls = world.SequencerCalls();
        return std::count(calls.begin(), calls.end(), "Video 8");
    };
    own["VideoHold"] = 1;
    CVQStatus record = *world.Ctx();
    EXPECT_EQ(world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("reference marker") == std::string::npos) return "OK";
        for (int i = 0; i < 20000 && lives() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(lives(), 1) << "the live video is asked for";
        return "Cancel";
    }, &record), E_FAIL);
    CVQVar elsewhere;  // the next command's tree
    record.m_pParamVars = &elsewhere;
    own["VideoHold"] = 0;
    // The live video begins on the wizard's trees and is stopped there.
    CVQParList stop("Mode", CVQPar(2));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (own["VideoEnded"].Get(0) < 1 && std::chrono::steady_clock::now() < limit) {
        if (world.State() & 0x20) world.w.Root().CallModule("VQVideo", "Run", &stop, world.Ctx(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(own["VideoEnded"].Get(0), 1);
    EXPECT_EQ(world.State() & 0x20, 0u);
}

// A well is named by its own rename, else by its row's and column's: the
// set-up wizard names the last well of a 2 x 3 plate (B3) as the user sees it.
TEST_F(MultiWellAlignTest, AWellIsNamedByItsOwnRenameElseByItsRowsAndColumns) {
    Plate(2, 3, 1);
    const struct {
        const char *row, *column, *well, *shown;
    } cases[] = {{"", "", "", "B3"},          {"Ctrl", "", "", "Ctrl 3"},
                 {"", "Day1", "", "B Day1"},  {"Ctrl", "Day1", "", "Ctrl Day1"},
                 {"Ctrl", "Day1", "Blank", "Blank"}};
    const CVQVar renames = world.Locals()["Rename"];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        renames.Remove(1);
        const std::pair<const char*, const char*> names[] = {{"B", c.row}, {"3", c.column}, {"B3", c.well}};
        for (const auto& [key, text] : names)
            if (*text) renames[GetHash(key)] = text;
        std::string last;
        world.OperAnswering(kSetup, 0, [&](const Dialog& d) -> std::string {
            if (d.text.find("left edge") != std::string::npos && d.text.find("'A1'") == std::string::npos) {
                last = d.text;
                return "Cancel";
            }
            if (!last.empty() && d.Button("Yes")) return "Yes";  // the set-up is left
            return d.text.find("edge") != std::string::npos || d.text.find("marker") != std::string::npos
                       ? "  OK  "
                       : d.Button(" No ") ? " No " : "OK";
        });
        EXPECT_NE(last.find(std::string("'") + c.shown + "'>"), std::string::npos) << last;
    }
}

TEST_F(MultiWellAlignTest, TheSetUpWizardMeasuresThePlateFromItsEdges) {
    Plate(2, 3, 1);
    // The first well's centre, the marker and the load position on the stage, µm.
    const double cx = 10000, cy = 20000;
    const int32_t result = world.OperAnswering(kSetup, 0, [&](const Dialog& d) -> std::string {
        const std::string& t = d.text;
        double x = 0, y = 0;
        const bool last = t.find("'B3'") != std::string::npos;
        const double wx = cx + (last ? 18000 : 0), wy = cy + (last ? 9000 : 0);
        if (t.find("reference marker 1") != std::string::npos) {
            x = cx - 1234;
            y = cy - 5000;
        } else if (t.find("left edge") != std::string::npos) {
            x = wx - 3000;
            y = wy;
        } else if (t.find("right edge") != std::string::npos) {
            x = wx + 3000;
            y = wy;
        } else if (t.find("top edge") != std::string::npos) {
            x = wx;
            y = wy - 3000;
        } else if (t.find("bottom edge") != std::string::npos) {
            x = wx;
            y = wy + 3000;
        } else if (t.find("load position") != std::string::npos) {
            x = 5000;
            y = 6250;
        } else {
            return d.Button(" No ") ? " No " : "OK";  // no file
        }
        world.MoveStage(x, y);
        return "  OK  ";
    });
    EXPECT_EQ(result, 0);
    const CVQVar p = world.Params();
    const struct {
        CVQVar node;
        double mm;
    } stored[] = {{p["Spacing"][0], 9.0},           {p["Spacing"][1], 9.0},
                  {p["WellSize"][0], 6.0},          {p["WellSize"][1], 6.0},
                  {p["Align"]["Org"][0], 10.0},     {p["Align"]["Org"][1], 20.0},
                  {p["Align"]["Ref"][0][0], -1.2},  {p["Align"]["Ref"][0][1], -5.0},
                  {p["Load"][0], 5.0},              {p["Load"][1], 6.3}};
    for (const auto& s : stored) EXPECT_DOUBLE_EQ(static_cast<double>(s.node), s.mm);
    ASSERT_FALSE(world.asked.empty());
    EXPECT_EQ(world.asked.back(),
              "Plate wizard|Plate dimensions successfully defined.<%1\n>Do you want to save the definition to file?");
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
}

// A one-well plate without markers: a cancel taken back with No keeps the
// stage's position for that edge, the pitch of a single row and column is 0
// and the plate is aligned on its new origin before the save question; a
// cancel confirmed with Yes ends the set-up and stores nothing.
TEST_F(MultiWellAlignTest, TheSetUpOfAOneWellPlateWithoutMarkers) {
    const struct {
        const char* confirm;  // the answer to "Are you sure ...?"
        int32_t result;
        const char* status;
    } cases[] = {{" No ", 0, " Ready"}, {"Yes", E_FAIL, " Plate not aligned"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confirm);
        Plate(1, 1, 0);
        const CVQVar p = world.Params();
        p["Spacing"][0] = 7.0;
        p["Align"]["Org"][0] = 1.0;
        const double cx = 10000, cy = 20000;
        bool cancelled = false;
        int32_t leftAsked = 0;
        world.asked.clear();
        const int32_t result = world.OperAnswering(kSetup, 0, [&](const Dialog& d) -> std::string {
            const std::string& t = d.text;
            if (t.find("Are you sure you want to cancel the plate setup?") != std::string::npos)
                return c.confirm;
            double x = cx, y = cy;
            if (t.find("left edge") != std::string::npos) {
                ++leftAsked;
                world.MoveStage(cx - 3000, cy);
                if (!cancelled) {
                    cancelled = true;
                    return "Cancel";
                }
                return "  OK  ";
            }
            if (t.find("right edge") != std::string::npos) x += 3000;
            else if (t.find("top edge") != std::string::npos) y -= 3000;
            else if (t.find("bottom edge") != std::string::npos) y += 3000;
            else if (t.find("load position") == std::string::npos)
                return d.Button(" No ") ? " No " : "OK";
            world.MoveStage(x, y);
            return "  OK  ";
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(world.StatusText(), c.status);
        // The first well's left edge once, then (one well) the last well's.
        EXPECT_EQ(leftAsked, c.result == 0 ? 2 : 1) << "the edge is not asked again";
        if (c.result != 0) {
            EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][0]), 7.0);
            EXPECT_DOUBLE_EQ(static_cast<double>(p["Align"]["Org"][0]), 1.0);
            continue;
        }
        const struct {
            CVQVar node;
            double mm;
        } stored[] = {{p["Spacing"][0], 0.0},       {p["Spacing"][1], 0.0},
                      {p["WellSize"][0], 6.0},      {p["WellSize"][1], 6.0},
                      {p["Align"]["Org"][0], 10.0}, {p["Align"]["Org"][1], 20.0},
                      {p["Align"]["Ref"][0][0], 0.0}};
        for (const auto& s : stored) EXPECT_DOUBLE_EQ(static_cast<double>(s.node), s.mm);
        ASSERT_FALSE(world.asked.empty());
        EXPECT_EQ(world.asked.back(),
                  "Plate wizard|Plate dimensions successfully defined.<%1\n>Do you want to save the definition to file?");
    }
}

// The checks of an alignment: a configuration whose markers coincide is
// refused before anything moves; a measured second marker more than 5000 µm
// from where the first and the angle put it asks whether the configuration
// is right (No leaves the plate unaligned); a third marker measured where
// the second was makes the alignment impossible.
TEST_F(MultiWellAlignTest, TheAlignmentRefusesCoincidingMarkersAndAsksAboutAMisfit) {
    const double refs[3][2] = {{-5000, -5000}, {25000, -5000}, {-5000, 15000}};
    const char* notExact =
        "Plate alignment|Marker alignment is not exact.<%1\n>Are you sure the configuration is "
        "correct?";
    const char* impossible = "Plate alignment|Alignment is impossible. Please re-try";
    const struct {
        const char* name;
        int32_t markers;
        bool sameNominal;    // the second marker configured at the first's place
        int32_t at[3];       // the marker whose true place the user aligns instead
        double shift[3][2];  // and how far from it along the marker line, µm
        const char* sure;    // the answer to a Yes/No question
        int32_t result;
        const char* last;  // the last question, or null for "Plate is now aligned."
        bool misfitAsked;
    } cases[] = {
        {"configured at one place",
         2,
         true,
         {0, 1, 2},
         {},
         "Yes",
         E_FAIL,
         "Wrong configuration|Markers must be at different places",
         false},
        {"misfit 4000", 2, false, {0, 1, 2}, {{}, {4000, 0}, {}}, " No ", 0, nullptr, false},
        {"misfit 6000, No",
         2,
         false,
         {0, 1, 2},
         {{}, {6000, 0}, {}},
         " No ",
         E_FAIL,
         notExact,
         true},
        {"misfit 6000, Yes", 2, false, {0, 1, 2}, {{}, {6000, 0}, {}}, "Yes", 0, nullptr, true},
        {"third misfit 6000, No",
         3,
         false,
         {0, 1, 2},
         {{}, {}, {0, 6000}},
         " No ",
         E_FAIL,
         notExact,
         true},
        {"third at the second", 3, false, {0, 1, 1}, {}, "Yes", E_FAIL, impossible, false},
        {"third at the first", 3, false, {0, 1, 0}, {}, "Yes", E_FAIL, impossible, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plate(2, 3, c.markers);
        const CVQVar a = world.Params()["Align"];
        a["Org"][0] = 10.0;
        a["Org"][1] = 20.0;
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t from = c.sameNominal && j == 1 ? 0 : j;
            a["Ref"][j][0] = refs[from][0] / 1000;
            a["Ref"][j][1] = refs[from][1] / 1000;
        }
        world.Panel("AcqTab");
        world.asked.clear();
        int32_t located = 0;
        const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
            const auto at = d.text.find("reference marker ");
            if (at != std::string::npos) {
                const int32_t j = d.text[at + 17] - '1';
                const int32_t k = c.at[j];
                world.MoveStage(10000 + refs[k][0] + c.shift[j][0],
                                20000 + refs[k][1] + c.shift[j][1]);
                ++located;
                return "  OK  ";
            }
            if (d.Button("Yes")) return c.sure;
            return "OK";
        });
        EXPECT_EQ(result, c.result);
        ASSERT_FALSE(world.asked.empty());
        EXPECT_EQ(world.asked.back(), c.last ? c.last : "Plate alignment|Plate is now aligned.");
        EXPECT_EQ(std::count(world.asked.begin(), world.asked.end(), notExact),
                  c.misfitAsked ? 1 : 0);
        EXPECT_EQ(located, c.sameNominal ? 0 : c.markers)
            << "a refused configuration moves nothing";
        EXPECT_EQ(world.StatusText(), c.result == 0 ? " Plate aligned" : " Plate not aligned");
    }
}

// The set-up stores the first marker's height as the origin's and every
// other marker's height relative to it; entries past the marker count are
// cleared, and lengths are rounded to 0.1 mm with halves away from zero,
// below zero too.
TEST_F(MultiWellAlignTest, TheSetUpStoresMarkerHeightsAndRoundsHalvesAwayFromZero) {
    Plate(2, 3, 2);
    const CVQVar p = world.Params();
    for (int32_t k = 0; k < 3; ++k)
        p["Align"]["Ref"][2][k] = 4.0;  // a third marker of an older plate
    const auto moveZ = [&](double z) {
        std::thread mover(
            [&] { world.w.Root().MoveStage("Z", z, world.Ctx(), 0, nullptr, 0, 0, 0); });
        mover.join();
    };
    const double cx = 10000, cy = 20000;
    const int32_t result = world.OperAnswering(kSetup, 0, [&](const Dialog& d) -> std::string {
        const std::string& t = d.text;
        const bool last = t.find("'B3'") != std::string::npos;
        const double wx = cx + (last ? 18000 : 0), wy = cy + (last ? 9000 : 0);
        double x = wx, y = wy, z = 100;
        if (t.find("reference marker 1") != std::string::npos) {
            x = cx - 1250, y = cy + 1250, z = 500;
        } else if (t.find("reference marker 2") != std::string::npos) {
            x = cx + 2000, y = cy - 2000, z = -750;
        } else if (t.find("left edge") != std::string::npos) {
            x -= 3000;
        } else if (t.find("right edge") != std::string::npos) {
            x += 3000;
        } else if (t.find("top edge") != std::string::npos) {
            y -= 3000;
        } else if (t.find("bottom edge") != std::string::npos) {
            y += 3000;
        } else if (t.find("load position") != std::string::npos) {
            x = 5000, y = 6000, z = -2050;
        } else {
            return d.Button(" No ") ? " No " : "OK";  // no file
        }
        world.MoveStage(x, y);
        moveZ(z);
        return "  OK  ";
    });
    ASSERT_EQ(result, 0);
    const CVQVar a = p["Align"];
    const struct {
        CVQVar node;
        double mm;
    } stored[] = {{a["Org"][0], 10.0},    {a["Org"][1], 20.0},    {a["Org"][2], 0.5},
                  {a["Ref"][0][0], -1.3}, {a["Ref"][0][1], 1.3},  {a["Ref"][0][2], 0.0},
                  {a["Ref"][1][0], 2.0},  {a["Ref"][1][1], -2.0}, {a["Ref"][1][2], -1.3},
                  {a["Ref"][2][0], 0.0},  {a["Ref"][2][1], 0.0},  {a["Ref"][2][2], 0.0},
                  {p["Load"][0], 5.0},    {p["Load"][1], 6.0},    {p["Load"][2], -2.1}};
    for (size_t i = 0; i < std::size(stored); ++i)
        EXPECT_DOUBLE_EQ(static_cast<double>(stored[i].node), stored[i].mm) << i;
}

class MultiWellRunTest : public MultiWellAlignTest {
protected:
    // The run, the user confirming the sample's fill level where it stands.
    int32_t Run() {
        return world.OperAnswering(kRun, 0, [](const Dialog& d) -> std::string {
            // A fill level kept from a well before is defined again.
            return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
        });
    }
    void SetUp() override {
        ThreeMarkers();
        world.Params()["AcqMode"] = 1;  // 9 points
        world.Params()["Load"][2] = 3.0;
        ASSERT_EQ(Align(plate), 0);
        world.Oper(kHide, (2 << 16) | 2);  // B2
        world.ClearStageCalls();
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
    }
    TruePlate plate{0.05, 1000, -500};
};

TEST_F(MultiWellRunTest, NinePointsPerWellGiveOneAveragedLinePerWell) {
    ASSERT_EQ(Run(), 0);
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 45);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(world.State() & 2, 0u);

    // The result: the newest "SpIm".
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    EXPECT_TRUE(result["Tables"]["MW"].Exists());
    float* values = nullptr;
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    const int32_t count = node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK);
    ASSERT_EQ(count, 6 * kPlateSpectrumPoints);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            const float* line = values + (r * 3 + c) * kPlateSpectrumPoints;
            double x, y;
            plate.Real(c * 9000.0, r * 9000.0, x, y);
            for (int32_t i = 0; i < kPlateSpectrumPoints; i += 21) {
                const double expected = (r == 1 && c == 1) ? 0.0 : PlateSpectrumValue(x, y, i);
                EXPECT_NEAR(line[i], expected, 0.05) << r << c << " point " << i;
            }
        }
    node.Release(values, VQT_GET_BLOCK);

    // The result's table brings the same plate back.
    world.Params()["Spacing"][0] = 1.0;
    world.Oper(kShow, 0);
    world.w.Data()["ActDataType"]["SpIm"] = result.GetID();
    world.Locals()["Modif"] = 0;
    ASSERT_EQ(world.Oper(kImport), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(world.Params()["Spacing"][0]), 9.0);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["AcqMode"]), 1);
    int32_t hidden = 0;
    for (int32_t i = 0; i < 6; ++i) hidden += static_cast<int32_t>(world.Skip()[i]) & 1;
    EXPECT_EQ(static_cast<int32_t>(world.Skip()[4]), 1);
    EXPECT_EQ(hidden, 1);

    // The stage: up to the load height before each new well, the travel, then down;
    // inside a well the head does not go up.
    const auto calls = world.StageCalls();
    const std::string up = "Z " + std::to_string(3000 * 1000);  // nm steps
    const std::string down = "Z 0";
    int32_t ups = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == up) {
            ++ups;
            ASSERT_LT(i + 3, calls.size() + 1);
            EXPECT_EQ(calls[i + 1].rfind("Xabs ", 0), 0u) << calls[i + 1];
            EXPECT_EQ(calls[i + 2].rfind("Yabs ", 0), 0u) << calls[i + 2];
            EXPECT_EQ(calls[i + 3], down);
        }
    EXPECT_EQ(ups, 5);  // once for each visible well
    for (const std::string& call : calls)
        if (call.rfind("Z ", 0) == 0) {
            EXPECT_TRUE(call == up || call == down) << call;
        }
}

// A sequencer may store a spectrum's values as doubles or integers: each
// well's line holds those values, read as the kind they are stored as.
TEST_F(MultiWellRunTest, SpectraStoredAsDoublesOrIntegersAreAveragedAsTheirValues) {
    const struct {
        int32_t kind;
        double tolerance;  // integers are rounded by the sequencer
    } cases[] = {{VQ_DOUBLE, 0.05}, {VQ_INT, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlateKind"] = c.kind;
        ASSERT_EQ(Run(), 0);
        CVQVar result;
        const CVQVar datas = world.w.Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
        ASSERT_TRUE(result.Exists());
        float* values = nullptr;
        const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
        ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 6 * kPlateSpectrumPoints);
        double x, y;
        plate.Real(18000.0, 9000.0, x, y);  // B3
        for (int32_t i = 0; i < kPlateSpectrumPoints; i += 29)
            EXPECT_NEAR(values[5 * kPlateSpectrumPoints + i], PlateSpectrumValue(x, y, i),
                        c.tolerance)
                << i;
        node.Release(values, VQT_GET_BLOCK);
        result.Remove(1);
    }
}

// Exposure chosen for every spectrum: the points of a well are averaged per
// unit exposure and the line is brought back to the well's mean exposure,
// which the result keeps in "Expo".
TEST_F(MultiWellRunTest, AnExposureForEverySpectrumKeepsTheWellsMeanExposure) {
    const CVQVar seq = world.w.Par()["Params"]["VQAcquisition"];
    seq["AcqMode"] = 0x200000;
    seq["AcqExt"] = 0x2000000;
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlateExpo"] = 2.0;
    ASSERT_EQ(Run(), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    EXPECT_EQ(std::string(result["Tables"]["Acq"]["Expo"]["Value"].GetString().c_str()), "AutoExposure");
    float* expo = nullptr;
    const CVQVar expoNode = result["Expo"];
    ASSERT_EQ(expoNode.Call(VQ_FLOAT, &expo, 0, VQT_GET_BLOCK), 6);
    const std::vector<float> means(expo, expo + 6);
    expoNode.Release(expo, VQT_GET_BLOCK);
    EXPECT_EQ(means, (std::vector<float>{2, 2, 2, 2, 0, 2})) << "B2 is hidden";
    float* values = nullptr;
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 6 * kPlateSpectrumPoints);
    double x, y;
    plate.Real(9000.0, 0.0, x, y);  // A2
    for (int32_t i = 0; i < kPlateSpectrumPoints; i += 37)
        EXPECT_NEAR(values[kPlateSpectrumPoints + i], 2 * PlateSpectrumValue(x, y, i), 0.1) << i;
    node.Release(values, VQT_GET_BLOCK);
}

// The sequencer saved the first spectrum: that file gives way to the plate's
// result, saved under its stem with the first free number and again after
// every well; with "AcqExt" 0x20000 the saved result leaves the tree at the end.
// The run's result carries the plate as a table of named rows without gaps;
// a rename that repeats its default name has no row; the import finds the
// rows by their names in any case of letters.
TEST_F(MultiWellRunTest, TheResultsPlateTableHasItsRowsInOrderAndReadsBackByName) {
    const CVQVar p = world.Params();
    p["Name"] = u"Run plate";
    p["Spacing"][0] = 1234.5678;
    world.Locals()["NewName"] = "Ctrl";
    world.Oper(kName, 2 << 16);  // row B
    world.Locals()["Rename"][GetHash("A3")] = "A3";
    ASSERT_EQ(Run(), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    const CVQVar table = result["Tables"]["MW"];
    const char* const names[] = {"Name",     "No. of rows", "No. of columns", "Well shape",
                                 "No. of markers", "Spacing", "Well size", "Origin",
                                 "Marker 1", "Marker 2", "Marker 3", "Load",
                                 "Skip",     "Name[B]"};
    ASSERT_EQ(table.GetSize(), static_cast<int32_t>(std::size(names)));
    for (int32_t i = 0; i < table.GetSize(); ++i)
        EXPECT_STREQ(table[i]["Name"].GetString().c_str(), names[i]) << i;
    EXPECT_EQ(kestrola::os::utf16ToUtf8(table[0]["Value"].GetWString().c_str()), "Run plate");
    EXPECT_EQ(static_cast<int32_t>(table[1]["Value"]), 2);
    EXPECT_EQ(static_cast<int32_t>(table[2]["Value"]), 3);
    EXPECT_EQ(static_cast<int32_t>(table[4]["Value"]), 3);
    EXPECT_EQ(table[5]["Value"].GetKind() & VQ_KIND_MASK, VQ_WTEXT);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(table[5]["Value"].GetWString().c_str()), "1234.57 9 0");
    EXPECT_STREQ(table[12]["Value"].GetString().c_str(), "B2");
    EXPECT_STREQ(table[13]["Value"].GetString().c_str(), "Ctrl");

    // The same table with its names in other cases, read into a plate of another size.
    for (int32_t i = 0; i < table.GetSize(); ++i) {
        std::string name = table[i]["Name"].GetString().c_str();
        for (char& ch : name) ch = static_cast<char>(i % 2 ? std::toupper(ch) : std::tolower(ch));
        table[i]["Name"] = name.c_str();
    }
    world.Oper(kShow, 0);
    p["H"] = 5;
    p["W"] = 7;
    p["Spacing"][0] = 1.0;
    world.Locals()["Rename"].Remove(1);
    world.Locals()["Modif"] = 0;
    world.w.Data()["ActDataType"]["SpIm"] = static_cast<int32_t>(result.GetID());
    ASSERT_EQ(world.Oper(kImport), 0);
    EXPECT_EQ(static_cast<int32_t>(p["H"]), 2);
    EXPECT_EQ(static_cast<int32_t>(p["W"]), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["Spacing"][0]), 1234.57);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(p["Name"].GetWString().c_str()), "Run plate");
    EXPECT_EQ(static_cast<int32_t>(world.Skip()[4]) & 1, 1);
    EXPECT_STREQ(world.Locals()["Rename"][GetHash("B")].GetString().c_str(), "Ctrl");
    EXPECT_FALSE(world.Locals()["Rename"][GetHash("A3")].Exists());
}

TEST_F(MultiWellRunTest, TheResultReplacesTheSequencersFirstFile) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const struct {
        const char* file;
        int32_t acqExt;
        bool kept;
        const char* stem;
    } cases[] = {{"plate_07.k6s", 0, true, "plate"},
                 {"wells.k6s", 0x20000, false, "wells"},
                 // Without the extension a number's underscore still goes.
                 {"night_3a", 0, true, "night"},
                 {"day_3ab", 0, true, "day_3ab"}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path dir = std::filesystem::path(home) / ("run" + std::to_string(++run));
        std::filesystem::create_directories(dir);
        const std::filesystem::path first = dir / c.file;
        std::ofstream(first) << "first spectrum";
        ASSERT_TRUE(std::filesystem::exists(first));
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlateFile"] = kestrola::os::utf8ToUtf16(first.string()).c_str();
        world.w.Par()["Params"]["VQAcquisition"]["AcqExt"] = c.acqExt;
        ASSERT_EQ(Run(), 0);
        EXPECT_FALSE(std::filesystem::exists(first)) << "the sequencer's file is removed";
        const std::filesystem::path saved = dir / (std::string(c.stem) + "_01.k6m");
        EXPECT_TRUE(std::filesystem::exists(saved)) << saved;
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(saved, ec), 100u);
        bool inTree = false;
        const CVQVar datas = world.w.Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            inTree = inTree || std::u16string(datas[i]["File"].GetWString().c_str()) ==
                                   kestrola::os::utf8ToUtf16(saved.string());
        EXPECT_EQ(inTree, c.kept);
    }
}

// The plate's result that cannot be saved where the sequencer saved its
// first spectrum is said so, and stays in the tree without a file name, even
// when saved results are to leave the tree: nothing is saved under the
// sequencer's name.
TEST_F(MultiWellRunTest, AResultThatCannotBeSavedIsReportedAndStaysInTheTree) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::filesystem::path blocker = std::filesystem::path(home) / "not-a-folder";
    std::ofstream(blocker) << "a file where the folder would be";
    const std::filesystem::path first = blocker / "plate_07.k6s";
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlateFile"] =
        kestrola::os::utf8ToUtf16(first.string()).c_str();
    world.w.Par()["Params"]["VQAcquisition"]["AcqExt"] = 0x20000;
    const size_t before = world.w.Errors().size();
    ASSERT_EQ(Run(), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists()) << "the unsaved result is kept";
    EXPECT_FALSE(result["File"].Exists()) << kestrola::os::utf16ToUtf8(result["File"].GetWString().c_str());
    const auto errors = world.w.Errors();
    ASSERT_GT(errors.size(), before);
    EXPECT_NE(errors.back().find("could not be saved"), std::string::npos) << errors.back();
    std::filesystem::remove(blocker);
}

// A stop while a spectrum is taken: that spectrum is not stored, the end
// steps run and the plate is aligned again, with what was stored kept.
TEST_F(MultiWellRunTest, AStopDuringAnAcquisitionKeepsWhatWasStoredAndAlignsThePlateAgain) {
    const CVQVar standIn = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"];
    standIn["StopAfterAcq"] = 2;
    std::atomic<uint32_t> stop{0};
    CVQStatus caller = *world.Ctx();
    caller.m_pStopWord = &stop;
    caller.m_nStopMask = 1;
    ASSERT_EQ(world.OperAnswering(kRun, 0, [](const Dialog& d) -> std::string {
        return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
    }, &caller), 0);
    standIn["StopAfterAcq"].Remove(1);
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 2) << "nothing after the stop";
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(world.State() & 2, 0u);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["Progress"]), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    float* values = nullptr;
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 6 * kPlateSpectrumPoints);
    const double x = standIn["PlacesX"][0], y = standIn["PlacesY"][0];
    for (int32_t i = 0; i < kPlateSpectrumPoints; i += 9)
        EXPECT_NEAR(values[i], PlateSpectrumValue(x, y, i), 0.01) << "the first point alone, " << i;
    EXPECT_EQ(values[kPlateSpectrumPoints], 0.0f);
    node.Release(values, VQT_GET_BLOCK);
}

// Exposure chosen once, by the first spectrum: the later spectra go out
// without the automatic exposure and with the first spectrum's exposure, and
// the result keeps the spectra as taken. The sequencer saved nothing, so the
// result stays in the tree even when saved results are to leave it.
TEST_F(MultiWellRunTest, AnExposureChosenOnceGoesOutWithTheFirstSpectrumsExposure) {
    const CVQVar seq = world.w.Par()["Params"]["VQAcquisition"];
    seq["AcqMode"] = 0x200000;
    seq["AcqExt"] = 0x20000;
    seq["Expo"] = 0.5;
    const CVQVar standIn = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"];
    standIn["PlateExpo"] = 2.0;
    ASSERT_EQ(Run(), 0);
    std::vector<int32_t> modes;
    for (const std::string& call : world.SequencerCalls())
        if (call.rfind("Acq ", 0) == 0) modes.push_back(std::stoi(call.substr(4)));
    ASSERT_EQ(modes.size(), 45u);
    EXPECT_NE(modes[0] & 0x200000, 0);
    std::vector<double> expos;
    for (int32_t i = 0; i < standIn["Expos"].GetSize(); ++i) expos.push_back(standIn["Expos"][i]);
    ASSERT_EQ(expos.size(), 45u);
    EXPECT_DOUBLE_EQ(expos[0], 0.5);
    for (size_t i = 1; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i] & 0x200000, 0) << i;
        EXPECT_DOUBLE_EQ(expos[i], 2.0) << i;
    }
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists()) << "never saved: kept";
    EXPECT_FALSE(result["File"].Exists());
    EXPECT_FALSE(result["Expo"].Exists());
    EXPECT_STRNE(result["Tables"]["Acq"]["Expo"]["Value"].GetString().c_str(), "AutoExposure");
    float* values = nullptr;
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 6 * kPlateSpectrumPoints);
    double x, y;
    plate.Real(9000.0, 0.0, x, y);  // A2
    for (int32_t i = 0; i < kPlateSpectrumPoints; i += 37)
        EXPECT_NEAR(values[kPlateSpectrumPoints + i], 2 * PlateSpectrumValue(x, y, i), 0.1) << i;
    node.Release(values, VQT_GET_BLOCK);
}

// A fill level defined by one run is offered to the next: Yes and OK keep
// its height without the joystick; No asks for the joystick again, the new
// height counted from the well's own height; Yes and Cancel end the run with
// nothing acquired and forget the level, so the run after asks again.
TEST_F(MultiWellRunTest, TheNextRunOffersTheFillLevelAndCancelForgetsIt) {
    world.State(0x20, 0);  // live video runs already
    struct Step {
        const char *previous, *acquisitionMode;
        bool joystick;
        int32_t acquisitions;
        double height;  // the fill height the wells are measured at, µm
    } const steps[] = {{nullptr, "  OK  ", true, 45, 250}, {"Yes", "  OK  ", false, 45, 250},
                       {" No ", "  OK  ", true, 45, 400},  {"Yes", "Cancel", false, 0, 0},
                       {nullptr, "  OK  ", true, 45, 250}};
    int32_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        world.ClearStageCalls();
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
        bool offered = false, joystick = false;
        const int32_t result = world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
            if (d.text.find("previous value") != std::string::npos) {
                offered = true;
                return step.previous ? step.previous : "";
            }
            if (d.text.find("joystick") != std::string::npos && d.Button("  OK  ")) {
                joystick = true;
                // The user brings the focus up onto the liquid.
                std::thread focus([&] { world.w.Root().MoveStage("Z", step.height, world.Ctx(), 0, nullptr, 0, 0, 0); });
                focus.join();
                return "  OK  ";
            }
            if (d.text.find("acquisition mode") != std::string::npos && d.Button("  OK  "))
                return step.acquisitionMode;
            return "";
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(offered, step.previous != nullptr);
        EXPECT_EQ(joystick, step.joystick);
        int32_t acq = 0;
        for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
        EXPECT_EQ(acq, step.acquisitions);
        EXPECT_EQ(world.StatusText(), " Plate aligned");
        if (step.acquisitions) {
            // Every well's descent goes to the fill height (after the user's
            // focus, when the joystick was asked for).
            const auto stage = world.StageCalls();
            const std::string fill = "Z " + std::to_string(static_cast<int32_t>(step.height * 1000));
            const auto from = step.joystick ? std::find(stage.begin(), stage.end(), fill) : stage.begin();
            ASSERT_NE(from, stage.end());
            int32_t wells = 0;
            for (auto call = from; call != stage.end(); ++call) {
                EXPECT_NE(*call, "Z 0") << "a well measured below the fill level";
                if (*call == "Z 3000000" && stage.end() - call > 3) {
                    ++wells;
                    EXPECT_EQ(*(call + 3), fill);
                }
            }
            EXPECT_EQ(wells, step.joystick ? 4 : 5) << "with the joystick, the wells after the first";
        }
    }
    world.State(0, 0x20);
}

// While the run asks for the fill level (no spectrum yet, so no end time),
// the status row shows the cyan light and the run in progress, and the popup
// of the plate is disabled.
TEST_F(MultiWellRunTest, TheStatusRowShowsTheRunInProgressAndThePopupIsDisabled) {
    std::vector<std::string> images, texts;
    int32_t popupFlags = 0;
    ASSERT_EQ(world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
        if (texts.empty()) {
            const CommandRecorder tab = world.ShownPanel("MainTab");
            for (const auto& widget : tab.widgets) {
                if (widget.kind == VQW_KIND_LABEL && !widget.image.empty()) images.push_back(widget.image);
                if (widget.kind == VQW_KIND_LABEL && !widget.text.empty() && !images.empty())
                    texts.push_back(widget.text);  // the status row: after its light
                if (widget.kind == VQW_KIND_CONTEXT_POPUP) popupFlags = widget.flags;
            }
        }
        return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
    }), 0);
    EXPECT_EQ(images, std::vector<std::string>{"CyanRound"});
    EXPECT_EQ(texts, (std::vector<std::string>{"MultiWell acquisition", "in progress"}));
    EXPECT_NE(popupFlags & 0x100, 0);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
}

// The status row's time left during a run: the expected end (the time per
// spectrum so far times the spectra to come) against the tick, rounded up
// from 100 ms, in seconds, minutes or hours; past the end "in progress".
TEST_F(MultiWellRunTest, TheStatusRowShowsTheTimeLeftInSecondsMinutesOrHours) {
    const struct {
        int32_t leftMs;
        std::vector<std::string> texts;
    } cases[] = {
        {3725000, {"MultiWell acquisition", "time remaining", "1:02:05."}},
        {125000, {"MultiWell acquisition", "time remaining", "2:05."}},
        {59000, {"MultiWell acquisition", "time remaining", "59 sec."}},
        {100, {"MultiWell acquisition", "time remaining", "1 sec."}},
        {99, {"MultiWell acquisition", "in progress"}},
        {-5000, {"MultiWell acquisition", "in progress"}},
    };
    // The run reports "Move stage" before every spectrum: the first spectrum
    // ends at tick 1e6, the second a step later, so that the end of all 45
    // lies 43 steps after the second.
    constexpr uint32_t kStep = 1000000, kEnd = 1000000 + 44 * kStep;
    std::vector<std::vector<std::string>> rows;
    int32_t moves = 0;
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto holdTick = reinterpret_cast<void (*)(uint32_t, int32_t)>(
        ::dlsym(handle, "VQMultiWellHoldTickForTests"));
    ::dlclose(handle);  // the world keeps the module loaded
    ASSERT_NE(holdTick, nullptr);
    CVQGeneralCallTable& calls = world.w.world->Root().Calls();
    ASSERT_TRUE(calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, {}));
    ASSERT_TRUE(
        calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            r = 0;
            if (!c.p1 || std::string(static_cast<const char*>(c.p1)) != "Move stage") return true;
            const int32_t n = moves++;
            if (n < 2) {
                holdTick(1000000 + static_cast<uint32_t>(n) * kStep, 1);
            } else if (n == 2) {
                for (const auto& k : cases) {
                    holdTick(kEnd - static_cast<uint32_t>(k.leftMs), 1);
                    std::vector<std::string> texts;
                    bool lit = false;
                    for (const auto& widget : world.Panel("MainTab").widgets) {
                        if (widget.kind != VQW_KIND_LABEL) continue;
                        if (widget.image == "CyanRound")
                            lit = true;
                        else if (lit && !widget.text.empty())
                            texts.push_back(widget.text);
                    }
                    rows.push_back(texts);
                }
            }
            return true;
        }));
    const int32_t result = Run();
    holdTick(0, 0);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], cases[i].texts) << cases[i].leftMs << " ms left";
}
// During a run the set-up frame is disabled (and a frame word made now
// starts disabled too), the buttons that move or align the plate and the
// start button are disabled, and opening or saving a configuration is not.
TEST_F(MultiWellRunTest, DuringARunTheSetUpFrameAndThePlateButtonsAreDisabled) {
    bool seen = false;
    uint32_t frameFlags = 0, startFlags = 0;
    int32_t frameWord = 0;
    std::map<std::string, uint32_t> buttons;
    ASSERT_EQ(world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
        if (!seen) {
            seen = true;
            world.w.Data()["Widgets"]["VQMultiWell"]["MultiWell"].Remove(1);
            const CommandRecorder panel = world.Panel("AcqTab");
            frameWord = world.w.Data()["Widgets"]["VQMultiWell"]["MultiWell"];
            if (const auto* frame = panel.Find(VQW_KIND_FRAME, "MultiWell")) frameFlags = frame->flags;
            for (const char* text : {" Unload ", "  Align  ", "Plate Dimensions Wizard", " Wizard "})
                if (const auto* b = panel.Find(VQW_KIND_BUTTON, text)) buttons[text] = b->flags;
            for (const auto& widget : panel.widgets)
                if (widget.kind == VQW_KIND_IMAGE && (widget.image == "Open" || widget.image == "Save"))
                    buttons[widget.image] = widget.flags;
            const CommandRecorder topBar = world.Panel("AcqTopBar");
            if (const auto* start = topBar.Find(VQW_KIND_IMAGE, "AcqMW")) startFlags = start->flags;
        }
        return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
    }), 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(frameWord, 0x500);
    EXPECT_NE(frameFlags & 0x100, 0u);
    EXPECT_NE(startFlags & 0x100, 0u);
    ASSERT_EQ(buttons.size(), 6u);
    for (const auto& [text, flags] : buttons)
        EXPECT_EQ(flags & 0x100, text == "Open" || text == "Save" ? 0u : 0x100u) << text;
    // After the run the frame is enabled again.
    const CommandRecorder after = world.Panel("AcqTab");
    const auto* frame = after.Find(VQW_KIND_FRAME, "MultiWell");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags & 0x100, 0u);
}

// At the calibration position of the instrument, whatever its letter case,
// no fill level is asked for and the wells are measured at their own height.
// While the run is under way every command of the module is refused and
// changes nothing: the wells hidden and renamed stay as they were.
TEST_F(MultiWellRunTest, EveryCommandDuringARunIsRefused) {
    world.Locals()["NewName"] = "Ctrl";
    std::vector<int32_t> results;
    const int32_t result = world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
        if (results.empty())
            for (int32_t code = kOpen; code <= kHide; ++code)
                results.push_back(Refused(world, code, code >= kName ? 0 : (1 << 16) | 1));
        return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(results, std::vector<int32_t>(12, E_FAIL));
    std::vector<int32_t> hidden;
    for (int32_t i = 0; i < 6; ++i)
        if (static_cast<int32_t>(world.Skip()[i]) & 1) hidden.push_back(i);
    EXPECT_EQ(hidden, std::vector<int32_t>{4}) << "B2 alone, as before the run";
    EXPECT_STREQ(world.Locals()["NewName"].GetString().c_str(), "Ctrl");
}

TEST_F(MultiWellRunTest, AtTheCalibrationPositionNoFillLevelIsAsked) {
    const CVQVar config = world.w.Config();
    config["Common"]["MotorPos"]["Instrument"][0] = 0;
    config["Hardware"]["Selectors"]["Instrument"] = config["Common"]["MotorPos"]["Instrument"].GetID();
    config["Hardware"]["Motors"]["Instrument"][0]["Names"][0] = "TruCal";
    world.asked.clear();
    ASSERT_EQ(Run(), 0);
    for (const std::string& question : world.asked)
        EXPECT_EQ(question.find("fill"), std::string::npos) << question;
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 45);
    for (const std::string& call : world.StageCalls())
        if (call.rfind("Z ", 0) == 0) {
            EXPECT_TRUE(call == "Z 0" || call == "Z " + std::to_string(3000 * 1000)) << call;
        }
}

TEST_F(MultiWellRunTest, ARefusedZMoveStopsTheTravelAndTheEndStepsStillRun) {
    world.w.Par()["Locals"]["VQStageSim"]["Refuse"]["Z"] = 1;
    ASSERT_EQ(Run(), 0);
    for (const std::string& call : world.StageCalls())
        EXPECT_EQ(call.rfind("Z ", 0), 0u) << "travel without the safe height: " << call;
    EXPECT_EQ(world.Position("LaserShutter"), 0.0);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(world.State() & 2, 0u);
    EXPECT_FALSE(world.w.Errors().empty());
}

TEST_F(MultiWellRunTest, AnAcquisitionWithoutDataFailsTheRunAndTheEndStepsStillRun) {
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["AcqNoData"] = 1;
    EXPECT_EQ(Run(), E_FAIL);
    EXPECT_EQ(world.Position("LaserShutter"), 0.0);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(world.State() & 2, 0u);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["Progress"]), 0);
    EXPECT_EQ(world.Oper(kHide, (1 << 16) | 1), 0) << "commands are taken again";
}

// The result holds a line of the spectrum's points for every well of the
// plate: 26 x 99 wells of a million points each are more than a data block
// counts (the 32-bit product wrapped), so the run fails after the first
// well, saying why, and the end steps run.
TEST_F(MultiWellRunTest, AResultBeyondWhatADataBlockHoldsFailsTheRunWithAReport) {
    world.Params()["AcqMode"] = 0;
    world.Params()["H"] = 26;
    world.Params()["W"] = 99;
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["PlatePoints"] = 1000000;
    EXPECT_EQ(Run(), E_FAIL);
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 1);
    const auto errors = world.w.Errors();
    EXPECT_TRUE(!errors.empty() &&
                errors.back().find("2574 wells of 1000000 points are more values than a data block holds") !=
                    std::string::npos)
        << (errors.empty() ? "no error" : errors.back());
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_EQ(world.State() & 2, 0u);
}

// The laser shutter, driven here by the simulated stage: found closed, it is
// opened at each visible well's first point and closed after its last, and
// closed again at the end; with "AcqMode" bit 14 the wells leave it alone
// (the end still closes it); found open, the run never moves it. Every
// spectrum goes out with bit 14, the first one also with 0x10000.
TEST_F(MultiWellRunTest, TheShutterOpensForEachWellUnlessTheRunLeavesItAlone) {
    const CVQVar motor = world.w.Config()["Hardware"]["Motors"]["LaserShutter"];
    motor.Remove(1);
    motor["VQStageSim"]["Mode"] = 0;
    motor["VQStageSim"]["Af"] = 1.0;
    const CVQVar position = world.w.Config()["Common"]["MotorPos"]["LaserShutter"]["VQStageSim"];
    const CVQVar state = world.w.Config()["Common"]["MotorState"]["LaserShutter"]["VQStageSim"];
    const CVQVar seq = world.w.Par()["Params"]["VQAcquisition"];
    const std::vector<std::string> perWells = {"LaserShutter 1", "LaserShutter 0", "LaserShutter 1", "LaserShutter 0",
                                               "LaserShutter 1", "LaserShutter 0", "LaserShutter 1", "LaserShutter 0",
                                               "LaserShutter 1", "LaserShutter 0", "LaserShutter 0"};
    const struct {
        int32_t acqMode;
        int32_t at;
        std::vector<std::string> moves;
    } cases[] = {{0, 0, perWells}, {16384, 0, {"LaserShutter 0"}}, {0, 1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.acqMode) + " from " + std::to_string(c.at));
        seq["AcqMode"] = c.acqMode;
        position = c.at;
        // Not known to be there: the motor service sends every move asked.
        state = 0;
        world.ClearStageCalls();
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
        ASSERT_EQ(Run(), 0);
        std::vector<std::string> moves;
        for (const std::string& call : world.StageCalls())
            if (call.rfind("LaserShutter ", 0) == 0) moves.push_back(call);
        EXPECT_EQ(moves, c.moves);
        std::vector<int32_t> modes;
        for (const std::string& call : world.SequencerCalls())
            if (call.rfind("Acq ", 0) == 0) modes.push_back(std::stoi(call.substr(4)));
        ASSERT_EQ(modes.size(), 45u);
        for (size_t i = 0; i < modes.size(); ++i)
            EXPECT_EQ(modes[i], c.acqMode | 0x4000000 | 16384 | (i == 0 ? 0x10000 : 0)) << i;
    }
}

// "AcqMode" bit 0x1 sends the spectral range, converted from the display
// unit to nm; without it "From" and "To" are 0.
TEST_F(MultiWellRunTest, TheSpectralRangeGoesOutInNanometresOnlyWithItsBit) {
    const CVQVar info = world.w.Data()["Info"];
    const int32_t ev = info["NameUnits"].GetSize();
    info["NameUnits"][ev] = "eV";
    info["IndexUnit"] = ev;
    const CVQVar seq = world.w.Par()["Params"]["VQAcquisition"];
    seq["Unit"]["FromW"][0] = 2.0;
    seq["Unit"]["ToW"][0] = 2.5;
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        seq["AcqMode"] = mode;
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
        ASSERT_EQ(Run(), 0);
        const std::vector<std::string> calls = world.SequencerCalls();
        const auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("Acq ", 0) == 0;
        });
        ASSERT_NE(first, calls.end());
        double from = -1, to = -1;
        const auto at = first->find(" from ");
        ASSERT_NE(at, std::string::npos) << *first;
        ASSERT_EQ(std::sscanf(first->c_str() + at, " from %lf to %lf", &from, &to), 2) << *first;
        EXPECT_NEAR(from, mode ? 1239.84 / 2.0 : 0.0, 0.5) << *first;
        EXPECT_NEAR(to, mode ? 1239.84 / 2.5 : 0.0, 0.5) << *first;
    }
}

// The sequencer prepares the run's first spectrum with the mode 0x108 and
// every later one with 8, each preparation right before its acquisition.
TEST_F(MultiWellRunTest, TheFirstSpectrumIsPreparedAsTheRunsStartAndEveryLaterOneAsANext) {
    ASSERT_EQ(Run(), 0);
    std::vector<std::string> order;
    for (const std::string& call : world.SequencerCalls())
        if (call.rfind("Setup ", 0) == 0 || call.rfind("Acq ", 0) == 0)
            order.push_back(call.rfind("Setup ", 0) == 0 ? call : "Acq");
    ASSERT_EQ(order.size(), 90u);
    for (size_t i = 0; i < order.size(); i += 2) {
        EXPECT_EQ(order[i], i == 0 ? "Setup 264" : "Setup 8") << i;
        EXPECT_EQ(order[i + 1], "Acq") << i;
    }
}

// Only the last well visible: the result is made at its spectrum, and the
// lines of the hidden wells before it are zero.
TEST_F(MultiWellRunTest, WellsHiddenBeforeTheFirstSpectrumLeaveZeroLines) {
    for (const int32_t well : {(1 << 16) | 1, (1 << 16) | 2, (1 << 16) | 3, (2 << 16) | 1})
        world.Oper(kHide, well);  // A1 A2 A3 B1; B2 is hidden already
    ASSERT_EQ(Run(), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    float* values = nullptr;
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), 6 * kPlateSpectrumPoints);
    const std::vector<float> lines(values, values + 6 * kPlateSpectrumPoints);
    node.Release(values, VQT_GET_BLOCK);
    const auto nonZero = [&](int32_t position) {
        const auto line = lines.begin() + position * kPlateSpectrumPoints;
        return std::count_if(line, line + kPlateSpectrumPoints, [](float v) { return v != 0; });
    };
    for (int32_t position = 0; position < 5; ++position) EXPECT_EQ(nonZero(position), 0) << position;
    EXPECT_GT(nonZero(5), kPlateSpectrumPoints / 2);
    // The probe cursor points at the well of the last spectrum, B3.
    EXPECT_DOUBLE_EQ(static_cast<double>(world.w.Data()["Cursors"]["Probe"]["Values"][0]["Column"][0]), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(world.w.Data()["Cursors"]["Probe"]["Values"][0]["Row"][0]), 2.0);
}

TEST_F(MultiWellRunTest, ARefusedFirstSetupSkipsTheWellAndTheRunGoesOn) {
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["RefuseSetup"] = 0x108;
    ASSERT_EQ(Run(), 0);
    int32_t acq = 0, firstSetups = 0;
    for (const std::string& call : world.SequencerCalls()) {
        acq += call.rfind("Acq ", 0) == 0;
        firstSetups += call == "Setup " + std::to_string(0x108);
    }
    EXPECT_EQ(acq, 0);
    EXPECT_EQ(firstSetups, 5) << "each of the five shown wells is asked, and skipped";
    EXPECT_EQ(world.StatusText(), " Plate aligned");
}

// The fill level with the live video: no video runs when the run starts, so
// the run starts one on its worker while the user focuses on the sample's
// fill level with the joystick; the video ends before the acquisition, and
// every well is then measured at the height the user set. Cancel at the
// joystick question ends the run with nothing acquired.
// A stop while the run waits for the live video to end and the motors to
// rest, after the user confirmed the focus: the run ends with nothing
// acquired, but the fill level stays defined, so the next run offers it.
TEST_F(MultiWellRunTest, AStopWhileTheFillLevelWaitsForTheMotorsKeepsTheFillLevel) {
    world.State(0, 0x20);  // no live video: the run starts one
    const CVQVar ended = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["VideoEnded"];
    const int32_t endedBefore = ended.Get(0);
    std::atomic<uint32_t> stop{0};
    CVQStatus caller = *world.Ctx();
    caller.m_pStopWord = &stop;
    caller.m_nStopMask = 1;
    std::atomic<bool> done{false};
    // Once the run has ended the live video (after the user's answer), the
    // motors it waits for are busy until the stop.
    std::thread stopper([&] {
        while (!done && ended.Get(0) <= endedBefore) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = 1;
    });
    int32_t state = 0;
    bool busy = false;
    const int32_t result = world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("joystick") != std::string::npos && d.Button("  OK  ")) {
            world.w.Root().MoveMotor(nullptr, world.Ctx(), VQMS_BUSY_UP, &state, nullptr);
            busy = true;
            return "  OK  ";
        }
        return d.Button(" No ") ? " No " : "";
    }, &caller);
    done = true;
    stopper.join();
    if (busy) world.w.Root().MoveMotor(nullptr, world.Ctx(), VQMS_BUSY_DOWN, &state, nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(busy) << "the joystick was asked for";
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 0);
    EXPECT_EQ(world.StatusText(), " Plate aligned");
    EXPECT_TRUE(world.WaitForState(0x20, false)) << "the live video has ended";
    bool offered = false;
    world.State(0x20, 0);  // live video runs: no joystick wait
    EXPECT_EQ(world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
        if (d.text.find("previous value") != std::string::npos) {
            offered = true;
            return "Yes";
        }
        return d.Button("Cancel") ? "Cancel" : "";
    }), 0);
    world.State(0, 0x20);
    EXPECT_TRUE(offered) << "the fill level the user confirmed was forgotten";
}

TEST_F(MultiWellRunTest, TheFillLevelIsSetUnderLiveVideoAndRaisesEveryWell) {
    const struct {
        const char* answer;
        int32_t acquisitions;
    } cases[] = {{"  OK  ", 45}, {"Cancel", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        world.State(0, 0x20);  // no live video
        world.ClearStageCalls();
        world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
        bool videoWhileAsked = false, videoAtAcquisitionMode = true;
        const int32_t result = world.OperAnswering(kRun, 0, [&](const Dialog& d) -> std::string {
            if (d.text.find("joystick") != std::string::npos && d.Button("  OK  ")) {
                videoWhileAsked = world.WaitForState(0x20, true);
                // The user brings the focus 250 um up, onto the liquid.
                std::thread focus([&] { world.w.Root().MoveStage("Z", 250.0, world.Ctx(), 0, nullptr, 0, 0, 0); });
                focus.join();
                return c.answer;
            }
            if (d.text.find("acquisition mode") != std::string::npos && d.Button("  OK  ")) {
                videoAtAcquisitionMode = (world.State() & 0x20) != 0;
                return "  OK  ";
            }
            return d.Button(" No ") ? " No " : "";
        });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(videoWhileAsked) << "the question waits for the live video";
        const auto sequencer = world.SequencerCalls();
        EXPECT_NE(std::find(sequencer.begin(), sequencer.end(), "Video 8"), sequencer.end());
        int32_t acq = 0;
        for (const std::string& call : sequencer) acq += call.rfind("Acq ", 0) == 0;
        EXPECT_EQ(acq, c.acquisitions);
        EXPECT_TRUE(world.WaitForState(0x20, false)) << "the live video has ended";
        EXPECT_EQ(world.Position("LaserShutter"), 0.0);
        EXPECT_EQ(world.StatusText(), " Plate aligned");
        EXPECT_EQ(world.State() & 2, 0u);
        // After the user's focus every well's descent goes to the fill height
        // (the stage notes only moves that change a position).
        const auto stage = world.StageCalls();
        const auto focused = std::find(stage.begin(), stage.end(), "Z 250000");
        ASSERT_NE(focused, stage.end());
        int32_t wells = 0;
        for (auto call = focused + 1; call != stage.end(); ++call) {
            EXPECT_NE(*call, "Z 0") << "a well measured below the fill level";
            if (*call == "Z 3000000" && stage.end() - call > 3) {
                ++wells;
                EXPECT_EQ(*(call + 3), "Z 250000");
            }
        }
        if (c.acquisitions) {
            EXPECT_FALSE(videoAtAcquisitionMode) << "the video ends before the acquisition";
            EXPECT_EQ(wells, 4) << "A2, A3, B1 and B3";
        } else {
            EXPECT_EQ(wells, 0);
        }
    }
}

}  // namespace

namespace {

// A result of more values than a data block keeps in memory is allocated
// paged and written well by well through its lines: the wells beyond the
// in-memory part carry their spectra and the hidden wells' lines stay zero.
TEST_F(MultiWellTest, ALargePlatesResultStaysPagedAndEveryWellKeepsItsLine) {
    Plate(26, 50, 0);  // aligned on the origin at once
    const CVQVar p = world.Params();
    for (int32_t k = 0; k < 2; ++k) {
        p["Spacing"][k] = 1.0;
        p["WellSize"][k] = 0.5;
    }
    p["AcqMode"] = 0;
    world.Panel("AcqTab");
    ASSERT_EQ(world.StatusText(), " Ready");
    world.Oper(kHide, 0);
    const int32_t shown[] = {1, 26 * 50 - 1};  // A2, Z50: past the in-memory part
    world.Oper(kShow, (1 << 16) | 2);
    world.Oper(kShow, (26 << 16) | 50);
    ASSERT_EQ(world.OperAnswering(kRun, 0, [](const Dialog& d) -> std::string {
        return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
    }), 0);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    const CVQVar node = result["Matrix"]["Axis"][0]["Values"];
    const int32_t all = 26 * 50 * kPlateSpectrumPoints;
    ASSERT_GT(all, VQ_PAGE_ELEMENTS);
    void* paged = nullptr;
    ASSERT_EQ(node.Call(VQ_FLOAT, &paged, 0, VQT_GET_BLOCK_PAGED), all);
    ASSERT_NE(paged, nullptr);
    EXPECT_TRUE(VQPagingStore::Instance().IsPaged(BlockHeaderOf(static_cast<const uint8_t*>(paged))));
    node.Release(paged, VQT_GET_BLOCK_PAGED);

    float* values = nullptr;
    ASSERT_EQ(node.Call(VQ_FLOAT, &values, 0, VQT_GET_BLOCK), all);
    for (int32_t position = 0; position < 26 * 50; ++position) {
        const float* line = values + position * kPlateSpectrumPoints;
        const bool visible = position == shown[0] || position == shown[1];
        SCOPED_TRACE(position);
        if (visible) {
            EXPECT_NE(line[0], 0.0f);
        }
        for (int32_t i = 0; i < kPlateSpectrumPoints; ++i) {
            ASSERT_NEAR(line[i], visible ? line[0] + i : 0.0f, 0.01) << i;
        }
    }
    node.Release(values, VQT_GET_BLOCK);
}

// A plate's width changed past the set-up panel's 99 columns after its
// alignment (a script writing "W") is held to them, as the panel holds it:
// the walk never leaves the plate's wells, whose hidden ones stay hidden.
TEST_F(MultiWellTest, ARunOverAPlateSizedPastThePanelsLimitsWalksThePlateHeld) {
    Plate(1, 99, 0);  // aligned on the origin at once
    world.Params()["AcqMode"] = 0;
    world.Oper(kHide, 0);
    world.Oper(kShow, (1 << 16) | 1);  // A1 alone
    world.Params()["W"] = 1000;
    world.w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"].Remove(1);
    ASSERT_EQ(world.OperAnswering(kRun, 0,
                                  [](const Dialog& d) -> std::string {
                                      return d.Button("  OK  ") ? "  OK  "
                                             : d.Button(" No ") ? " No "
                                                                : "";
                                  }),
              0);
    int32_t acq = 0;
    for (const std::string& call : world.SequencerCalls()) acq += call.rfind("Acq ", 0) == 0;
    EXPECT_EQ(acq, 1);
    CVQVar result;
    const CVQVar datas = world.w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (std::string(datas[i]["Type"].GetString().c_str()) == "SpIm") result = datas[i];
    ASSERT_TRUE(result.Exists());
    EXPECT_EQ(result["Matrix"]["Axis"][2]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 99);
    EXPECT_EQ(result["Matrix"]["Axis"][3]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE), 1);
}

}  // namespace

namespace {

// The points of a well, where the spectra were taken: a well size of 0 or wider
// than the pitch spans the pitch; nine points of a rectangular well snake
// through a 3 x 3 grid; twenty-five in a round well lie on the centre, eight
// on the circle of one step and sixteen 22.5 degrees apart on the circle of
// two steps.
TEST_F(MultiWellTest, ThePointsOfAWellFollowItsShapeAndSpanThePitchWhenTheSizeDoesNot) {
    struct Case {
        int32_t mode, shape;
        double size;  // mm; the pitch is 9 mm
    } const cases[] = {{1, 1, 20.0}, {2, 0, 0.0}, {0, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shape " << c.shape << " size " << c.size);
        Plate(1, 1, 0);  // aligned on the origin at once
        const CVQVar p = world.Params();
        p["AcqMode"] = c.mode;
        p["Shape"] = c.shape;
        p["WellSize"][0] = c.size;
        p["WellSize"][1] = c.size;
        world.Panel("AcqTab");
        ASSERT_EQ(world.StatusText(), " Ready");
        ASSERT_EQ(world.OperAnswering(kRun, 0, [](const Dialog& d) -> std::string {
            return d.Button("  OK  ") ? "  OK  " : d.Button(" No ") ? " No " : "";
        }), 0);
        const CVQVar places = world.w.Par()["Locals"]["VQAcquisition"]["StandIn"];
        std::vector<std::pair<double, double>> points;  // where each spectrum was taken, µm
        for (int32_t i = 0; i < places["PlacesX"].GetSize(); ++i)
            points.emplace_back(static_cast<double>(places["PlacesX"][i]), static_cast<double>(places["PlacesY"][i]));
        places["PlacesX"].Remove(1);
        places["PlacesY"].Remove(1);
        const size_t k = c.mode == 0 ? 1 : c.mode == 1 ? 9 : 25;
        ASSERT_EQ(points.size(), k);
        const auto centre = points[k / 2];
        auto at = [&](size_t i) {
            return std::pair<double, double>{points[i].first - centre.first, points[i].second - centre.second};
        };
        if (c.mode == 1) {
            const double s = 9000.0 / 4, snake[9][2] = {{-s, -s}, {0, -s}, {s, -s}, {s, 0}, {0, 0},
                                                        {-s, 0},  {-s, s}, {0, s}, {s, s}};
            for (size_t i = 0; i < 9; ++i) {
                EXPECT_NEAR(at(i).first, snake[i][0], 0.01) << i;
                EXPECT_NEAR(at(i).second, snake[i][1], 0.01) << i;
            }
        } else if (c.mode == 2) {
            const double s = 9000.0 / 6;
            int32_t inner = 0, outer = 0;
            std::vector<int32_t> sectors;
            for (size_t i = 0; i < 25; ++i) {
                const double r = std::hypot(at(i).first, at(i).second);
                if (i == 12) continue;
                if (std::fabs(r - s) < 0.005 * s) {
                    ++inner;
                } else {
                    EXPECT_NEAR(r, 2 * s, 0.005 * s) << i;
                    ++outer;
                    const double degrees = std::atan2(at(i).second, at(i).first) * 180 / M_PI;
                    const double sector = degrees / 22.5;
                    EXPECT_NEAR(sector, std::round(sector), 0.02) << i << ": " << degrees;
                    sectors.push_back((static_cast<int32_t>(std::lround(sector)) + 16) % 16);
                }
            }
            EXPECT_EQ(inner, 8);
            EXPECT_EQ(outer, 16);
            std::sort(sectors.begin(), sectors.end());
            EXPECT_EQ(std::unique(sectors.begin(), sectors.end()) - sectors.begin(), 16) << "every direction once";
        }
    }
}

}  // namespace
