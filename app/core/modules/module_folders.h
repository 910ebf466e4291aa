#pragma once
// Start-up and idle loading of the modules found in the module folders: the
// plug-in, custom, configuration, service and maintenance folders of the
// install tree, each with its own rule (load, register by name, load when
// switched on in the settings, release).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core/modules/module_host.h"
#include "sdk/vq_status.h"

// How the files of a folder are handled.
enum VQFolderKind : int32_t {
    VQF_LOAD = 0,      // load every module
    VQF_CUSTOM = 1,    // list by name; load those switched on in "Setup"
    VQF_RELEASE = 2,   // release every module
    VQF_HARDWARE = 4,  // describe under "Hardware"/"Modules"; load those switched on
};

class CVQModuleFolders {
public:
    CVQModuleFolders(CVQModuleHost& host, std::atomic<uint32_t>& appFlags)
        : m_Host(host), m_AppFlags(appFlags) {}

    // The program folder of the install tree; module files are listed below it.
    void SetProgramFolder(std::filesystem::path folder) { m_ProgramFolder = std::move(folder); }
    // 2 after an update from the version whose 3-D module setting must be dropped.
    void SetFormerVersion(int32_t version) { m_nFormerVersion = version; }
    // Runs at the end of every LoadModuleSets (the level and graph files check).
    void SetModeCheck(std::function<void(CVQStatus*)> check) { m_ModeCheck = std::move(check); }

    // folder is a relative path with '\' separators ("Modules\Common\PlugIns").
    void LoadFolderModules(int32_t kind, const std::string& folder, int32_t& counter,
                           CVQStatus* ctx);
    void LoadModuleFolders(CVQStatus* ctx);
    void LoadModuleSets(CVQStatus* ctx);

    // The "VQ..." module names of a folder and its "RELEASE" twin, sub-folders included.
    std::vector<std::string> ListModules(const std::string& folder) const;

private:
    void LoadAcquisitionFolders(CVQStatus* ctx);

    CVQModuleHost& m_Host;
    std::atomic<uint32_t>& m_AppFlags;
    std::filesystem::path m_ProgramFolder;
    int32_t m_nFormerVersion = 0;
    std::function<void(CVQStatus*)> m_ModeCheck;
    bool m_bAcquisitionSkipped = false;
    int32_t m_nLastService = -1;  // VQIM_SERVICE of "Info"/"Modules" at the last pass, -1 before
    int32_t m_nLastHidden = -1;   // VQIM_MAINTENANCE_HIDDEN of it
};
