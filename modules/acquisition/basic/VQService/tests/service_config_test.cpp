// The configuration menu: what each access level offers, the configuration
// files and backups through the program's service, and commands replayed
// by their keys below their level.

#include <map>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "sdk/vq_general_call.h"
#include "service_test_support.h"

namespace service_testing {
namespace {

class ConfigTest : public ServiceTest {
protected:
    ConfigTest() {
        SetAccessCodes();
        Load();
        w.prompt.SetFixedAnswer(IDYES);
    }
    // Whether the entry (menu entry, check box ...) is greyed.
    static bool Greyed(const RecordingWidger& menu, int32_t kind, const char* text) {
        const RecordingWidger::Widget* entry = menu.Find(kind, text);
        EXPECT_NE(entry, nullptr) << text;
        return entry && (entry->flags & VQWF_DISABLED);
    }
};

constexpr const char* kEntries[] = {"Save current config", "Save factory config", "Load custom config",
                                    "Save custom config",  "Load factory config",
                                    "Load KR5 config from standard location",
                                    "Load KR5 config from custom location"};

TEST_F(ConfigTest, EachAccessLevelEnablesItsEntries) {
    // Which of kEntries, the two emulation boxes and "Unlimited" each code enables.
    const struct {
        const char* code;
        std::vector<bool> entries;
        bool emulation;
        bool unlimited;
    } levels[] = {
        {"", {false, false, false, false, false, false, false}, false, false},
        {"SVC-ONE", {true, false, false, false, false, false, false}, false, false},
        {"admin-two", {true, false, false, false, false, true, true}, true, false},
        {"Remote-Load", {true, false, true, false, true, true, true}, true, false},
        {"remote-save", {true, true, false, true, false, true, true}, true, false},
        {"remote-lim", {true, false, false, false, false, true, true}, true, true},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.code);
        Type(level.code);
        const RecordingWidger menu = Build("Config");
        EXPECT_EQ(Greyed(menu, VQW_KIND_LINK, "Instrument"), level.code[0] == '\0');
        for (size_t i = 0; i < std::size(kEntries); ++i)
            EXPECT_EQ(!Greyed(menu, VQW_KIND_MENU_ENTRY, kEntries[i]), level.entries[i]) << kEntries[i];
        EXPECT_EQ(!Greyed(menu, VQW_KIND_CHECK, "Emulate all motors"), level.emulation);
        EXPECT_EQ(menu.Find(VQW_KIND_CHECK, "Unlimited") != nullptr, level.unlimited);
    }
}

// Without a matching code, either of the two command-line switches (flags
// 0x4000, 0x10000) gives the remote-service load level; a code typed wins
// over them.
TEST_F(ConfigTest, TheCommandLineSwitchesGiveTheLoadLevelUnlessACodeMatches) {
    std::atomic<uint32_t>& flags = w.world->Root().Runner().m_AppFlags;
    const uint32_t before = flags;
    for (const uint32_t flag : {0x4000u, 0x10000u}) {
        SCOPED_TRACE(flag);
        flags = before | flag;
        Type("");
        RecordingWidger menu = Build("Config");
        EXPECT_FALSE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Load factory config"));
        EXPECT_FALSE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Load custom config"));
        EXPECT_TRUE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Save factory config"));
        Type("not a code");
        menu = Build("Config");
        EXPECT_FALSE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Load factory config"));
        Type("svc-one");
        menu = Build("Config");
        EXPECT_TRUE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Load factory config")) << "the service code's level";
        EXPECT_FALSE(Greyed(menu, VQW_KIND_MENU_ENTRY, "Save current config"));
    }
    flags = before;
}

// The instrument choice lists the names of the entries that none of the
// three masks hides, and fills in the default entry only when no choice is
// stored.
TEST_F(ConfigTest, TheInstrumentChoiceListsTheEntriesNoMaskHides) {
    const CVQVar record = w.Config()["Hardware"]["Motors"]["Instrument"][Key("VQService")];
    const CVQVar side = w.Config()["Common"]["MotorPos"]["Instrument"]["Side"];
    record["Names"].Remove(1);
    for (int32_t i = 0; i < 6; ++i) record["Names"][i] = ("I" + std::to_string(i)).c_str();
    record["Skip"] = 0x1;
    side["Skip"] = 0x4;
    side["Hide"] = 0x10;
    record["DefPos"] = 3;
    OwnParams()["Setup"]["Instrument"].Remove(1);
    Type("admin-two");
    const auto listed = [&] {
        const RecordingWidger menu = Build("Config");
        const auto combo = std::find_if(menu.widgets.begin(), menu.widgets.end(), [](const auto& x) {
            return x.kind == VQW_KIND_COMBO && x.bound && x.p2 == Key("Instrument");
        });
        EXPECT_NE(combo, menu.widgets.end());
        std::string names;
        if (combo == menu.widgets.end()) return names;
        EXPECT_EQ(combo->flags, 0x8000000u) << "enabled above the service level";
        for (auto it = combo + 2; it != menu.widgets.end() && it->kind == VQW_KIND_LABEL; ++it) names += it->text + " ";
        return names;
    };
    EXPECT_EQ(listed(), "I1 I3 I5 ");
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 3);
    OwnParams()["Setup"]["Instrument"] = 1;
    side["Hide"] = 0;
    EXPECT_EQ(listed(), "I1 I3 I4 I5 ");
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 1) << "a stored choice stays";
}

// An add-in module's "Use" box tells the module its mode, then switches the
// module's hooks off while the mode's bit 0 is clear and on again when it is
// set; an entry that names no module does nothing more.
TEST_F(ConfigTest, AnAddInModulesUseBoxReleasesAndTakesBackTheModule) {
    w.Load("VQAcquisition");
    const int32_t key = Key("VQAcquisition");
    ASSERT_EQ(w.world->Root().Host().IsModuleLoaded(key), key);
    const CVQVar entry = w.Config()["Hardware"]["Modules"][0];
    entry["ID"] = "VQAcquisition";
    entry["Name"] = "Sequencer";
    entry["Mode"] = 0;
    Type("svc-one");
    const RecordingWidger menu = Build("Config");
    const auto box = std::find_if(menu.widgets.begin(), menu.widgets.end(), [](const auto& x) {
        return x.kind == VQW_KIND_CHECK && x.bound && x.method && x.p1 == 8;
    });
    ASSERT_NE(box, menu.widgets.end());
    EXPECT_EQ(box->p2, 0);
    EXPECT_EQ(Run(&*box), 0);
    EXPECT_EQ(w.world->Root().Host().IsModuleLoaded(key), 0) << "released";
    entry["Mode"] = 1;
    EXPECT_EQ(Run(&*box), 0);
    EXPECT_EQ(w.world->Root().Host().IsModuleLoaded(key), key) << "taken back";
    entry["ID"].Remove(1);
    EXPECT_EQ(Run(&*box), 0);
    EXPECT_EQ(w.world->Root().Host().IsModuleLoaded(key), key);

    // A name from the configuration file that climbs out of the module
    // folders is refused, with a line in the error list, and loads nothing.
    const char* climbing = "../Basic/VQAcquisition";
    entry["ID"] = climbing;
    EXPECT_EQ(Run(&*box), 0);
    EXPECT_EQ(w.world->Root().Host().IsModuleLoaded(Key(climbing)), 0);
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("is no module name"), std::string::npos) << w.Errors().back();
}

TEST_F(ConfigTest, ThePasswordFieldIsMaskedAndNoSavedFileHoldsTheCode) {
    Type("remote-load");
    const RecordingWidger menu = Build("Config");
    const auto field = std::find_if(menu.widgets.begin(), menu.widgets.end(), [](const auto& widget) {
        return widget.kind == VQW_KIND_EDIT && widget.flags == 0x8000001;
    });
    ASSERT_NE(field, menu.widgets.end());
    EXPECT_EQ(field->options & 0x20, 0x20u) << "ES_PASSWORD";
    ASSERT_EQ(Run(menu.Find(VQW_KIND_MENU_ENTRY, "Save current config")), 0);
    const std::string saved = ReadFile(AcqFolder() / "VQConfig.ini");
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(saved.find("remote-load"), std::string::npos);
    EXPECT_EQ(saved.find("svc-one"), std::string::npos) << "nor the codes, which are settings";
}

TEST_F(ConfigTest, ACommandReplayedByItsKeyBelowItsLevelIsRefused) {
    Type("svc-one");
    const RecordingWidger menu = Build("Config");
    const RecordingWidger::Widget* factory = menu.Find(VQW_KIND_MENU_ENTRY, "Save factory config");
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(factory->flags & VQWF_DISABLED, 0u);
    Type("");
    for (const char* entry : {"Save current config", "Save factory config"}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(Run(menu.Find(VQW_KIND_MENU_ENTRY, entry)), 0);
        ASSERT_FALSE(w.Errors().empty());
        EXPECT_NE(w.Errors().back().find("needs another service access level"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(AcqFolder() / "VQConfig.ini"));
    EXPECT_FALSE(std::filesystem::exists(AcqFolder() / "VQFactory.ini"));
    EXPECT_TRUE(w.Messages().empty()) << "no question was asked";
}

TEST_F(ConfigTest, LoadingTheFactoryFileSelectsItsActiveInstrument) {
    Type("remote-save");
    OwnDevice()["ActInstr"] = Key("VQVessar");
    OwnDevice()["ActInstrInd"] = 0;
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Save factory config"));
    ASSERT_TRUE(std::filesystem::exists(AcqFolder() / "VQFactory.ini"));
    OwnDevice()["ActInstr"] = Key("VQQuintar");
    OwnDevice()["ActInstrInd"] = 3;
    w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")] = Key("VQQuintar");
    Type("remote-load");
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Load factory config"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")]),
              Key("VQVessar"));
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 0);
}

TEST_F(ConfigTest, ACustomFileIsSavedAndLoadedWithItsActiveInstrument) {
    auto answer = Module<void (*)(const char16_t*)>("VQServiceFileDialogAnswerForTests");
    ASSERT_NE(answer, nullptr);
    const std::filesystem::path file = w.folder / "custom.ini";
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    OwnDevice()["ActInstr"] = Key("VQBelcour");
    OwnDevice()["ActInstrInd"] = 2;
    Type("remote-save");
    answer(name.c_str());
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Save custom config"));
    ASSERT_TRUE(std::filesystem::exists(file));
    OwnDevice()["ActInstr"] = Key("VQDorn");
    OwnParams()["Setup"]["Instrument"] = 7;
    Type("remote-load");
    answer(u"");  // a cancelled choice loads nothing
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Load custom config"));
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 7);
    answer(name.c_str());
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Load custom config"));
    EXPECT_EQ(static_cast<int32_t>(OwnDevice()["ActInstr"]), Key("VQBelcour"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")]),
              Key("VQBelcour"));
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 2);
}

TEST_F(ServiceTest, BackupsAreListedNewestFirstWithoutEmptyOnes) {
    SetAccessCodes();
    const std::filesystem::path folder = AcqFolder();
    std::filesystem::create_directories(folder);
    // Backup 0 is the oldest, 2 the newest, 1 empty.
    const std::time_t base = 1700000000;
    for (int n = 0; n < 3; ++n) {
        const std::filesystem::path file = folder / ("VQConfig" + std::to_string(n) + ".ini");
        std::ofstream(file) << (n == 1 ? "" : "[Hardware]\nRunMode=1\n");
        const struct utimbuf times{base + n * 86400, base + n * 86400};
        ::utime(file.c_str(), &times);
    }
    Load();
    Type("svc-one");
    const RecordingWidger menu = Build("Config");
    std::vector<int32_t> numbers;
    for (const auto& widget : menu.widgets)
        if (widget.kind == VQW_KIND_MENU_ENTRY && widget.text.rfind("Load config of", 0) == 0)
            numbers.push_back(widget.p2);
    std::string listing;
    for (const auto& e : std::filesystem::directory_iterator(folder)) listing += e.path().string() + "\n";
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 0})) << listing;

    // An entry loads its own backup and takes over the active instrument the
    // backup holds.
    w.prompt.SetFixedAnswer(IDYES);
    w.Config()["Hardware"]["RunMode"] = 2;
    ASSERT_EQ(Run(menu.Find(VQW_KIND_MENU_ENTRY, "Save current config")), 0);
    std::filesystem::copy_file(folder / "VQConfig.ini", folder / "VQConfig2.ini",
                               std::filesystem::copy_options::overwrite_existing);
    w.Config()["Hardware"]["RunMode"] = 0;
    const auto entry = std::find_if(menu.widgets.begin(), menu.widgets.end(), [](const auto& x) {
        return x.kind == VQW_KIND_MENU_ENTRY && x.p2 == 2 && x.text.rfind("Load config of", 0) == 0;
    });
    ASSERT_NE(entry, menu.widgets.end());
    EXPECT_EQ(entry->flags & VQWF_DISABLED, 0u);
    EXPECT_EQ(Run(&*entry), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 2) << "the backup numbered 2 was read";
}

// The backup list is read once: numbers from 0 up to the first that is
// missing, each entry giving its file's date and time; a backup written
// after the first build is not listed until the module is loaded again,
// while a folder without backups is read again at every build.
TEST_F(ServiceTest, TheBackupListStopsAtTheFirstMissingNumberAndIsReadOnce) {
    SetAccessCodes();
    const std::filesystem::path folder = AcqFolder();
    std::filesystem::create_directories(folder);
    const auto write = [&](int n, std::time_t t) {
        const std::filesystem::path file = folder / ("VQConfig" + std::to_string(n) + ".ini");
        std::ofstream(file) << "[Hardware]\nRunMode=1\n";
        const struct utimbuf times{t, t};
        ::utime(file.c_str(), &times);
    };
    const auto entries = [&] {
        std::vector<std::pair<int32_t, std::string>> out;
        for (const auto& widget : Build("Config").widgets)
            if (widget.kind == VQW_KIND_MENU_ENTRY && widget.text.rfind("Load config of", 0) == 0)
                out.emplace_back(widget.p2, widget.text);
        return out;
    };
    const auto text = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char out[64];
        std::snprintf(out, sizeof out, "Load config of <%%1<%02i/%02i/%i %02i:%02i>>", local.tm_mday,
                      local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min);
        return std::string(out);
    };
    Load();
    Type("svc-one");
    EXPECT_TRUE(entries().empty());
    const std::time_t early = 1700000000, late = early + 40 * 86400 + 3 * 3600 + 7 * 60;
    write(0, early);
    write(1, late);
    write(3, late + 86400);  // after the gap at 2: not read
    using Entries = std::vector<std::pair<int32_t, std::string>>;
    const Entries first{{1, text(late)}, {0, text(early)}};
    EXPECT_EQ(entries(), first) << "a folder without backups is read again";
    write(2, late + 2 * 86400);
    EXPECT_EQ(entries(), first) << "kept for the module's life";
}

// The "Devices" frame: the detector selector (its only listed selector)
// with its "Inv" and "Swp" switches and a tooltip copied from each name,
// then, below it, the add-in modules, a module not in use greyed; each
// "Use" box runs its command with the row.
TEST_F(ServiceTest, TheDevicesPageListsTheSelectorAndTheAddInModules) {
    w.SetDetectors({"VQFirst", "VQSecond"}, 0);
    const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = static_cast<int32_t>(detector["Mode"]) | 0x2000;
    detector["Skip"] = 2;
    detector["Name"] = "Detectors";
    const CVQVar modules = w.Config()["Hardware"]["Modules"];
    modules[0]["Name"] = "VQUsed";
    modules[0]["Mode"] = 1;
    modules[1]["Name"] = "VQUnused";
    modules[1]["Mode"] = 0;
    Load();
    const RecordingWidger menu = Build("Config");
    using Widget = RecordingWidger::Widget;
    const std::vector<Widget>& all = menu.widgets;
    auto after = [&](const Widget* from, int32_t kind, const std::string& text) {
        const auto start = from ? all.begin() + (from - all.data()) : all.begin();
        const auto it = std::find_if(start, all.end(), [&](const Widget& x) {
            return x.kind == kind && (text.empty() || x.text == text);
        });
        return it == all.end() ? nullptr : &*it;
    };
    const Widget* table = menu.Find(VQW_KIND_SEPARATOR, "Detectors");
    ASSERT_NE(table, nullptr);
    for (const char* header : {"Inv", "Swp", "Use"})
        EXPECT_NE(after(table, VQW_KIND_LABEL, header), nullptr) << header;
    for (int32_t j = 0; j < 2; ++j) {
        EXPECT_STREQ(detector["ToolName"][j].GetString().c_str(),
                     detector["Names"][j].GetString().c_str());
        const Widget* number = after(table, VQW_KIND_LABEL, std::to_string(j + 1));
        ASSERT_NE(number, nullptr) << j;
        // The skipped second entry is greyed.
        EXPECT_EQ(number->flags & VQWF_DISABLED, j == 1 ? VQWF_DISABLED : 0u) << j;
        const Widget* name = after(number, VQW_KIND_EDIT, "");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->tip, detector["Names"][j].GetString().c_str());
        const uint32_t f = j == 1 ? VQWF_DISABLED : 0u;
        EXPECT_EQ(name->flags, f | 0x8000000u);
        EXPECT_EQ(name->a, 7) << "a text";
        EXPECT_EQ(name->node.GetID(), detector["Names"][j].GetID());
        const Widget* inv = after(name, VQW_KIND_CHECK, "");
        ASSERT_NE(inv, nullptr);
        EXPECT_EQ(inv->a, 1 << j);
        // The switches: the entry's bit of "Inv" and of "Swap", greyed with the entry.
        for (const auto& [box, node] : {std::pair{inv, "Inv"}, std::pair{inv + 1, "Swap"}}) {
            EXPECT_EQ(box->kind, VQW_KIND_CHECK) << node;
            EXPECT_EQ(box->a, 1 << j) << node;
            EXPECT_EQ(box->flags, f) << node;
            EXPECT_EQ(box->node.GetID(), detector[node].GetID()) << node;
            EXPECT_TRUE(box->bound && !box->method) << node;
        }
        const Widget* use = after(inv + 2, VQW_KIND_CHECK, "");
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->a, ~(1 << j));
        EXPECT_EQ(use->flags, 1u << 22) << "never greyed";
        EXPECT_EQ(use->node.GetID(), detector["Skip"].GetID());
        EXPECT_TRUE(use->bound && use->method);
        EXPECT_EQ(use->p1, Key("Detector"));
        EXPECT_EQ(use->p2, j);
    }
    const Widget* list = after(table, VQW_KIND_SEPARATOR, "Add-in modules");
    ASSERT_NE(list, nullptr);
    for (int32_t j = 0; j < 2; ++j) {
        const Widget* number = after(list, VQW_KIND_LABEL, std::to_string(j + 1));
        ASSERT_NE(number, nullptr) << j;
        EXPECT_EQ(number->flags & VQWF_DISABLED, j == 1 ? VQWF_DISABLED : 0u) << j;
        const Widget* name = after(number, VQW_KIND_EDIT, "");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->node.GetString().c_str(), j == 0 ? "VQUsed" : "VQUnused");
        EXPECT_EQ(name->flags, (j == 1 ? VQWF_DISABLED : 0u) | 0x8000001u) << j;
        EXPECT_EQ(name->a, 0) << "edited as stored";
        // The name edit gets the option word 2048, set after the number.
        const size_t numberAt = static_cast<size_t>(number - all.data());
        EXPECT_NE(std::find_if(menu.properties.begin(), menu.properties.end(),
                               [&](const auto& p) {
                                   return p.code == VQWP_NEXT_OPTIONS && p.a == 2048 &&
                                          p.after == numberAt + 1;
                               }),
                  menu.properties.end())
            << j;
        const Widget* use = after(name, VQW_KIND_CHECK, "");
        ASSERT_NE(use, nullptr);
        EXPECT_EQ(use->flags, 1u << 22);
        EXPECT_EQ(use->a, 1);
        EXPECT_EQ(use->node.GetID(), modules[j]["Mode"].GetID());
        EXPECT_TRUE(use->bound && use->method);
        EXPECT_EQ(use->p1, 8);
        EXPECT_EQ(use->p2, j);
    }
    EXPECT_NE(after(list, VQW_KIND_LABEL, "Required software restart, if changed."), nullptr);
}

// The page's two columns: the first listed selector with the add-in modules
// below it, then every other listed selector; a selector that is switched
// off or not marked for the page is not listed. A plain selector's table has
// three columns and no switches.
TEST_F(ServiceTest, TheFirstSelectorAndTheAddInModulesFillTheFirstColumn) {
    w.SetDetectors({"VQFirst", "VQSecond"}, 0);
    const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = static_cast<int32_t>(detector["Mode"]) | 0x2000;
    detector["Name"] = "Detectors";
    const auto selector = [&](const char* motor, int32_t mode) {
        const CVQVar r = w.Config()["Hardware"]["Motors"][motor]["VQSim"];
        r["Mode"] = mode;
        r["Name"] = motor;
        r["Names"][0] = "one";
        r["Values"][0] = 1;
        r["Skip"] = 1;
        return r;
    };
    selector("Sorter", 0x2000);
    selector("SorterOff", 0x2001);
    selector("SorterHidden", 0);
    Load();
    const RecordingWidger menu = Build("Config");
    using Widget = RecordingWidger::Widget;
    const std::vector<Widget>& all = menu.widgets;
    std::vector<size_t> columns;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].kind == VQW_KIND_GRID && all[i].layout == Key("VQService") + 1913) columns.push_back(i);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(all[columns[0]].flags, 0x100000u);
    EXPECT_EQ(all[columns[0]].a, 1);
    const auto captions = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i)
            if (all[i].kind == VQW_KIND_SEPARATOR && !all[i].text.empty()) out += all[i].text + ";";
        return out;
    };
    const size_t devices = static_cast<size_t>(
        std::find_if(all.begin(), all.end(), [](const Widget& x) { return x.layout == Key("VQService") + 1980; }) -
        all.begin());
    ASSERT_LT(devices, all.size());
    EXPECT_EQ(captions(columns[0], columns[1]), "Detectors;Add-in modules;");
    // The module's own stage and accessory selectors follow in tree order.
    EXPECT_EQ(captions(columns[1], devices), "Sorter;Accessory;StageXY;StageZ;");
    const auto grid = std::find_if(all.begin() + static_cast<ptrdiff_t>(columns[1]), all.end(),
                                   [](const Widget& x) { return x.layout == Key("VQService") + 1924; });
    ASSERT_NE(grid, all.end());
    EXPECT_EQ(grid->a, 3);
    std::string row;
    for (auto it = grid + 2; it != grid + 6; ++it)
        row += std::to_string(it->kind) + ":" + it->text + ((it->flags & VQWF_DISABLED) ? "~" : "") + " ";
    EXPECT_EQ(row, "5:1~ 8:~ 9: 2: ") << "the skipped entry is greyed, its use box is not";
    EXPECT_EQ(grid[3].a, 7);
    EXPECT_EQ(grid[3].tip, "");
    EXPECT_EQ(grid[4].flags, 1u << 22);
    EXPECT_EQ(grid[4].p1, Key("Sorter"));
    // Each column ends with two caption lines.
    for (const size_t c : columns) {
        size_t depth = 0, end = c + 1;
        for (; end < all.size(); ++end) {
            if (all[end].kind == VQW_KIND_OPEN_GROUP) ++depth;
            if (all[end].kind == VQW_KIND_CLOSE_GROUP && depth-- == 1) break;
        }
        ASSERT_LT(end + 2, all.size());
        EXPECT_EQ(all[end + 1].kind, VQW_KIND_SEPARATOR);
        EXPECT_EQ(all[end + 2].kind, VQW_KIND_SEPARATOR);
        EXPECT_EQ(all[end + 2].flags, 2u);
    }
}

// The motor service that notes the moves asked of it instead of running
// them; positions are still read from the program's own.
class NotedMoves final : public IVQMotorService {
public:
    struct Move {
        uint32_t motor;
        double target;
        uint32_t flags;
        bool operator==(const Move&) const = default;
    };
    explicit NotedMoves(IVQMotorService* real) : real_(real) {}
    double MoveMotor(const char* motor, CVQStatus* ctx, uint32_t flags, int32_t* state, double* value) override {
        return real_->MoveMotor(motor, ctx, flags, state, value);
    }
    int32_t MoveStage(const char* motor1, double target1, CVQStatus*, uint32_t flags, const char*, double, double,
                      double) override {
        moves.push_back({(flags & VQMS_BY_KEY) ? VQTextAsKey(motor1) : GetHash(motor1), target1, flags});
        return 0;
    }
    int32_t JobCount() const override { return real_->JobCount(); }
    std::vector<Move> moves;
    IVQMotorService* Real() const { return real_; }

private:
    IVQMotorService* real_;
};

// The "Use" box of a selector entry runs after the box wrote the new Skip
// mask: a selector whose entries select modules moves to the entry just
// taken into use (by its index), or to the first entry still in use (the
// first visible) when it was taken out; one whose entries select none is
// not moved. The stage selectors are first marked as of the new layout.
TEST_F(ServiceTest, AUseBoxMovesItsSelectorToItsEntryOrTheFirstInUse) {
    w.SetDetectors({"VQFirst", "VQSecond", "VQThird"}, 0);
    const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = static_cast<int32_t>(detector["Mode"]) | 0x2000;
    VQServices services = w.world->Root().Services();
    NotedMoves noted(services.pMotors);
    services.pMotors = &noted;
    w.world->Root().SetServices(services);
    Load();
    const RecordingWidger menu = Build("Config");
    const RecordingWidger::Widget* box = nullptr;
    for (const auto& widget : menu.widgets)
        if (widget.kind == VQW_KIND_CHECK && widget.method && widget.p1 == Key("Detector")) box = &widget;
    ASSERT_NE(box, nullptr);
    using Move = NotedMoves::Move;
    const uint32_t d = static_cast<uint32_t>(Key("Detector"));
    const struct {
        int32_t mode, skip, entry;
        std::vector<Move> moves;
    } cases[] = {
        {VQMM_ENTRY_MODULES, 1, 2, {{d, 2.0, 0x1003}}},
        {VQMM_ENTRY_MODULES, 5, 2, {{d, 0.0, 0x1002}}},
        {VQMM_ENTRY_MODULES, 1 << 3, 35, {{d, 0.0, 0x1002}}},  // the entry's bit taken modulo 32
        {0, 0, 1, {}},
    };
    for (const auto& c : cases) {
        const int32_t mode = static_cast<int32_t>(detector["Mode"]);
        detector["Mode"] = (mode & ~VQMM_ENTRY_MODULES) | c.mode;
        detector["Skip"] = c.skip;
        noted.moves.clear();
        EXPECT_EQ(box->method(box->object, Key("Detector"), c.entry, Ctx()), 0);
        EXPECT_EQ(noted.moves, c.moves) << "skip " << c.skip << ", entry " << c.entry;
    }

    // The Z stage: its own record takes the new layout, the XY stage is not
    // applied again.
    const CVQVar z = w.Config()["Hardware"]["Motors"]["StageZ"][Key("VQService")];
    const CVQVar xy = w.Config()["Hardware"]["Motors"]["StageXY"][Key("VQService")];
    z["Ver"] = 1;
    xy["Ver"] = 1;
    noted.moves.clear();
    EXPECT_EQ(box->method(box->object, Key("StageZ"), 1, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(z["Ver"]), 2);
    EXPECT_EQ(static_cast<int32_t>(xy["Ver"]), 1);
    for (const Move& move : noted.moves) EXPECT_NE(move.motor, static_cast<uint32_t>(Key("StageXY")));

    // The XY stage: after its own move the Z stage is applied again at the
    // entry it stands at, since the Z choices depend on the XY stage module.
    xy["Skip"] = 0;
    z["Skip"] = 0;
    noted.moves.clear();
    EXPECT_EQ(box->method(box->object, Key("StageXY"), 1, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(xy["Ver"]), 2);
    const double zEntry =
        std::trunc(noted.Real()->MoveMotor("StageZ", Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr));
    ASSERT_GE(noted.moves.size(), 2u);
    const uint32_t xyKey = static_cast<uint32_t>(Key("StageXY")),
                   zKey = static_cast<uint32_t>(Key("StageZ"));
    EXPECT_EQ(noted.moves[noted.moves.size() - 2], (Move{xyKey, 1.0, 0x1003}));
    EXPECT_EQ(noted.moves.back(), (Move{zKey, zEntry, 0x1003}));
}

// A "Use" box of a stage selector brings the stage axes in step at once, not
// only on the next idle pass: the selected XY stage's motors come first.
TEST_F(ServiceTest, AStageSelectorsUseBoxBringsTheStageAxesInStep) {
    w.SetDetectors({"VQFirst", "VQSecond"}, 0);
    const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Mode"] = static_cast<int32_t>(detector["Mode"]) | 0x2000;
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Values"][0] = static_cast<double>(Key("VQMarz"));
    stage["Steps"][0] = 0;
    for (const char* axis : {"XT", "YT"})
        for (const char* module : {"VQPI", "VQTandrel", "VQMarz"})
            w.Config()["Hardware"]["Motors"][axis][module]["Mode"] = VQMM_SIMULATED;
    Load();
    const RecordingWidger menu = Build("Config");
    const RecordingWidger::Widget* box = nullptr;
    for (const auto& widget : menu.widgets)
        if (widget.kind == VQW_KIND_CHECK && widget.method && widget.p1 == Key("Detector"))
            box = &widget;
    ASSERT_NE(box, nullptr);
    for (const char* selector : {"StageZ", "StageXY"}) {
        SCOPED_TRACE(selector);
        for (const char* axis : {"XT", "YT"}) {
            const CVQVar records = w.Config()["Hardware"]["Motors"][axis];
            for (int32_t i = 1; i < records.GetSize(); ++i)
                if (records[i].GetID() == Key("VQPI")) {
                    int32_t offset = i;  // the tree's move swaps child 0 with child i
                    records[0].Call(0, nullptr, 0, VQT_MOVE, &offset);
                    break;
                }
            ASSERT_EQ(records[0].GetID(), Key("VQPI"));
        }
        EXPECT_EQ(box->method(box->object, Key(selector), 0, Ctx()), 0);
        for (const char* axis : {"XT", "YT"})
            EXPECT_EQ(w.Config()["Hardware"]["Motors"][axis][0].GetID(), Key("VQMarz")) << axis;
    }
}

// The Z stage is selected again when the Z list changes, and on the first
// pass after every Z choice was hidden even if the list then reads as before;
// an unchanged list selects nothing.
TEST_F(ServiceTest, TheZStageIsSelectedAgainWhenItsListChangesOrComesBack) {
    VQServices services = w.world->Root().Services();
    NotedMoves noted(services.pMotors);
    services.pMotors = &noted;
    w.world->Root().SetServices(services);
    Load();
    const CVQVar z = w.Config()["Hardware"]["Motors"]["StageZ"][Key("VQService")];
    const uint32_t zKey = static_cast<uint32_t>(Key("StageZ"));
    z["Skip"] = ~0x1;
    Idle();  // the list as the pass found it is noted
    const struct {
        int32_t skip;
        long selections;
        const char* why;
    } steps[] = {
        {~0x1, 0, "unchanged"},
        {~0x3, 1, "a choice shown"},
        {-1, 0, "nothing left to select"},
        {~0x3, 1, "shown again as before"},
        {~0x3, 0, "unchanged again"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        noted.moves.clear();
        z["Skip"] = step.skip;
        Idle();
        EXPECT_EQ(std::count_if(noted.moves.begin(), noted.moves.end(),
                                [&](const NotedMoves::Move& m) { return m.motor == zKey; }),
                  step.selections);
    }
}

// The configuration command with a motor's key queues that motor's move to
// the entry of its second parameter and returns; the command 6 does
// nothing; below every level (no code typed) the move is refused.
TEST_F(ConfigTest, AMotorKeyQueuesItsMoveAndTheCommandSixDoesNothing) {
    VQServices services = w.world->Root().Services();
    NotedMoves noted(services.pMotors);
    services.pMotors = &noted;
    w.world->Root().SetServices(services);
    Type("svc-one");
    const RecordingWidger menu = Build("Config");  // the entry lives in it
    const RecordingWidger::Widget* entry = menu.Find(VQW_KIND_MENU_ENTRY, "Save current config");
    ASSERT_NE(entry, nullptr);
    using Move = NotedMoves::Move;
    const uint32_t grating = static_cast<uint32_t>(Key("Grating"));
    const struct {
        const char* code;
        int32_t p1, p2;
        std::vector<Move> moves;
    } cases[] = {
        {"svc-one", Key("Grating"), 2, {{grating, 2.0, 0x1103}}},
        {"svc-one", 6, 2, {}},
        {"", Key("Grating"), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p1);
        Type(c.code);
        noted.moves.clear();
        const size_t errors = w.Errors().size();
        EXPECT_EQ(entry->method(entry->object, c.p1, c.p2, Ctx()), 0);
        EXPECT_EQ(noted.moves, c.moves);
        EXPECT_EQ(w.Errors().size() > errors, *c.code == '\0') << "only a refusal is reported";
    }
    services.pMotors = noted.Real();
    w.world->Root().SetServices(services);
}

// A configuration file that names no active instrument leaves the choice
// of instrument as it was when it is loaded.
TEST_F(ConfigTest, LoadingAFileWithoutAnActiveInstrumentKeepsTheChoice) {
    Type("remote-save");
    OwnDevice()["ActInstr"].Remove(1);
    OwnDevice()["ActInstrInd"].Remove(1);
    w.Config()["Hardware"]["RunMode"] = 1;
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Save factory config"));
    w.Config()["Hardware"]["RunMode"] = 2;
    ASSERT_TRUE(std::filesystem::exists(AcqFolder() / "VQFactory.ini"));
    w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")] = Key("VQQuintar");
    OwnParams()["Setup"]["Instrument"] = 3;
    Type("remote-load");
    Run(Build("Config").Find(VQW_KIND_MENU_ENTRY, "Load factory config"));
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["RunMode"]), 1) << "the file was loaded";
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Instrument"][Key("VQService")]),
              Key("VQQuintar"));
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["Setup"]["Instrument"]), 3);
}

// The device modules' own configuration under the selectors: a module named
// by two entries gives it once, a skipped entry and the instrument selector
// give none.
TEST_F(ServiceTest, EachSelectedDeviceModuleGivesItsConfigurationOnce) {
    w.SetDetectors({"VQShared", "VQShared", "VQSkipped"}, 0);
    const CVQVar detector = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"];
    detector["Skip"] = 4;
    const CVQVar instrument = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    instrument["Modules"][0] = "VQInstrument";
    const int32_t instrumentModule = static_cast<int32_t>(instrument["Values"][0]);
    Load();
    static std::map<int32_t, int> built;
    built.clear();
    const VQHookProc count = [](void* key, intptr_t, intptr_t, CVQStatus*) -> int32_t {
        ++built[static_cast<int32_t>(reinterpret_cast<intptr_t>(key))];
        return 0;
    };
    static const int32_t owner = Key("VQHookOwner");
    for (const int32_t key : {Key("VQShared"), Key("VQSkipped"), instrumentModule})
        VQRegisterHook(&w.Root(), "ConfigTree", count, reinterpret_cast<void*>(intptr_t(key)), key,
                       VQH_BUILDER, &owner, Ctx());
    Build("Config");
    EXPECT_EQ(built[Key("VQShared")], 1);
    EXPECT_EQ(built[Key("VQSkipped")], 0);
    EXPECT_EQ(built[instrumentModule], 0);
}

// A camera module among the detectors gets a frame with its driver folder:
// the edit shows the device's "LoadFolder", and "Find..." stores the folder of
// the chosen driver file there (a cancelled choice stores nothing). A second
// camera's frame has a title, and so a fold state, of its own.
TEST_F(ServiceTest, ACameraFrameStoresTheFolderOfTheChosenDriverFile) {
    w.SetDetectors({"VQAndor", "VQAndorB"}, 0);
    const CVQVar first = w.Config()["Hardware"]["Devices"][Key("VQAndor")];
    const CVQVar second = w.Config()["Hardware"]["Devices"][Key("VQAndorB")];
    first["LoadFolder"] = u"C:\\Old\\";
    Load();
    auto answer = Module<void (*)(const char16_t*)>("VQServiceFileDialogAnswerForTests");
    ASSERT_NE(answer, nullptr);
    const RecordingWidger menu = Build("Config");
    std::vector<std::string> titles;
    std::vector<const RecordingWidger::Widget*> finds;
    for (const auto& widget : menu.widgets) {
        if (widget.kind == VQW_KIND_FRAME && widget.text.rfind("Andor CCD", 0) == 0)
            titles.push_back(widget.text);
        if (widget.kind == VQW_KIND_BUTTON && widget.text == "Find...") finds.push_back(&widget);
    }
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_NE(titles[0], titles[1]);
    EXPECT_EQ(titles[1], "Andor CCD B");
    // Once a second camera's frame was built, the first camera's is "Andor
    // CCD A" in every later build; each frame holds its camera module's own
    // settings.
    const VQHookProc settings = [](void*, intptr_t widger, intptr_t, CVQStatus*) -> int32_t {
        if (widger)
            reinterpret_cast<IVQWidger*>(widger)->AddWidget(VQW_KIND_LABEL, "second camera's own", nullptr, 0, 0,
                                                            0, nullptr, nullptr);
        return 0;
    };
    static const int32_t owner = Key("VQHookOwner");
    VQRegisterHook(&w.Root(), "ConfigTree", settings, nullptr, Key("VQAndorB"), VQH_BUILDER, &owner, Ctx());
    std::vector<std::string> later;
    std::vector<CVQVar> states;
    const RecordingWidger again = Build("Config");
    for (const auto& widget : again.widgets)
        if (widget.kind == VQW_KIND_FRAME && widget.text.rfind("Andor CCD", 0) == 0) {
            later.push_back(widget.text);
            states.push_back(widget.node);
        }
    EXPECT_EQ(later, (std::vector<std::string>{"Andor CCD A", "Andor CCD B"}));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_NE(states[0].GetID(), states[1].GetID()) << "each frame folds on its own";
    // The frame's rows: the folder, the restart note, the button's own grid,
    // then the camera module's settings.
    const auto frame = std::find_if(again.widgets.begin(), again.widgets.end(),
                                    [](const auto& x) { return x.text == "Andor CCD B"; });
    ASSERT_NE(frame, again.widgets.end());
    const auto label = std::find_if(frame, again.widgets.end(), [](const auto& x) { return x.text == "Driver folder"; });
    ASSERT_NE(label, again.widgets.end());
    EXPECT_EQ(label[1].kind, VQW_KIND_EDIT);
    EXPECT_EQ(label[1].flags, 0x8000000u);
    EXPECT_TRUE(label[1].bound && !label[1].method);
    EXPECT_EQ(label[2].text, "Required software restart, if changed.");
    EXPECT_EQ(label[3].kind, VQW_KIND_GRID);
    EXPECT_EQ(label[3].layout, Key("VQService") + 2141);
    EXPECT_EQ(label[3].flags, (1u << 30) + 1);
    EXPECT_EQ(label[3].a, 100);
    EXPECT_EQ(label[5].text, "Find...");
    EXPECT_EQ(label[6].kind, VQW_KIND_CLOSE_GROUP);
    EXPECT_EQ(label[7].text, "second camera's own");
    EXPECT_EQ(label[8].kind, VQW_KIND_CLOSE_GROUP);
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(finds[0]->p1, Key("VQAndor"));
    EXPECT_EQ(finds[1]->p1, Key("VQAndorB"));
    const RecordingWidger::Widget* edit = nullptr;
    for (const auto& widget : menu.widgets)
        if (widget.kind == VQW_KIND_EDIT &&
            std::u16string(widget.node.GetWString().c_str()) == u"C:\\Old\\") edit = &widget;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->a, 8);  // wide text

    // The dialog opens in the folder of the device's "Folder", on the driver's file name.
    first["Folder"] = u"C:\\Drivers\\Andor\\old.dll";
    answer(u"");
    Run(finds[0]);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(first["LoadFolder"].GetWString().c_str()), "C:\\Old\\");
    auto start = Module<const char16_t* (*)(int32_t)>("VQServiceAnsweredFileStartForTests");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(std::u16string(start(0)), u"C:\\Drivers\\Andor\\");
    EXPECT_EQ(std::u16string(start(1)), u"Atmcd32d.dll");
    answer(u"D:\\Andor\\Sdk\\Atmcd32d.dll");
    Run(finds[0]);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(first["LoadFolder"].GetWString().c_str()),
              "D:\\Andor\\Sdk\\");
    EXPECT_FALSE(second["LoadFolder"].Exists());
    answer(u"E:\\Camera B\\atmcd32d.dll");
    Run(finds[1]);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(second["LoadFolder"].GetWString().c_str()),
              "E:\\Camera B\\");
    // The dialog lists the shared library the camera module loads.
    auto filter = Module<const char16_t* (*)()>("VQServiceAnsweredFileFilterForTests");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(std::u16string(filter()), u"DLL (*.dll)|*.dll|Shared library (*.so)|*.so||");
}

TEST_F(ServiceTest, WithoutCodesNoTypedTextGivesALevel) {
    Load();
    Type("anything");
    const RecordingWidger menu = Build("Config");
    EXPECT_NE(menu.Find(VQW_KIND_LINK, "Instrument")->flags & VQWF_DISABLED, 0u)
        << "no code is set up, so no typed text reaches a level";
}

// The level follows the codes as they are at each build: a code set up, or
// withdrawn, after the text was typed counts at the next build without the
// text being typed again.
TEST_F(ServiceTest, TheLevelFollowsCodesChangedAfterTheTextWasTyped) {
    Load();
    Type("svc-one");
    const auto instrumentGreyed = [&] {
        const RecordingWidger menu = Build("Config");
        return (menu.Find(VQW_KIND_LINK, "Instrument")->flags & VQWF_DISABLED) != 0;
    };
    EXPECT_TRUE(instrumentGreyed());
    SetAccessCodes();
    EXPECT_FALSE(instrumentGreyed()) << "the code set up now matches the typed text";
    w.Config()["Setup"][Key("VQService")]["AccessCodes"][1] = "";
    EXPECT_TRUE(instrumentGreyed()) << "the withdrawn code no longer gives its level";
}

// Every folding frame of the menu (its five, the motors' position tables and
// a camera's driver folder) declares its fold button 0x80004 and, where the
// skin puts expanders on the left, a second one with 0x80005.
// The configuration pages (identity, institution, gratings) edit the
// selected instrument's device. An instrument position that is no number or
// lies beyond the integers names no device: no field is bound to the first
// device (position 0) or to a new node at the integers' ends.
TEST_F(ConfigTest, AnInstrumentPositionThatIsNoNumberGivesNoFieldOfAnotherDevice) {
    const auto devicesAt = [](const CVQVar& node, int32_t component) {
        for (int32_t j = 0; j + 1 < node.m_nCount; ++j)
            if (node.m_aKeys[j] == Key("Devices") && node.m_aKeys[j + 1] == component) return true;
        return false;
    };
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    const double own = position;
    const int32_t instrument = static_cast<int32_t>(own);
    Type("remote-save");
    for (const double at : {own, std::nan(""), 1e20, -1e20, HUGE_VAL}) {
        SCOPED_TRACE(at);
        position = at;
        int32_t ownFields = 0;
        for (const auto& widget : Build("Config").widgets) {
            if (!widget.hasNode) continue;
            EXPECT_FALSE(devicesAt(widget.node, 0)) << widget.kind << " " << widget.text;
            EXPECT_FALSE(devicesAt(widget.node, INT32_MAX) || devicesAt(widget.node, INT32_MIN));
            ownFields += devicesAt(widget.node, instrument) ? 1 : 0;
        }
        if (at == own)
            EXPECT_GT(ownFields, 0) << "the instrument named has its fields";
        else
            EXPECT_EQ(ownFields, 0);
    }
}

// A motor with no module answers 0, and a small number is a place in the
// device list: the identity fields of the menu (subtype, serial number,
// institution) then belong to no device, never to the device that stands
// at that place.
TEST_F(ConfigTest, AnInstrumentPositionBelowTheFirstKeyGivesNoIdentityFieldOfAnotherDevice) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    const int32_t count = devices.GetSize();
    ASSERT_GE(count, 3);
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    int32_t version = 73;
    w.world->Root().Calls().Register(VQR_VERSION, VQCallLock::Unlocked, {});
    w.world->Root().Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [&version](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<int32_t*>(c.p1) = version;
        r = 1;
        return true;
    });
    Type("remote-save");
    for (const double at : {0.0, 2.0, 4095.5}) {
        SCOPED_TRACE(at);
        position = at;
        const RecordingWidger menu = Build("Config");
        for (const char* label : {"Subtype", "S/N", "Institution name"}) {
            SCOPED_TRACE(label);
            const RecordingWidger::Widget* row = menu.Find(VQW_KIND_LABEL, label);
            ASSERT_NE(row, nullptr);
            const RecordingWidger::Widget& field = *(row + 1);
            ASSERT_EQ(field.kind, VQW_KIND_EDIT);
            ASSERT_TRUE(field.hasNode);
            EXPECT_FALSE(field.node.Exists());
            field.node = "typed";  // what the field would store goes nowhere
        }
        for (int32_t i = 0; i < devices.GetSize(); ++i) {
            EXPECT_FALSE(devices[i]["Subtype"].Exists()) << i;
            EXPECT_FALSE(devices[i]["Place"].Exists()) << i;
            EXPECT_STRNE(devices[i]["S/N"].GetString().c_str(), "typed") << i;
        }
        EXPECT_EQ(devices.GetSize(), count) << "no device node was made";
    }
}

// At close, once the motors page was built, the page's records of modules
// other than the instrument named by the "Instrument" motor go. A position
// that is no number, names no device node or is a place in the device list
// (a silent motor answers 0) names no instrument: then no record goes.
TEST_F(ConfigTest, TheMotorCleanUpRemovesNothingWhileNoInstrumentIsNamed) {
    Type("remote-save");
    Build("Config");
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    const double own = position;
    const CVQVar shown = w.Config()["Hardware"]["Motors"]["Shown"];
    ASSERT_FALSE(w.Config()["Hardware"]["Devices"][50].Exists());
    // Device nodes are keyed by their modules: a small number is a place in
    // the list, as a silent motor's 0 would be, and names no instrument.
    ASSERT_TRUE(w.Config()["Hardware"]["Devices"][0].Exists());
    for (const double at : {std::nan(""), 1e20, 50.0, -3.0, 0.0, 1.0, own}) {
        SCOPED_TRACE(at);
        shown["VQSimSpectro"]["Mode"] = 0x20;
        shown["VQOther"]["Mode"] = 0x20;
        position = at;
        EXPECT_EQ(w.Call("VQService", "Close", nullptr), 0);
        EXPECT_TRUE(shown["VQSimSpectro"].Exists()) << "the instrument's own record stays";
        EXPECT_EQ(shown["VQOther"].Exists(), at != own);
    }
}

// The clean-up at close keeps what the instrument owns and what stays at
// close (0x2000000) or is not shown (no 0x20); it removes every other shown
// record, two in a row too, and a motor it leaves without records.
TEST_F(ConfigTest, TheMotorCleanUpKeepsTheInstrumentsAndTheLastingRecords) {
    Type("remote-save");
    Build("Config");
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const struct {
        const char* motor;
        std::vector<std::pair<const char*, int32_t>> records;
        std::vector<const char*> left;
    } cases[] = {
        {"OwnOnly", {{"VQSimSpectro", 0x20}}, {"VQSimSpectro"}},
        {"OtherOnly", {{"VQOther", 0x20}}, {}},
        {"Lasting", {{"VQOther", 0x2000020}, {"VQThird", 0x1}}, {"VQOther", "VQThird"}},
        {"TwoInARow", {{"VQOther", 0x20}, {"VQThird", 0x21}, {"VQSimSpectro", 0x20}}, {"VQSimSpectro"}},
    };
    for (const auto& c : cases)
        for (const auto& [module, mode] : c.records) motors[c.motor][module]["Mode"] = mode;
    ASSERT_EQ(w.Call("VQService", "Close", nullptr), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.motor);
        EXPECT_EQ(motors[c.motor].Exists(), !c.left.empty());
        if (c.left.empty()) continue;
        EXPECT_EQ(motors[c.motor].GetSize(), static_cast<int32_t>(c.left.size()));
        for (const char* module : c.left) EXPECT_TRUE(motors[c.motor][module].Exists()) << module;
    }
}

// The instrument choice clears the laser-side restriction and moves the
// instrument to its stored setting (an entry shown with 0, a value with 1);
// a first parameter other than 0 or 1 changes nothing.
TEST_F(ConfigTest, TheInstrumentChoiceWithAnUnknownModeChangesNothing) {
    Type("remote-save");
    const RecordingWidger menu = Build("Config");
    const RecordingWidger::Widget* choice = nullptr;
    for (const auto& widget : menu.widgets)
        if (widget.kind == VQW_KIND_COMBO && widget.bound && widget.p2 == Key("Instrument")) choice = &widget;
    ASSERT_NE(choice, nullptr);
    const CVQVar skip = w.Config()["Common"]["MotorPos"]["Laser"]["Side"]["Skip"];
    skip = 4;
    EXPECT_EQ(choice->method(choice->object, 2, choice->p2, Ctx()), 0);
    EXPECT_TRUE(skip.Exists());
    EXPECT_EQ(choice->method(choice->object, 0, choice->p2, Ctx()), 0);
    EXPECT_FALSE(skip.Exists());

    // The stored setting moves the instrument: as the ordinal of a shown
    // entry with 0, as the entry's value with 1.
    const CVQVar record = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    for (int32_t i = 0; i < 4; ++i) {
        record["Values"][i] = 100.0 + i;
        record["Steps"][i] = i;
        record["Names"][i] = ("Instrument " + std::to_string(i)).c_str();
    }
    record["Skip"] = 2;  // the second entry is hidden
    const struct {
        int32_t mode;
        double setting, position;
    } moves[] = {{0, 1, 102}, {1, 103, 103}, {0, 0, 100}, {1, 102.4, 102}};
    double video = w.Position("Video");
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.mode << " " << m.setting);
        OwnParams()["Setup"]["Instrument"] = m.setting;
        EXPECT_EQ(choice->method(choice->object, m.mode, choice->p2, Ctx()), 0);
        // The choice does not wait; a move waited for after it (from this
        // thread too) runs behind it.
        video += 1.0;
        w.world->Root().MoveStage("Video", video, Ctx(), VQMS_WAIT_ON_GUI, nullptr, 0, 0, 0);
        ASSERT_EQ(w.Position("Video"), video);
        EXPECT_EQ(w.Position("Instrument"), m.position);
    }
}

// The identity rows: with the remote-service save code and the instrument
// at its sixth entry (index 5) the entry's name is edited as its "Type" from
// the four model names, in a grid of six columns; otherwise the subtype
// field stands there (a grid of four) when the program's interface is of
// version 73 or later. The "Hardware mode" label is coloured while every
// motor is emulated.
TEST_F(ConfigTest, TheSaveCodeAtTheSixthInstrumentEntryEditsItsTypeInsteadOfTheSubtype) {
    using Widget = RecordingWidger::Widget;
    const CVQVar record = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    for (int32_t i = 0; i < 6; ++i) {
        record["Values"][i] = 100.0 + i;
        record["Steps"][i] = i;
    }
    Own("Instrument")["Names"][5] = "Sixth";
    int32_t version = 73;
    w.world->Root().Calls().Register(VQR_VERSION, VQCallLock::Unlocked, {});
    w.world->Root().Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [&version](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<int32_t*>(c.p1) = version;
        r = 1;
        return true;
    });
    const struct {
        const char* code;
        int32_t entry, version;
        bool type, subtype;
    } cases[] = {{"remote-save", 5, 73, true, false},
                 {"remote-save", 4, 73, false, true},
                 {"remote-load", 5, 73, false, true},
                 {"remote-save", 4, 72, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " at entry " << c.entry << ", version " << c.version);
        w.world->Root().MoveStage("Instrument", 100.0 + c.entry, Ctx(), VQMS_WAIT_ON_GUI, nullptr, 0, 0, 0);
        ASSERT_EQ(w.world->Root().MoveMotor("Instrument", Ctx(), VQMF_ENTRY_INDEX, nullptr, nullptr), c.entry);
        version = c.version;
        Type(c.code);
        const RecordingWidger menu = Build("Config");
        const std::vector<Widget>& all = menu.widgets;
        const auto grid = std::find_if(all.begin(), all.end(), [](const Widget& x) {
            return x.kind == VQW_KIND_GRID && x.layout == Key("VQService") + 2251;
        });
        ASSERT_NE(grid, all.end());
        EXPECT_EQ(grid->a, c.type ? 6 : 4);
        EXPECT_EQ(menu.Find(VQW_KIND_LABEL, "Type") != nullptr, c.type);
        const Widget* subtype = menu.Find(VQW_KIND_LABEL, "Subtype");
        ASSERT_EQ(subtype != nullptr, c.subtype);
        if (subtype) {
            EXPECT_EQ((subtype + 1)->kind, VQW_KIND_EDIT);
            EXPECT_EQ((subtype + 1)->a, 8) << "a wide text";
            EXPECT_EQ((subtype + 1)->flags & VQWF_DISABLED, 0u);
        }
        const std::vector<const Widget*> lists = menu.Of(VQW_KIND_EDIT_COMBO);
        ASSERT_EQ(lists.size(), c.type ? 1u : 0u);
        if (!c.type) continue;
        EXPECT_STREQ(lists[0]->node.GetString().c_str(), "Sixth") << "the entry's own name";
        EXPECT_EQ(lists[0]->flags, 0x8000000u);
        const Widget* item = lists[0] + 1;
        ASSERT_EQ(item->kind, VQW_KIND_OPEN_GROUP);
        for (const char* model : {"Vessar QN Zelt", "Vessar QN Zelt(Vis)", "Vessar QN Zelt(Vis/NIR)",
                                  "Vessar QN Zelt(UV/Vis/NIR)"}) {
            ++item;
            EXPECT_EQ(item->kind, VQW_KIND_LABEL);
            EXPECT_EQ(item->text, model);
        }
        EXPECT_EQ((item + 1)->kind, VQW_KIND_CLOSE_GROUP);
    }

    const CVQVar runMode = w.Config()["Hardware"]["RunMode"];
    for (const int32_t mode : {2, 0}) {
        SCOPED_TRACE(mode);
        runMode = mode;
        const RecordingWidger menu = Build("Config");
        const Widget* label = menu.Find(VQW_KIND_LABEL, "Hardware mode");
        ASSERT_NE(label, nullptr);
        const size_t after = static_cast<size_t>(label - menu.widgets.data()) + 1;
        const auto colours = std::find_if(menu.properties.begin(), menu.properties.end(), [&](const auto& p) {
            return p.code == VQWP_COLOURS && p.after == after;
        });
        ASSERT_NE(colours, menu.properties.end());
        EXPECT_EQ(colours->a, mode ? 0x2424FF : 0);
        EXPECT_EQ(colours->b, mode ? 0xF0DCC8 : 0);
    }
}

TEST_F(ConfigTest, EveryFrameAddsASecondFoldButtonUnderALeftExpanderSkin) {
    using kestrola::acquisition_testing::SecondTogglesFollowingTheSkin;
    // A motor whose one position chooses the camera module.
    const CVQVar camera = w.Config()["Hardware"]["Motors"]["CameraPort"]["VQSim"];
    camera["Names"][0] = "Camera";
    camera["Modules"][0] = "VQAndor";
    camera["Values"][0] = Key("VQAndor");
    ASSERT_NE(Build("Config").Find(VQW_KIND_FRAME, "Andor CCD"), nullptr);
    const int frames = SecondTogglesFollowingTheSkin(FoldWords("Config", 0),
                                                     FoldWords("Config", VQ_SKIN_LEFT_EXPANDERS));
    EXPECT_GE(frames, 6) << "the five frames of the menu and the camera's at least";
}

}  // namespace
}  // namespace service_testing

namespace service_testing {
namespace {

// The grating page of a fresh two-sided instrument: its default table fills
// the empty nodes once (names, motor positions, coefficients, the out-of-use
// mask), rows out of use are greyed, and a range out of bounds is marked.
TEST_F(ServiceTest, TheGratingPageFillsAFreshTwoSidedTurretFromItsTable) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    motors["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(Key("VQVessar"));
    const CVQVar gratings = motors["Grating"]["VQSim"];
    for (int32_t j = 0; j < 3; ++j) gratings["Names"][j] = ("G" + std::to_string(j)).c_str();
    const CVQVar dev = w.Config()["Hardware"]["Devices"][Key("VQVessar")];
    dev["SpMode"] = 1;
    dev["SpMin"][0] = 400.0;
    dev["SpMax"][0] = 8000.0;
    Load();
    const RecordingWidger menu = Build("Config");
    using Widget = RecordingWidger::Widget;
    const std::vector<Widget>& all = menu.widgets;
    const auto grid = std::find_if(all.begin(), all.end(), [](const Widget& x) {
        return x.kind == VQW_KIND_GRID && x.layout == Key("VQService") + 1378;
    });
    ASSERT_NE(grid, all.end());
    EXPECT_EQ(grid->a, 13);
    // Row labels and the name edit after each.
    std::string labels;
    std::vector<bool> greyed;
    for (auto it = grid; it != all.end() && it->kind != VQW_KIND_CLOSE_GROUP; ++it) {
        if (it->kind != VQW_KIND_LABEL || (it->text != "A" && it->text != "B")) continue;
        labels += it->text;
        const Widget& name = *(it + 1);
        EXPECT_EQ(name.kind, VQW_KIND_EDIT);
        greyed.push_back((name.flags & VQWF_DISABLED) != 0);
    }
    EXPECT_EQ(labels, "AAABBBBBBBB");
    EXPECT_EQ(greyed, (std::vector<bool>{false, true, true, false, true, true, true, true, true, true, true}));
    // The widgets of row 1 (out of use): the names, the spectrometer's
    // constants and the range greyed and of natural height; the grooves and
    // the coefficients plain; the inversion greyed, the "Use" box not.
    auto row = std::find_if(
        grid, all.end(), [](const Widget& x) { return x.kind == VQW_KIND_LABEL && x.text == "A"; });
    ASSERT_NE(row, all.end());
    row =
        std::find_if(row + 1, all.end(), [](const Widget& x) { return x.kind == VQW_KIND_LABEL; });
    ASSERT_NE(row, all.end());
    std::vector<std::pair<int32_t, uint32_t>> cells;
    for (auto it = row + 1;
         it != all.end() && it->kind != VQW_KIND_LABEL && it->kind != VQW_KIND_CLOSE_GROUP; ++it)
        cells.push_back({it->kind, it->flags});
    const uint32_t greyedEdit = VQWF_DISABLED | VQWF_NATURAL_HEIGHT;
    EXPECT_EQ(cells, (std::vector<std::pair<int32_t, uint32_t>>{
                         {VQW_KIND_EDIT, greyedEdit},  // name
                         {VQW_KIND_EDIT, 0},           // grooves
                         {VQW_KIND_EDIT, greyedEdit},  // focal
                         {VQW_KIND_EDIT, greyedEdit},  // angle
                         {VQW_KIND_EDIT, greyedEdit},  // gamma
                         {VQW_KIND_CHECK, VQWF_DISABLED},
                         {VQW_KIND_EDIT, 0},  // coefficient
                         {VQW_KIND_EDIT, 0},  // offset
                         {VQW_KIND_EDIT, 0},  // shift
                         {VQW_KIND_EDIT, greyedEdit},
                         {VQW_KIND_EDIT, greyedEdit},
                         {VQW_KIND_CHECK, 0},
                     }));
    EXPECT_EQ(static_cast<int32_t>(gratings["Skip"]), -10);
    std::vector<int32_t> steps;
    for (int32_t j = 0; j < 11; ++j) steps.push_back(gratings["Steps"][j]);
    EXPECT_EQ(steps, (std::vector<int32_t>{0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_STREQ(gratings["Names"][3].GetString().c_str(), "600 gr/mm");
    EXPECT_STREQ(gratings["Names"][0].GetString().c_str(), "G0") << "a stored name stays";
    EXPECT_NEAR(dev["Af"][1].Get(0.0), 0.0030159, 1e-9);
    EXPECT_EQ(dev["Bf"][5].Get(0.0), 7740.0);
    // Row 0's range 400 ... 8000 nm is marked on both fields.
    const auto marked = std::count_if(menu.properties.begin(), menu.properties.end(), [](const auto& p) {
        return p.code == VQWP_COLOURS && p.a == 66047;
    });
    EXPECT_GE(marked, 2);
}

// An instrument position below the first key (0 from a motor with no
// module, a small number) names no device: the grating page then takes no
// table from the device that stands at that place in the list, writes no
// constants into it and binds its switches to no node.
TEST_F(ServiceTest, AnInstrumentPositionBelowTheFirstKeyGivesTheGratingPageNoDevice) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    const CVQVar gratings = motors["Grating"]["VQSim"];
    for (int32_t j = 0; j < 3; ++j) gratings["Names"][j] = ("G" + std::to_string(j)).c_str();
    Load();
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    const int32_t count = devices.GetSize();
    ASSERT_GE(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        devices[i]["CommonMode"] = 0x40;  // each would get the generic table
        devices[i]["Focal"][0] = 300.0;
    }
    std::vector<bool> withCoefficients;
    for (int32_t i = 0; i < count; ++i) withCoefficients.push_back(devices[i]["Af"].Exists());
    const CVQVar position = motors["Instrument"]["VQSim"]["Values"][0];
    for (const double at : {0.0, 2.0, 4095.5}) {
        SCOPED_TRACE(at);
        position = at;
        const RecordingWidger menu = Build("Config");
        using Widget = RecordingWidger::Widget;
        EXPECT_EQ(std::find_if(menu.widgets.begin(), menu.widgets.end(),
                               [](const Widget& x) {
                                   return x.kind == VQW_KIND_GRID && x.layout == Key("VQService") + 1378;
                               }),
                  menu.widgets.end())
            << "no grating table";
        const Widget* ics = menu.Find(VQW_KIND_CHECK, "Enable ICS correction");
        ASSERT_NE(ics, nullptr);
        ASSERT_TRUE(ics->hasNode);
        EXPECT_FALSE(ics->node.Exists());
        ics->node = 0x10;  // what the switch would store goes nowhere
        EXPECT_EQ(devices.GetSize(), count) << "no device node was made";
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(static_cast<int32_t>(devices[i]["CommonMode"]), 0x40) << i;
            EXPECT_EQ(devices[i]["Af"].Exists(), withCoefficients[static_cast<size_t>(i)]) << i;
            EXPECT_FALSE(devices[i]["Angle"].Exists()) << i;
        }
    }
}

// Application flag 0x800000, as the start found it, adds the grating page's
// "Info" column; the flag read later changes nothing.
TEST_F(ServiceTest, TheStartsApplicationFlagAddsTheGratingInfoColumn) {
    const CVQVar motors = w.Config()["Hardware"]["Motors"];
    motors["Instrument"]["VQSim"]["Values"][0] = static_cast<double>(Key("VQVessar"));
    motors["Grating"]["VQSim"]["Names"][0] = "G0";
    std::atomic<uint32_t>& flags = w.world->Root().Runner().m_AppFlags;
    flags |= 0x800000;
    Load();
    flags &= ~0x800000u;
    const RecordingWidger menu = Build("Config");
    const auto grid = std::find_if(menu.widgets.begin(), menu.widgets.end(), [](const auto& x) {
        return x.kind == VQW_KIND_GRID && x.layout == Key("VQService") + 1378;
    });
    ASSERT_NE(grid, menu.widgets.end());
    EXPECT_EQ(grid->a, 14);
    EXPECT_NE(std::find_if(grid, menu.widgets.end(), [](const auto& x) { return x.text == "Info"; }),
              menu.widgets.end());
}

// Each range field is marked when the range lies below 50 nm, above 7000 nm
// or is empty, on both of its fields; with the range switched off both
// fields and their headers are greyed.
TEST_F(ServiceTest, TheGratingRangeFieldsAreMarkedOutsideTheirBoundsAndGreyedWhenOff) {
    using Widget = RecordingWidger::Widget;
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0] =
        static_cast<double>(Key("VQBelcour"));
    const CVQVar dev = cfg["Hardware"]["Devices"][Key("VQBelcour")];
    struct Range {
        double min, max;
        bool marked;
    };
    const Range ranges[4] = {
        {400, 800, false}, {400, 8000, true}, {20, 800, true}, {800, 800, true}};
    for (int32_t j = 0; j < 4; ++j) {
        dev["SpMin"][j] = ranges[j].min;
        dev["SpMax"][j] = ranges[j].max;
    }
    Load();
    for (const int32_t spMode : {1, 0}) {
        SCOPED_TRACE(spMode);
        dev["SpMode"] = spMode;
        const RecordingWidger menu = Build("Config");
        // Within the grid a range field follows the option word 64 and is
        // followed by its style.
        size_t grid = 0, close = menu.widgets.size();
        while (grid < close && !(menu.widgets[grid].kind == VQW_KIND_GRID &&
                                 menu.widgets[grid].layout == Key("VQService") + 1378))
            ++grid;
        ASSERT_LT(grid, close);
        for (size_t i = grid; i < menu.widgets.size(); ++i)
            if (menu.widgets[i].kind == VQW_KIND_CLOSE_GROUP) {
                close = i;
                break;
            }
        std::vector<const Widget*> fields;
        std::vector<int32_t> styles;
        for (const auto& p : menu.properties) {
            if (p.code == VQWP_NEXT_OPTION_WORDS && p.a == 64 && p.after > grid && p.after < close)
                fields.push_back(&menu.widgets[p.after]);
            if (p.code == VQWP_COLOURS && !fields.empty() &&
                p.after == static_cast<size_t>(fields.back() - menu.widgets.data()) + 1)
                styles.push_back(static_cast<int32_t>(p.a));
        }
        ASSERT_EQ(fields.size(), 8u);
        ASSERT_EQ(styles.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const Range& r = ranges[i / 2];
            EXPECT_EQ(fields[i]->kind, VQW_KIND_EDIT);
            EXPECT_DOUBLE_EQ(fields[i]->node.Get(0.0), i % 2 ? r.max : r.min);
            EXPECT_EQ(styles[i], r.marked ? 66047 : 0);
            EXPECT_EQ((fields[i]->flags & VQWF_DISABLED) != 0, spMode == 0);
        }
        for (const char* header : {"Min(nm)", "Max(nm)"}) {
            const Widget* h = menu.Find(VQW_KIND_SMALL_LABEL, header);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ((h->flags & VQWF_DISABLED) != 0, spMode == 0) << header;
        }
    }
}

// The grating page's other forms: the extra column of one instrument type,
// a centre pixel per detector in use with half its chip width shown, rows
// out of use hidden and shown again, the turret's side node, and an
// instrument type without a table.
TEST_F(ServiceTest, TheGratingPageShowsDetectorsSidesAndHiddenRows) {
    using Widget = RecordingWidger::Widget;
    const CVQVar cfg = w.Config();
    const CVQVar instrument = cfg["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    const CVQVar detectors = SelectedRecordOf("Detector");
    detectors["Names"][0] = "Front";
    detectors["Names"][1] = "Unused";
    detectors["Names"][2] = "Side";
    detectors["Values"][0] = Key("VQCamA");
    detectors["Values"][1] = Key("VQCamB");
    detectors["Values"][2] = Key("VQCamC");
    detectors["Skip"] = 2;
    cfg["Hardware"]["Devices"][Key("VQCamA")]["Zonesd"][0] = 1024;
    cfg["Hardware"]["Devices"][Key("VQCamC")]["Zonesd"][0] = 2049;
    Load();
    const auto gridOf = [](const RecordingWidger& menu) -> const Widget* {
        for (const Widget& x : menu.widgets)
            if (x.kind == VQW_KIND_GRID && x.layout == Key("VQService") + 1378) return &x;
        return nullptr;
    };
    const auto rowLabels = [](const RecordingWidger& menu) {
        std::string labels;
        for (const Widget& x : menu.widgets)
            if (x.kind == VQW_KIND_LABEL && (x.text == "A" || x.text == "B")) labels += x.text;
        return labels;
    };

    // Four rows with their extra angle and two centre pixels each.
    instrument = static_cast<double>(Key("VQBelcour"));
    const CVQVar belcour = cfg["Hardware"]["Devices"][Key("VQBelcour")];
    belcour["SpMode"] = 3;
    belcour["Center"][1][Key("VQCamC")] = 700;
    RecordingWidger menu = Build("Config");
    const Widget* grid = gridOf(menu);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->a, 16);
    EXPECT_NE(menu.Find(VQW_KIND_SMALL_LABEL, "EAngle"), nullptr);
    EXPECT_NE(menu.Find(VQW_KIND_SMALL_LABEL, "Side"), nullptr);
    EXPECT_EQ(menu.Find(VQW_KIND_SMALL_LABEL, "Unused"), nullptr);
    std::vector<int32_t> shown;
    for (const Widget& x : menu.widgets)
        if (x.tip == "Center pixel") shown.push_back(x.b);
    EXPECT_EQ(shown, (std::vector<int32_t>{512, 1024, 512, 700, 512, 1024, 512, 1024}));
    EXPECT_DOUBLE_EQ(belcour["Af"][1].Get(0.0), 1800 * 0.00200793 / 1200);

    // A two-sided turret: gratings 0 and 3 in use, the others hidden or shown.
    instrument = static_cast<double>(Key("VQVessar"));
    const CVQVar gratings = SelectedRecordOf("Grating");
    for (int32_t j = 0; j < 3; ++j) gratings["Names"][j] = "G";
    const CVQVar configMode = OwnDevice()["ConfigMode"];
    const CVQVar sideSkip = cfg["Common"]["MotorPos"][Key("Grating")]["Side"]["Skip"];
    for (auto [mode, labels] : {std::pair{0, "AAABBBBBBBB"}, {1, "AB"}, {3, "AAABBBBBBBB"}}) {
        configMode = mode;
        menu = Build("Config");
        EXPECT_EQ(rowLabels(menu), labels) << mode;
        EXPECT_FALSE(gratings["Side"].Exists()) << "two gratings in use have no sides";
        EXPECT_FALSE(sideSkip.Exists());
    }
    gratings["Skip"] = 0;
    Build("Config");
    EXPECT_EQ(static_cast<int32_t>(gratings["Side"]), 3);
    EXPECT_EQ(static_cast<int32_t>(sideSkip), ~((1 << 3) | 1));

    // A type without a table: only the correction switch and the hook.
    instrument = static_cast<double>(Key("VQUntabled"));
    menu = Build("Config");
    EXPECT_EQ(gridOf(menu), nullptr);
    const Widget* ics = menu.Find(VQW_KIND_CHECK, "Enable ICS correction");
    ASSERT_NE(ics, nullptr);
    EXPECT_EQ(ics->a, ~0x10);
}

}  // namespace
}  // namespace service_testing
