// The configuration menu ("Config" hook): the instrument menu with the
// configuration files, backups, previous-version import and emulation
// switches, the instrument choice and identity, the password field and the
// folding configuration pages; and the commands behind it. What each entry
// needs is one table used twice: to grey the entry, and to refuse the command
// when it arrives by its key (a script or macro) below that level.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/ui_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_motor_codes.h"
#include "service.h"
#include "service_pages.h"

namespace service {

namespace {

constexpr int32_t kConfigFileLoad = 0, kConfigFileSaveFactory = 1, kConfigFileSaveCurrent = 2;
constexpr int32_t kConfigFileSavePath = 5, kConfigFileLoadPath = 6;
constexpr size_t kFolderCapacity = 260;  // what the folder calls fill at most

bool AnyLevel(int32_t f) { return f != kLevelNone; }
bool AboveService(int32_t f) { return f > kLevelService; }
bool RemoteLoad(int32_t f) { return f == kLevelRemoteLoad; }
bool RemoteSave(int32_t f) { return f == kLevelRemoteSave; }

// The level each command needs; a motor move needs the configuration pages.
bool (*LevelTest(int32_t p1, int32_t p2))(int32_t) {
    switch (p1) {
        case VQI_LOAD_FACTORY: return RemoteLoad;
        case VQI_SAVE_FACTORY: return RemoteSave;
        case VQI_SAVE_CONFIG: return AnyLevel;
        case VQI_GET_KR5: return AboveService;
        case VQI_CUSTOM_CONFIG: return p2 == kConfigFileLoadPath ? RemoteLoad : RemoteSave;
        case VQI_SERVICE_DARK:
        case VQI_NOTHING: return [](int32_t) { return true; };
        default: return AnyLevel;
    }
}

const char* CommandName(int32_t p1) {
    switch (p1) {
        case VQI_LOAD_FACTORY: return "Load factory config";
        case VQI_SAVE_FACTORY: return "Save factory config";
        case VQI_SAVE_CONFIG: return "Save current config";
        case VQI_GET_KR5: return "Load KR5 config";
        case VQI_CUSTOM_CONFIG: return "Custom config";
        case VQI_CONFIG_MODULE: return "Add-in module";
        default: return "Move motor";
    }
}

uint32_t Grey(bool enabled) { return enabled ? 0 : VQWF_DISABLED; }

int32_t ConfigFiles(CVQStatus* ctx, int32_t mode, int32_t number, const char16_t* path = nullptr) {
    return Root()->RootCall(VQR_CONFIG_FILES, ctx, mode, number, nullptr,
                            const_cast<char16_t*>(path), nullptr, nullptr);
}

std::u16string Folder(int32_t code, int32_t i1, CVQStatus* ctx) {
    char16_t buffer[kFolderCapacity] = {};
    Root()->RootCall(code, ctx, i1, 0, buffer, nullptr, nullptr, nullptr);
    return buffer;
}

int32_t ChooseConfigFile(CVQStatus* ctx, int32_t mode) {
    const std::u16string folder =
        kestrola::os::formatW(u"%sCONFIG\\Instruments\\", Folder(VQR_GET_FOLDER, 0, ctx).c_str());
    kestrola::ui::FileDialogRequest request;
    request.save = mode != kConfigFileLoadPath;
    request.overwritePrompt = request.save;
    request.defaultExtension = u"ini";
    request.filter = u"Config (*.ini)|*.ini||";
    request.initialFolder =
        kestrola::os::utf8ToUtf16(kestrola::os::mapPath(folder, kestrola::os::PathAccess::write).string());
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    if (!chosen || chosen->empty()) return 0;
    ConfigFiles(ctx, mode, 0, chosen->c_str());
    if (mode == kConfigFileLoadPath) ApplyActiveInstrument(ctx);
    return 0;
}

void AttachAddInModule(int32_t j, CVQStatus* ctx) {
    const CVQVar entry = Cfg(ctx)["Hardware"]["Modules"][j];
    const int32_t mode = entry["Mode"];
    const std::string name = entry["ID"].GetString().c_str();
    // The name comes from a configuration file and becomes the module's file
    // name: one that climbs out of the module folders is never loaded.
    if (!name.empty() && !kestrola::os::isPlainName(std::string_view(name))) {
        ReportError(ctx, "The add-in module \"" + SafeFileName(name) + "\" is no module name; nothing was done.");
        return;
    }
    CVQParList list("Mode", CVQPar(mode));
    Root()->CallModule(name.c_str(), "AttachModule", &list, ctx, 0);
    CVQParList none;
    Root()->CallModule(name.c_str(), nullptr, &none, ctx, (mode & 1) ? 0 : VQM_RELEASE);
}

}  // namespace

int32_t CVQManager::Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    auto& self = *static_cast<CVQManager*>(object);
    if (!self.Allowed(self.AccessLevelOf(ctx), LevelTest(p1, p2), CommandName(p1), ctx)) return 0;
    switch (p1) {
        case VQI_LOAD_FACTORY:
        case VQI_SAVE_FACTORY:
        case VQI_SAVE_CONFIG:
            ConfigFiles(ctx, p1, 0);
            if (p1 == VQI_LOAD_FACTORY) ApplyActiveInstrument(ctx);
            break;
        case VQI_SERVICE_DARK: {
            const int32_t d = MotorDeviceKey("Detector", ctx);
            if (d == kNoPosition) break;  // no detector to take the value
            const int32_t n = Par(ctx)["Params"][d]["DarkIndex"];
            Devices(ctx)[d]["Dark"][n] = OwnLocals(ctx)["Dark"].Get(0.0);
            break;
        }
        case VQI_GET_KR5:
            ImportPreviousConfiguration(p2, ctx);
            break;
        case VQI_NOTHING:
            break;
        case VQI_CONFIG_MODULE:
            AttachAddInModule(p2, ctx);
            break;
        case VQI_CUSTOM_CONFIG:
            ChooseConfigFile(ctx, p2);
            break;
        default:
            Root()->MoveStage(VQKeyAsText(static_cast<uint32_t>(p1)), p2, ctx, 0x1103, nullptr, 0, 0, 0);
            break;
    }
    return 0;
}

void CVQSafer::Scan(CVQStatus* ctx) {
    const std::u16string folder = Folder(VQR_ACQUISITION_PARAMETERS_FOLDER, 0, ctx);
    int32_t opened = 0;
    for (int32_t i = 0; i < kMaxBackups; ++i) {
        const std::filesystem::path file = kestrola::os::mapPath(
            kestrola::os::formatW(u"%sVQConfig%i.ini", folder.c_str(), i), kestrola::os::PathAccess::read);
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) break;
        const std::time_t t = info.st_mtime;
        int32_t p = 0;
        while (p < i && m_Times[p] >= t) ++p;
        for (int32_t q = i; q > p; --q) {
            m_Times[q] = m_Times[q - 1];
            m_Indexes[q] = m_Indexes[q - 1];
        }
        m_Times[p] = t;
        m_Indexes[p] = info.st_size == 0 ? -1 : i;
        ++opened;
    }
    m_Count = opened;
}

int32_t CVQSafer::BuildBackupEntries(CVQPanelWriter& panel) {
    if (m_Count == 0) Scan(panel.Ctx());
    for (int32_t i = 0; i < m_Count; ++i) {
        if (m_Indexes[i] < 0) continue;
        std::tm local{};
        localtime_r(&m_Times[i], &local);
        char text[96];
        std::snprintf(text, sizeof text, "Load config of <%%1<%02i/%02i/%i %02i:%02i>>", local.tm_mday,
                      local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min);
        panel.Add(VQW_KIND_MENU_ENTRY, text);
        panel.BindTo(this, Oper, VQI_CONFIG_BACKUP, m_Indexes[i],
                     "&CVQSafer::Oper,GetParam_(VQI_CONFIG_BACKUP),GetParam_(m_Indexes[i])");
    }
    return 0;
}

int32_t CVQSafer::Oper(void*, int32_t, int32_t p2, CVQStatus* ctx) {
    CVQManager& manager = Manager();
    if (!manager.Allowed(manager.AccessLevelOf(ctx), AnyLevel, "Load config backup", ctx)) return 0;
    ConfigFiles(ctx, kConfigFileLoad, p2 + 1);
    ApplyActiveInstrument(ctx);
    return 0;
}

namespace {

// One menu entry running CVQManager::Oper.
void OperEntry(CVQPanelWriter& panel, const char* text, int32_t p1, int32_t p2, const char* command,
               bool enabled) {
    panel.Add(VQW_KIND_MENU_ENTRY, text, nullptr, Grey(enabled));
    panel.Bind(CVQManager::Oper, p1, p2, command);
}

void InstrumentMenu(CVQPanelWriter& panel, CVQManager& manager, int32_t f) {
    const CVQVar runMode = Cfg(panel.Ctx())["Hardware"]["RunMode"];
    panel.Add(VQW_KIND_LINK, "Instrument", nullptr, Grey(f != kLevelNone));
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    OperEntry(panel, "Save current config", VQI_SAVE_CONFIG, 0,
              "&CVQManager::Oper,GetParam_(VQI_SAVE_CONFIG),GetParam_()", AnyLevel(f));
    OperEntry(panel, "Save factory config", VQI_SAVE_FACTORY, 0,
              "&CVQManager::Oper,GetParam_(VQI_SAVE_FACTORY),GetParam_()", RemoteSave(f));
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1);
    OperEntry(panel, "Load custom config", VQI_CUSTOM_CONFIG, kConfigFileLoadPath,
              "&CVQManager::Oper,GetParam_(VQI_CUSTOM_CONFIG),GetParam_(6)", RemoteLoad(f));
    OperEntry(panel, "Save custom config", VQI_CUSTOM_CONFIG, kConfigFileSavePath,
              "&CVQManager::Oper,GetParam_(VQI_CUSTOM_CONFIG),GetParam_(5)", RemoteSave(f));
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1);
    OperEntry(panel, "Load factory config", VQI_LOAD_FACTORY, 0,
              "&CVQManager::Oper,GetParam_(VQI_LOAD_FACTORY),GetParam_()", RemoteLoad(f));
    manager.m_Safer.BuildBackupEntries(panel);
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1);
    OperEntry(panel, "Load KR5 config from standard location", VQI_GET_KR5, 0,
              "&CVQManager::Oper,GetParam_(VQI_GET_KR5),GetParam_(0)", AboveService(f));
    OperEntry(panel, "Load KR5 config from custom location", VQI_GET_KR5, 1,
              "&CVQManager::Oper,GetParam_(VQI_GET_KR5),GetParam_(1)", AboveService(f));
    panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 0, 1);
    panel.Add(VQW_KIND_CHECK, "Emulate instrument motors", &runMode, Grey(AboveService(f)), 1);
    panel.NoCommand();
    panel.Add(VQW_KIND_CHECK, "Emulate all motors", &runMode, Grey(AboveService(f)), 2);
    panel.NoCommand();
    panel.Close();
    panel.Close();
}

void InstrumentChoice(CVQPanelWriter& panel, int32_t f) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar record = Motors(ctx)["Instrument"][OwnKey()];
    const CVQVar side = Cfg(ctx)["Common"]["MotorPos"]["Instrument"]["Side"];
    const uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"]) |
                                                static_cast<int32_t>(side["Skip"]) |
                                                static_cast<int32_t>(side["Hide"]));
    const CVQVar chosen = OwnParams(ctx)["Setup"]["Instrument"];
    if (!chosen.Exists()) chosen = static_cast<int32_t>(record["DefPos"]);
    panel.Add(VQW_KIND_COMBO, nullptr, &chosen, 0x8000000 | Grey(AboveService(f)));
    panel.Bind(CVQManager::Setup, 0, static_cast<int32_t>(GetHash("Instrument")),
               "&CVQManager::Setup,GetParam_(0),GetParam_(GetHash(\"Instrument\"))");
    panel.Size(20);
    panel.Open();
    const int32_t n = record["Names"].GetSize();
    for (int32_t i = 0; i < n; ++i)
        if (i >= 32 || !((mask >> i) & 1)) panel.Label(record["Names"][i].GetString().c_str());
    panel.Close();
}

void InstrumentIdentity(CVQPanelWriter& panel, int32_t f, bool typeEditing) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar device = Devices(ctx)[MotorDeviceKey("Instrument", ctx)];
    if (typeEditing) {
        panel.Label("Type");
        const CVQVar name = Motors(ctx)["Instrument"][OwnKey()]["Names"][MotorKeyPosition(
            "Instrument", ctx, VQMF_ENTRY_INDEX)];
        panel.Add(VQW_KIND_EDIT_COMBO, nullptr, &name, 0x8000000);
        panel.NoCommand();
        panel.Size(28);
        panel.Open();
        for (const char* type : {"Vessar QN Zelt", "Vessar QN Zelt(Vis)", "Vessar QN Zelt(Vis/NIR)",
                                 "Vessar QN Zelt(UV/Vis/NIR)"})
            panel.Label(type);
        panel.Close();
    } else {
        int32_t version = 0;
        Root()->RootCall(VQR_VERSION, ctx, 0, 0, &version, nullptr, nullptr, nullptr);
        if (version >= 73) {
            panel.Label("Subtype");
            const CVQVar subtype = device["Subtype"];
            panel.Add(VQW_KIND_EDIT, nullptr, &subtype, 0x8000000 | Grey(AboveService(f)), 8);
            panel.NoCommand();
        }
    }
    const uint32_t saveOnly = Grey(RemoteSave(f));
    panel.Label("S/N", saveOnly);
    const CVQVar serial = device["S/N"];
    panel.Add(VQW_KIND_EDIT, nullptr, &serial, 0x8000000 | saveOnly, 7);
    panel.NoCommand();
    panel.Size(28);
}

void PasswordRow(CVQPanelWriter& panel, int32_t f) {
    CVQStatus* ctx = panel.Ctx();
    panel.Label("Password");
    panel.Grid(2329, 0x40000000, 100);
    // The field shows dots, never the typed code.
    panel.NextOptions(ES_PASSWORD);
    const CVQVar password = OwnParams(ctx)["Temp"]["Password"];
    panel.Add(VQW_KIND_EDIT, nullptr, &password, 0x8000001, 7);
    panel.NoCommand();
    if (f == kLevelRemoteLimited) {
        const CVQVar configMode = Devices(ctx)[OwnKey()]["ConfigMode"];
        panel.Add(VQW_KIND_CHECK, "Unlimited", &configMode, 0, 2);
        panel.NoCommand();
    }
    panel.Close();
}

void HardwareMode(CVQPanelWriter& panel) {
    const CVQVar runMode = Cfg(panel.Ctx())["Hardware"]["RunMode"];
    panel.Label("Hardware mode");
    if (static_cast<int32_t>(runMode) & 2)
        panel.Property(VQWP_COLOURS, 0x2424FF, 0xF0DCC8);
    else
        panel.Property(VQWP_COLOURS, 0, 0);
    panel.Grid(2343, 0x40000002, 100);
    panel.Add(VQW_KIND_RADIO, "Normal", &runMode, 2, 2, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "Emulation", &runMode, 2, 2, 2);
    panel.NoCommand();
    panel.Close();
}

void InstrumentOptions(CVQPanelWriter& panel) {
    CVQStatus* ctx = panel.Ctx();
    const int32_t entry = MotorKeyPosition("Instrument", ctx, VQMF_ENTRY_INDEX);
    const int32_t subKey = Motors(ctx)["Instrument"][OwnKey()]["Values"][entry];
    panel.Hooks("ConfigTree", subKey);
    panel.Hooks("ExtraConfigTree", 0);
}

}  // namespace

int32_t CVQManager::BuildConfigMenu(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter panel(widger, ctx, OwnKey(), this);
    const int32_t f = AccessLevelOf(ctx);
    const bool typeEditing =
        f == kLevelRemoteSave && MotorKeyPosition("Instrument", ctx, VQMF_ENTRY_INDEX) == 5;
    const CVQVar widgets = Cur(ctx)["Widgets"][OwnKey()];
    panel.Grid(2245, 3, 1);
    const CVQVar config0 = widgets["Config0"];
    panel.Add(VQW_KIND_SCROLL, nullptr, &config0, 1, 0x41);
    panel.Open();
    panel.Grid(2249, 0, 1);
    panel.Grid(2251, 0, typeEditing ? 6 : 4);
    InstrumentMenu(panel, *this, f);
    InstrumentChoice(panel, f);
    InstrumentIdentity(panel, f, typeEditing);
    PasswordRow(panel, f);
    const uint32_t saveOnly = Grey(RemoteSave(f));
    panel.Label("Institution name", saveOnly);
    const CVQVar place = Devices(ctx)[MotorDeviceKey("Instrument", ctx)]["Place"];
    panel.Add(VQW_KIND_EDIT, nullptr, &place, 0x8000000 | saveOnly, 7);
    panel.NoCommand();
    HardwareMode(panel);
    panel.Close();
    panel.Close();
    panel.Close();

    const CVQVar config1 = widgets["Config1"];
    panel.Add(VQW_KIND_SCROLL, nullptr, &config1, 3, 3);
    panel.Open();
    panel.Grid(2355, 0, 1);
    panel.Grid(2357, Grey(f != kLevelNone), 1);
    OpenPanelFrameWithSecondToggle(panel, {"Gratings", 0x400, 0x10010400, 0x8000, 1}, panel.Ctx());
    BuildInstrumentGratings(panel);
    panel.Close();
    OpenPanelFrameWithSecondToggle(panel, {"Controlled motors", 0x100400, 0x10010400, 0x108000, 1},
                                   panel.Ctx());
    BuildMotorTables(panel, -1, 4);
    panel.Close();
    OpenPanelFrameWithSecondToggle(panel, {"Logical motors", 0x100400, 0x10010400, 0x108000, 1},
                                   panel.Ctx());
    BuildMotorTables(panel, 4, 0);
    panel.Close();
    OpenPanelFrameWithSecondToggle(panel, {"Instrument options", 0x100400, 0x10010400, 0x108000, 1},
                                   panel.Ctx());
    InstrumentOptions(panel);
    panel.Close();
    OpenPanelFrameWithSecondToggle(panel, {"Devices", 0x400, 0x10010400, 0x8000, 1}, panel.Ctx());
    BuildModulesPage(panel);
    panel.Close();
    panel.Close();
    panel.Close();
    panel.Close();
    panel.Close();
    return 0;
}

}  // namespace service

// Tests answer the file and folder choosers of this module's own copy of the
// dialog layer without a person (an empty text stands for Cancel).
VQ_MODULE_EXPORT void VQServiceFileDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setFileDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                     : std::nullopt);
}
// The filter of the last file dialog answered so.
VQ_MODULE_EXPORT const char16_t* VQServiceAnsweredFileFilterForTests() {
    static std::u16string filter;
    filter = kestrola::ui::lastAnsweredFileDialogForTests().filter;
    return filter.c_str();
}
// The folder and the file name the last file dialog answered so opened with.
VQ_MODULE_EXPORT const char16_t* VQServiceAnsweredFileStartForTests(int32_t file) {
    static std::u16string start;
    const kestrola::ui::FileDialogRequest request = kestrola::ui::lastAnsweredFileDialogForTests();
    start = file ? request.initialFile : request.initialFolder;
    return start.c_str();
}
VQ_MODULE_EXPORT void VQServiceFolderDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setFolderDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                       : std::nullopt);
}
