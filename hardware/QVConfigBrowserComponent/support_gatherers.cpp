// The gatherers that copy an installation's files into the support staging
// folder: the maker's Origin files, each CCD's table files, the hardware
// databases and the log files.

#include <algorithm>
#include <cctype>
#include <system_error>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"

namespace kestrola::browser {

namespace fs = std::filesystem;

namespace {

// The system's hosts file, copied for a detector on a networked controller.
const fs::path kHostsFile = "/etc/hosts";

bool containsMakerPrefix(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("qv") != std::string::npos;
}

// The device's own folder below `base`. Its ID comes from the registry store
// or an imported file: a name, never a path, so an ID that is not a plain
// name gets no folder and the device is passed over.
std::optional<fs::path> deviceFolder(const fs::path& base, const std::u16string& id,
                                     CQVLogger& log) {
    std::optional<fs::path> folder = os::childPath(base, id);
    if (!folder)
        log.Log(3400, "[%s] Device ID [%s] is not a plain name, passed over\n",
                "CQVBrowser::GatherCCDInfo", os::utf16ToUtf8(id).c_str());
    return folder;
}

bool gatherCarilloInfo(CQVBrowserNode* device, CQVLogger& log) {
    com::Variant type;
    if (!device->FindValue(u"dwControllerType", nullptr, &type)) {
        log.Log(3400, "[%s] Could not determine Controller Type!", "CQVBrowser::GatherCarilloInfo");
        return false;
    }
    double controllerType = 0;
    if (FAILED(type.toDouble(&controllerType)) || controllerType != 7) return false;
    const std::optional<fs::path> own = deviceFolder(StagingFolder() / "CCD", device->Name(), log);
    if (!own) return false;
    const fs::path folder = *own / "Carillo";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) log.Log(3400, "Could not make Carillo temp dir!\n");
    fs::copy_file(kHostsFile, folder / "hosts", fs::copy_options::skip_existing, error);
    return true;
}

// The root below which the installation's "Common" files lie: the
// configured root, else the install tree's folder where the build stages
// the hardware databases that the device components read.
std::optional<std::u16string> commonFilesRoot(CQVBrowserNode* tree) {
    if (!tree) return std::nullopt;
    com::Variant root;
    if (tree->FindValue(u"szPellwinRootDir", nullptr, &root)) {
        const std::u16string text = VariantText(root);
        if (!text.empty()) return text;
    }
    return os::utf8ToUtf16(os::installRoot().string()) + u"\\Register\\Acquisition";
}

}  // namespace

std::optional<std::u16string> CQVBrowser::InstallationRoot() {
    if (!m_Root) return std::nullopt;
    com::Variant root;
    if (m_Root->FindValue(u"szPellwinRootDir", nullptr, &root)) {
        const std::u16string text = VariantText(root);
        if (!text.empty()) return text;
    }
    return os::utf8ToUtf16(os::installRoot().string());
}

void CQVBrowser::GatherOriginInfo() {
    const std::optional<std::u16string> root = commonFilesRoot(m_Root.get());
    if (!root) {
        m_Log.Log(3400, "Cannot find QV root directory!\n");
        return;
    }
    const fs::path target = PrepareStagingSubFolder("Origin");
    if (target.empty()) return;
    const std::u16string source = *root + u"\\Common\\Origin Object";
    CopyFolderEntries(NativePath(source), target, containsMakerPrefix);
    CopyFolderEntries(NativePath(source + u"\\OriginC"), target, containsMakerPrefix);
}

void CQVBrowser::GatherCCDInfo() {
    const fs::path target = PrepareStagingSubFolder("CCD");
    if (target.empty()) return;
    NameAndId detector = GetFirstFiltered(DeviceFilter::detector);
    while (!detector.id.empty() && detector.id.find(u"CCD") == std::u16string::npos)
        detector = GetNextFiltered(DeviceFilter::detector);
    if (detector.id.empty()) {
        m_Log.Log(3400, "No CCDs have been found!!!\n");
        return;
    }
    // The walk keeps its own position: FindNode and the value reads do not
    // move the device cursor.
    for (; !detector.id.empty() && detector.id.find(u"CCD") != std::u16string::npos;
         detector = GetNextFiltered(DeviceFilter::detector)) {
        CQVBrowserNode* node = m_Root ? m_Root->FindNode(detector.id) : nullptr;
        com::Variant path;
        if (!node || !node->FindValue(u"szConfigFilesPath", nullptr, &path)) {
            m_Log.Log(3400, "Could not find table file path!!");
            return;
        }
        const std::optional<fs::path> folder = deviceFolder(target, detector.id, m_Log);
        if (!folder || !gatherCarilloInfo(node, m_Log)) continue;
        std::error_code error;
        fs::create_directories(*folder, error);
        CopyFolderEntries(NativePath(VariantText(path) + u"\\"), *folder,
                          [](const std::string&) { return true; });
    }
}

void CQVBrowser::GatherDatabaseInfo() {
    const std::optional<std::u16string> root = commonFilesRoot(m_Root.get());
    if (!root) {
        m_Log.Log(3400, "Cannot find QV root directory!\n");
        return;
    }
    // Files of an earlier run stay unless replaced.
    const fs::path target = PrepareStagingSubFolder("DB Files", false);
    if (target.empty()) return;
    static const std::pair<const char16_t*, const char*> kFiles[] = {
        {u"QV Components\\Detectors\\scddb.xml", "scdDB.xml"},
        {u"QV Components\\QVSupport\\qvSystems.xml", "qvSystems.xml"},
        {u"QV Components\\Monos\\QVMono\\qvAllSlits.ini", "qvAllSlits.ini"},
        {u"QV Components\\Monos\\QVMono\\qvAllMonos.ini", "qvAllMonos.ini"},
    };
    for (const auto& [source, name] : kFiles) {
        std::error_code error;
        fs::copy_file(NativePath(*root + u"\\Common\\" + source), target / name,
                      fs::copy_options::overwrite_existing, error);
    }
}

void CQVBrowser::GatherLogInfo() {
    CQVBrowserNode* logger = m_Root ? m_Root->FindNode(u"Logger") : nullptr;
    com::Variant path;
    if (!logger || !logger->FindValue(u"szFilePath", nullptr, &path)) return;
    const fs::path target = PrepareStagingSubFolder("Logger");
    if (target.empty()) return;
    CopyFolderEntries(NativePath(VariantText(path) + u"\\"), target, [](const std::string& name) {
        return name.find(".log") != std::string::npos;
    });
}

}  // namespace kestrola::browser
