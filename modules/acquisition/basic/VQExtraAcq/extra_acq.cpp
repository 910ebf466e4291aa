// VQExtraAcq: after an acquisition has stored its data in the native file
// ("AcqTrigger" event 14), the data is saved once more in the format chosen
// on the "AutoSave" panel through VQFiler's "LoadSave", under a numbered name
// that overwrites nothing; the native file is deleted only once the new file
// exists. The module also offers the instrument's resolution table on the
// "RightService" panel.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

constexpr int32_t kSavedEvent = 14;
constexpr int32_t kRefused = 0x40000;
constexpr int32_t kMostNumbers = 12536;

CVQModuleState g_Module;
int32_t g_Object[3] = {0, 0, 0};

bool Permitted(CVQStatus* ctx) {
    int32_t answer = 0;
    g_Module.Root()->RootCall(VQR_OPERATION_EVENT, ctx, 18, 1, &answer, nullptr, nullptr, nullptr);
    return !(answer & kRefused);
}

CVQVar Format(const CVQStatus* ctx) {
    return ParamRoot(ctx)["Params"][g_Module.Key()]["Format"];
}

bool Exists(const std::u16string& name) {
    std::error_code ignored;
    return std::filesystem::exists(kestrola::os::mapPath(name), ignored);
}

int32_t BuildAutoSavePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    if (!Permitted(ctx)) return 0;
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    panel.Label("");
    panel.Grid(196, 0x40000001, 100);
    panel.Label("Format");
    const CVQVar format = Format(ctx);
    panel.Add(VQW_KIND_COMBO, nullptr, &format, 0x8000001, -1);
    panel.NoCommand();
    panel.Open();
    for (const char* item : {"KR6", "KR5", "SPC", "TXT"}) panel.Label(item);
    panel.Close();
    panel.Close();
    return 0;
}

// Where the file part of a path in either form begins.
size_t FilePartStart(const std::u16string& path) {
    const size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string::npos ? 0 : separator + 1;
}

// The new name: the native one with the format's extension, numbered past
// the files that exist. Empty when the native name has no ".k6".
std::u16string NewName(const std::u16string& native, int32_t format, int32_t dimension) {
    std::u16string name = native;
    // The file's own extension: a ".k6" in a folder's name would rename
    // the folder instead.
    size_t dot = name.find(u".k6", FilePartStart(name));
    if (dot == std::u16string::npos || dot == 0 || dot + 1 >= name.size()) return {};
    const char16_t* extension = format == 1 ? (dimension > 1 ? u"zmc" : u"zmb") : format == 2 ? u"spc" : u"txt";
    name.replace(dot + 1, 3, extension);
    if (!Exists(name)) return name;
    // The counter follows the last "_" of the file part; a "_" of a folder
    // would number a file outside the data's folder. A file part without
    // one is numbered after its name.
    const size_t start = FilePartStart(name);
    const size_t underscore = name.rfind(u'_', dot - 1);
    if (underscore == std::u16string::npos || underscore < start) {
        name.insert(dot, u"_");
        ++dot;
    }
    const size_t u = name.rfind(u'_', dot - 1);
    // The number before the dot, in 64 bits: names often carry a date and
    // time ("scan_20261230101500"); one of more digits than that counts as none.
    int64_t counter = 0;
    for (size_t i = u + 1; i < dot && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        if (counter > (INT64_MAX - kMostNumbers - 9) / 10) {
            counter = 0;
            break;
        }
        counter = counter * 10 + (name[i] - u'0');
    }
    const std::u16string prefix = name.substr(0, u + 1), suffix = name.substr(dot);
    for (int32_t i = 0; i < kMostNumbers; ++i) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(counter + i + 1));
        std::u16string candidate = prefix + kestrola::os::utf8ToUtf16(digits) + suffix;
        if (!Exists(candidate)) return candidate;
    }
    return {};
}

void Report(const char* message, CVQStatus* ctx) {
    g_Module.Root()->ReportError("VQExtraAcq", 0, message, 0, 0, ctx, 0);
}

int32_t OnAcqTriggerAutoSave(void*, intptr_t event, intptr_t dataId, CVQStatus* ctx) {
    if (event != kSavedEvent || !Permitted(ctx)) return 0;
    const int32_t format = static_cast<int32_t>(Format(ctx)) & 3;
    if (format == 0) return 0;
    const auto id = static_cast<int32_t>(dataId);
    IVQRoot* root = g_Module.Root();
    CVQVar data = CurrentRoot(ctx)["Datas"][id];
    const int32_t dimension = root->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::u16string native = data["File"].GetWString().c_str();
    std::u16string name = NewName(native, format, dimension);
    if (name.empty()) {
        Report("Auto-save: the data's file name has no native extension or no free number", ctx);
        return 0;
    }
    CVQParList request("Mode", CVQPar(1), "DataID", CVQPar(id), "FileName",
                       CVQPar::ByPointer(VQ_WTEXT, name.data()));
    const int32_t saved = root->CallModule("VQFiler", "LoadSave", &request, ctx, 0);
    if (saved < 0 || !Exists(name)) {
        // The native file is the only copy: it stays.
        char text[160];
        std::snprintf(text, sizeof text, "Auto-save in %s failed (0x%08X); the native file is kept",
                      kestrola::os::utf16ToUtf8(name.substr(name.rfind(u'.') + 1)).c_str(),
                      static_cast<uint32_t>(saved));
        Report(text, ctx);
        return 0;
    }
    if (format == 3) {
        const size_t start = FilePartStart(name);
        const std::u16string title = name.substr(start, name.rfind(u'.') - start).substr(0, 255);
        data["Title"] = title.c_str();
    }
    std::error_code ignored;
    std::filesystem::remove(kestrola::os::mapPath(native), ignored);
    return 0;
}

int32_t BuildResolutionsPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    if (!(static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2)) return 0;
    IVQRoot* root = g_Module.Root();
    const CVQVar config = ConfigRoot(ctx);
    const int32_t p = VQClampToInt32(root->MoveMotor("Instrument", ctx, 0, nullptr, nullptr));
    if (!(static_cast<int32_t>(config["Hardware"]["Devices"][p]["CommonMode"]) & 2)) return 0;
    const CVQVar table = config["Hardware"]["Devices"][p]["Resolutions"];
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    OpenPanelFrameWithHeader(panel, {"Resolutions", 0x100400, 0x10400, 0x108000, 1}, 166, ctx);
    const struct {
        const char* selector;
        const char* label;
        const char* columns[2];
    } tables[] = {{"Grating", "Spectral (cm-\xB9)", {"Spectral", nullptr}},
                  {"Objective", "Spatial XY&Z (\xB5m)", {"XY", "Z"}}};
    for (const auto& t : tables) {
        panel.Add(VQW_KIND_SEPARATOR, t.label, nullptr, 1);
        panel.Identity(171);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, t.columns[1] ? 3 : 2);
        panel.Open();
        const int32_t sel = config["Hardware"]["Selectors"][t.selector].Get(-1);
        const int32_t k = config["Common"]["MotorPos"][sel][0];
        const CVQVar record = config["Hardware"]["Motors"][t.selector][k];
        const auto skip = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"]));
        for (int32_t j = 0; j < record["Names"].GetSize(); ++j) {
            if (j < 32 && (skip & (1u << j))) continue;
            const CVQString name = record["Names"][j].GetString();
            panel.Label(name.c_str(), 0x200000);
            for (const char* column : t.columns) {
                if (!column) continue;
                panel.Property(VQWP_NEXT_OPTION_WORDS, 0x40);
                const CVQVar value = table[column][j];
                panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000001, 5);
                panel.NoCommand();
            }
        }
        panel.Close();
    }
    panel.Close();
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "RightService", BuildResolutionsPanel, g_Object, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AutoSave", BuildAutoSavePanel, g_Object, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AcqTrigger", OnAcqTriggerAutoSave, g_Object, 0, VQH_CALL2, g_Module.KeyAddress(), ctx);
    return 0;
}
