#include "app/core/modules/module_folders.h"

#include <algorithm>
#include <system_error>

#include "platform/os/case_compare.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

void CollectModules(const fs::path& folder, std::vector<std::string>& names) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& file = it->path();
        if (!it->is_regular_file(error) ||
            !kestrola::os::equalsNoCaseAscii(file.extension().c_str(), ".so"))
            continue;
        const std::string name = file.stem().string();
        if (kestrola::os::startsWithNoCaseAscii(name, "VQ")) names.push_back(name);
    }
}

}  // namespace

std::vector<std::string> CVQModuleFolders::ListModules(const std::string& folder) const {
    std::vector<std::string> names;
    const std::u16string relative = kestrola::os::utf8ToUtf16(folder);
    CollectModules(kestrola::os::findCaseInsensitive(m_ProgramFolder, relative), names);
    CollectModules(kestrola::os::findCaseInsensitive(m_ProgramFolder, u"RELEASE\\" + relative),
                   names);
    std::sort(names.begin(), names.end());
    return names;
}

void CVQModuleFolders::LoadFolderModules(int32_t kind, const std::string& folder, int32_t& counter,
                                         CVQStatus* ctx) {
    if (!ctx || !ctx->m_pConfigVars) return;
    const CVQVar& config = *ctx->m_pConfigVars;
    const bool acquisition = folder.find("Acquisition") != std::string::npos;
    const CVQVar modes = config["Setup"]["Modules"]["Mode"];
    if (m_nFormerVersion == 2 && static_cast<int32_t>(modes["VQ3D"]) != 0) modes["VQ3D"] = 0;

    for (const std::string& name : ListModules(folder)) {
        const CVQVar type = config["Setup"]["Modules"]["Type"][name.c_str()];
        const int32_t wanted = acquisition ? 1 : 0;
        if (static_cast<int32_t>(type) != wanted) type = wanted;  // an absent entry reads 0

        if (kind == VQF_HARDWARE) {
            const CVQVar entry = config["Hardware"]["Modules"][name.c_str()];
            entry["Name"] = name.substr(2).c_str();
            entry["ID"] = name.c_str();
            if (static_cast<int32_t>(entry["Mode"]) & 1)
                m_Host.LoadModule(name.c_str(), ctx, 0, true);
        } else if (kind == VQF_CUSTOM) {
            config["Common"]["Custom"]["Modules"]["Names"][counter++] = name.c_str();
            if (static_cast<int32_t>(modes[name.c_str()]) & 1)
                m_Host.LoadModule(name.c_str(), ctx, VQM_CUSTOM_ONLY, true);
        } else {
            m_Host.LoadModule(name.c_str(), ctx, (kind & VQF_RELEASE) ? VQM_RELEASE : 0, true);
        }
    }
}

void CVQModuleFolders::LoadModuleFolders(CVQStatus* ctx) {
    struct Step {
        const char* folder;
        int32_t kind;
        bool acquisition;
    };
    static constexpr Step kSteps[] = {
        {"Modules\\Acquisition\\PlugIns", VQF_LOAD, true},
        {"Modules\\Common\\PlugIns", VQF_LOAD, false},
        {"Modules\\Acquisition\\Config", VQF_HARDWARE, true},
        {"Modules\\Acquisition\\Custom", VQF_CUSTOM, true},
        {"Modules\\Common\\Custom", VQF_CUSTOM, false},
    };
    int32_t counter = 0;
    const bool skipAcquisition = (m_AppFlags.load() & VQAF_NO_ACQUISITION) != 0;
    for (const Step& step : kSteps) {
        if (step.acquisition && skipAcquisition) continue;
        LoadFolderModules(step.kind, step.folder, counter, ctx);
    }
    if (ctx && ctx->m_pConfigVars) {
        const CVQVar names = (*ctx->m_pConfigVars)["Common"]["Custom"]["Modules"]["Names"];
        if (counter < names.GetSize()) names[counter].Remove(-1);  // names left from an earlier run
    }
    LoadModuleSets(ctx);
}

void CVQModuleFolders::LoadAcquisitionFolders(CVQStatus* ctx) {
    int32_t counter = 0;
    if (ctx && ctx->m_pConfigVars)
        counter = (*ctx->m_pConfigVars)["Common"]["Custom"]["Modules"]["Names"].GetSize();
    LoadFolderModules(VQF_LOAD, "Modules\\Acquisition\\PlugIns", counter, ctx);
    LoadFolderModules(VQF_HARDWARE, "Modules\\Acquisition\\Config", counter, ctx);
    LoadFolderModules(VQF_CUSTOM, "Modules\\Acquisition\\Custom", counter, ctx);
}

void CVQModuleFolders::LoadModuleSets(CVQStatus* ctx) {
    if (m_AppFlags.load() & VQAF_NO_ACQUISITION) {
        m_bAcquisitionSkipped = true;
        return;
    }
    if (m_bAcquisitionSkipped) {
        m_bAcquisitionSkipped = false;
        LoadAcquisitionFolders(ctx);
    }
    const int32_t info = (ctx && ctx->m_pCurrVars)
                             ? static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Modules"])
                             : 0;
    const int32_t service = (info & VQIM_SERVICE) ? 1 : 0;
    const int32_t hidden = (info & VQIM_MAINTENANCE_HIDDEN) ? 1 : 0;
    int32_t counter = 0;
    if (service != m_nLastService) {
        LoadFolderModules(service ? VQF_LOAD : VQF_RELEASE, "Modules\\Acquisition\\Service",
                          counter, ctx);
    }
    if (service != m_nLastService || hidden != m_nLastHidden) {
        LoadFolderModules((service || !hidden) ? VQF_LOAD : VQF_RELEASE,
                          "Modules\\Acquisition\\Maint", counter, ctx);
    }
    m_nLastService = service;
    m_nLastHidden = hidden;
    if (m_ModeCheck) m_ModeCheck(ctx);
}
