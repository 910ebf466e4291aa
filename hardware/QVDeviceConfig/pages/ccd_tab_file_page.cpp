/*
 * Lets the user choose the folder of table files for a CCD and, if wanted, find such folders and
 * copy one into place. OnInitDialog seeds both paths with the default folder, and OnSetActive
 * adapts the page to the device's controller type. Find fills the result list, a double click
 * there makes a result the copy source, and Copy puts its contents into the table folder. Next
 * stores the table folder on the device. The controller type is read from the device when needed,
 * so it has to be configured before this page is shown.
 */
#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"

#include <map>

#include "hardware/QVDeviceConfig/folder_file_finder.h"
#include "hardware/QVDeviceConfig/pages/file_copier.h"
#include "platform/os/case_compare.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;
namespace os = kestrola::os;
namespace fs = std::filesystem;

CCCDTabFilePage::CCCDTabFilePage(IQVSystemReqd* ccd) : CDevicePage(ccd) {
    AddControl(0, QVControlKind::Static,
               u"Enter CCD table file path here:  (Also serve as Copy Destination if using Copy button below.)");
    AddControl(kTableFolder, QVControlKind::Edit);
    AddControl(kController, QVControlKind::Edit, {}, u"Selected Controller Type").enabled = false;
    AddControl(1, QVControlKind::Group, u"Locate Existing Table Files");
    AddControl(kUseOperations, QVControlKind::Check, u"Select the check box to use the operation(s) below:");
    AddControl(kSearchFolder, QVControlKind::Edit, {}, u"CCD Table Files Search Directory");
    AddControl(kFind, QVControlKind::Button, u"Find");
    AddControl(kResults, QVControlKind::ListBox, {}, u"Results:");
    AddControl(kCopySource, QVControlKind::Edit, {}, u"Copy Source");
    AddControl(kCopy, QVControlKind::Button, u" Copy");
}

std::u16string CCCDTabFilePage::DefaultFolder() {
    std::u16string folder =
        os::regGetString(HKEY_LOCAL_MACHINE,
                         u"Software\\Tarvek Ulmen\\SystemConfigurations\\GlobalSystemProperties\\Data",
                         u"szDefaultDataDir")
            .value_or(u"");
    // A value stored as empty counts as missing, because both cases arrive here as an empty
    // string.
    if (folder.empty())
        folder = os::regGetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir").value_or(u"");
    return folder;
}

std::vector<std::string> CCCDTabFilePage::PatternsOf(int32_t controllerType) {
    // The trailing ".*" also accepts names without a dot, so "scanram*.*" matches both "scanram"
    // and "scanram1.dat". Types not listed have no pattern, and Find then leaves the result list
    // alone.
    switch (controllerType) {
    case 2:
    case 8:
    case 13:
    case 14: return {"scanram*.*"};
    case 7: return {"eofr*.*", "imst*.*"};
    case 20: return {"serb*.*", "serw*.*"};
    default: return {};
    }
}

void CCCDTabFilePage::EnableOperations(bool enable) {
    for (int32_t id : {kCopySource, kSearchFolder, kCopy, kFind, kResults}) Enable(id, enable);
}

bool CCCDTabFilePage::OnInitDialog() {
    SetTabText(qv_device::Name(Device()));
    const std::u16string folder = DefaultFolder();
    SetText(kSearchFolder, folder);
    SetText(kTableFolder, folder);
    // The search and copy controls stay locked until the check box is ticked; the table folder is
    // not among them.
    EnableOperations(false);
    return true;
}

bool CCCDTabFilePage::OnSetActive() {
    ResetContent(kResults);
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // Each controller type maps to the label shown and to whether it needs table files. A type
    // missing from the map leaves the label and m_Required unchanged.
    static const std::map<int32_t, std::pair<const char16_t*, bool>> kControllers = {
        {0, {u"Default", true}},     {2, {u"OEMCCD", true}},    {3, {u"OEMAmberwick", true}},
        {5, {u"USBTestFixture", true}}, {7, {u"Carillo", true}}, {8, {u"Jeti", true}},
        {13, {u"Sivrand", false}},   {14, {u"Varenna", true}},  {20, {u"CCDTricen", true}},
        {21, {u"Trelm USB", false}}, {27, {u"Noctane", false}},
    };
    const auto found = kControllers.find(qv_device::GetConfigInt(Device(), qvDevConfigControllerType));
    if (found != kControllers.end()) {
        SetText(kController, found->second.first);
        m_Required = found->second.second;
    }
    // Copy starts locked on each activation; OnCommand unlocks it once there is something to copy.
    Enable(kCopy, false);
    if (!m_Required) ShowNotRequired();
    return true;
}

void CCCDTabFilePage::ShowNotRequired() {
    Enable(kTableFolder, false);
    Enable(kSearchFolder, false);
    Enable(kFind, false);
    // The notice is placed in the result list, which OnSetActive empties first, so coming back to
    // the page does not repeat it.
    AddString(kResults, u"********TABLE FILES NOT REQUIRED FOR DEVICE**********");
    Enable(kResults, false);
}

void CCCDTabFilePage::OnCommand(int32_t id, QVNotify code) {
    switch (id) {
    case kUseOperations:
        if (code == QVNotify::Clicked) EnableOperations(GetCheck(kUseOperations));
        break;
    case kTableFolder:
    case kCopySource:
        // Copy is available while both paths hold text. Whether they are usable folders is tested
        // in Copy itself.
        if (code == QVNotify::Change || code == QVNotify::KillFocus)
            Enable(kCopy, !GetText(kTableFolder).empty() && !GetText(kCopySource).empty());
        break;
    case kResults:
        // A double click that leaves no entry selected is ignored. The destination is not looked
        // at here, since Copy refuses an empty one.
        if (code == QVNotify::DoubleClick && GetCurSel(kResults) >= 0) {
            SetText(kCopySource, SelectedText(kResults));
            Enable(kCopy, true);
        }
        break;
    case kFind:
        if (code == QVNotify::Clicked) Find();
        break;
    case kCopy:
        if (code == QVNotify::Clicked) Copy();
        break;
    default: break;
    }
}

void CCCDTabFilePage::Find() {
    const std::u16string root = GetText(kSearchFolder);
    if (root.empty()) {
        QVWizardMessage(u"No search path selected");
        return;
    }
    // A finder gathers results over all its searches, so each click needs a new one to start from
    // nothing.
    CFolderFileFinder finder;
    finder.ClearFolders();
    finder.SetRoot(os::utf16ToUtf8(root), true);
    for (const std::string& pattern : PatternsOf(qv_device::GetConfigInt(Device(), qvDevConfigControllerType))) {
        finder.FindInFolders(pattern, true, false);
        // The results grow from pattern to pattern, so this can stop the search at the first
        // pattern alone. For type 7, no "eofr" folder ends it before "imst" is tried, while a
        // missing "imst" after a found "eofr" passes unmentioned.
        if (finder.GetResults().empty()) {
            QVWizardMessage(os::formatW(u"No files of type %s found\r\nStopping Search",
                                        os::utf8ToUtf16(pattern).c_str()));
            return;
        }
        // The finder returns the folders of the earlier patterns again, so the list is emptied and
        // refilled to avoid showing them twice.
        ResetContent(kResults);
        for (const std::string& folder : finder.GetResults()) AddString(kResults, os::utf8ToUtf16(folder));
    }
}

void CCCDTabFilePage::Copy() {
    const std::u16string destination = GetText(kTableFolder);
    const std::u16string source = GetText(kCopySource);
    if (destination.empty() || source.empty()) {
        QVWizardMessage(u"Need a valid source and destination");
        return;
    }
    const fs::path from = os::utf16ToUtf8(source);
    const fs::path to = os::utf16ToUtf8(destination);
    std::error_code error;
    // Both must be existing folders and not the same one. Resolving them first makes "/data/ccd"
    // and "/data/x/../ccd" equal, so a folder is not copied onto itself; paths that differ just in
    // case also count as equal.
    bool copied = fs::is_directory(from, error) && fs::is_directory(to, error) &&
                  !os::equalsNoCase(fs::weakly_canonical(from, error).string(),
                                    fs::weakly_canonical(to, error).string());
    if (copied) {
        CFileCopier copier;
        copied = copier.CopyFolder(from, to);
    }
    // The second text covers a refused path as well as a copy that failed partway.
    QVWizardMessage(copied ? u"Copy operation completed!"
                           : u"Invalid Path! Please validate Destination & Source Paths");
}

int32_t CCCDTabFilePage::OnWizardNext() {
    const std::u16string folder = GetText(kTableFolder);
    // The path is stored before it is checked, so an emptied field reaches the device too; -1 then
    // keeps the page open.
    qv_device::SetConfig(Device(), qvDevConfigTabFilePath, com::Variant(folder));
    if (folder.empty()) {
        QVWizardMessage(u"The table file path is required.  Click browse button to select.");
        return -1;
    }
    return 0;
}
