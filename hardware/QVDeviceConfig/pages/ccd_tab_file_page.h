#pragma once
// CCCDTabFilePage (402): the folder of table files a CCD controller loads
// its configuration from. "Find" lists the folders below a search folder
// that hold the table files of the detector's controller type; "Copy"
// copies a chosen folder's contents into the table-file folder. Controller
// types without table files lock the page's fields.

#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CCCDTabFilePage final : public CDevicePage {
public:
    static constexpr int32_t kFind = 246, kSearchFolder = 253, kTableFolder = 257,
                             kUseOperations = 258, kCopySource = 265, kController = 266,
                             kCopy = 268, kResults = 294;
    explicit CCCDTabFilePage(QVSYSTEMLIBLib::IQVSystemReqd* ccd);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    int32_t OnWizardNext() override;
    bool TableFilesRequired() const { return m_Required; }

    // The table-file patterns of a controller type, in search order.
    static std::vector<std::string> PatternsOf(int32_t controllerType);
    // The default folder: the stored default data folder, else the
    // installation root; empty when neither is stored.
    static std::u16string DefaultFolder();

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void Find();
    void Copy();
    void EnableOperations(bool enable);
    void ShowNotRequired();

    bool m_Required = true;
};
