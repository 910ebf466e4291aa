#pragma once
// The wizard's tests run against the staged install tree: the real
// monochromator, CCD, filter-wheel, laser and configuration browser
// components created by ProgID, the staged device databases, and a scratch
// registry store for a new user. The wizard object itself comes from the
// test's own copy of the wizard library, so that a scripted driver can work
// its windows: each modal window the wizard opens is handed to the next
// step of the script.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "hardware/QVCCD/ccd_com_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/QVDeviceConfig/wizard/property_sheet.h"
#include "hardware/QVDeviceConfig/wizard/wizard_modal.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/QVLaser/laser_interface.h"
#include "hardware/QVMono/monochromator.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/registry_store.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

namespace wizard_testing {

namespace com = kestrola::com;
namespace os = kestrola::os;
using Step = std::function<void(CWizardModal&)>;

// The windows of one run, in the order the wizard opens them.
class Script {
public:
    explicit Script(std::deque<Step> steps) : m_Steps(std::move(steps)) {
        QVSetWizardDriver([this](CWizardModal& window) {
            ++m_Shown;
            if (m_Steps.empty()) {
                ADD_FAILURE() << "the wizard opened a window the script did not expect";
                return;
            }
            Step step = std::move(m_Steps.front());
            m_Steps.pop_front();
            step(window);
        });
    }
    ~Script() { QVSetWizardDriver(nullptr); }
    size_t Left() const { return m_Steps.size(); }
    size_t Shown() const { return m_Shown; }

private:
    std::deque<Step> m_Steps;
    size_t m_Shown = 0;
};

inline CQVPropertySheet& AsSheet(CWizardModal& window) {
    auto* sheet = dynamic_cast<CQVPropertySheet*>(&window);
    if (!sheet) throw std::runtime_error("not a wizard sheet");
    return *sheet;
}

// The type dialog: the class chosen, then Next.
inline Step ChooseClass(std::u16string name) {
    return [name](CWizardModal& dialog) {
        EXPECT_TRUE(dialog.ActiveForm().ChooseText(410, name));
        dialog.Press(u"next");
    };
}
// The sub-type dialog: the kind chosen, then Next.
inline Step ChooseKind(std::u16string name) {
    return [name](CWizardModal& dialog) {
        EXPECT_TRUE(dialog.ActiveForm().ChooseText(412, name));
        dialog.Press(u"next");
    };
}
inline Step Press(std::u16string button) {
    return [button](CWizardModal& window) { window.Press(button); };
}
// Next on every page, then Finish; `onPage` may work each page first.
inline Step FinishSheet(std::function<void(CQVPropertySheet&, CQVPropertyPage&)> onPage = {}) {
    return [onPage](CWizardModal& window) {
        CQVPropertySheet& sheet = AsSheet(window);
        for (int guard = 0; guard < 20 && !sheet.Ended(); ++guard) {
            if (onPage) onPage(sheet, sheet.ActivePage());
            if (sheet.Press(u"finish")) break;
            ASSERT_TRUE(sheet.Press(u"next")) << "Next refused on page " << sheet.ActiveIndex();
        }
        EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
    };
}

// The wizard and the components it stores, registered in process from the
// test's own copies.
inline void RegisterWizardComponents() {
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVFILTERWHEELLib::filterWheelRegistration(),
                          &com::createObjectAs<QVFILTERWHEELLib::CQVFilterWheelInterface>);
    classes.registerClass(QVLASERLib::laserRegistration(), &com::createObjectAs<QVLASERLib::CQVLaserInterface>);
    classes.registerClass(QVMONOLib::CMonochromator::registration(),
                          &com::createObjectAs<QVMONOLib::CMonochromator>);
    classes.registerClass(QVCCDLib::CQVMCD::registration(), &com::createObjectAs<QVCCDLib::CQVMCD>);
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                          &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
    classes.registerClass(QVDEVICECONFIGLib::devConfigRegistration(),
                          &com::createObjectAs<QVDEVICECONFIGLib::CQVDevConfigInterface>);
}

class WizardWorld : public ::testing::Test {
protected:
    void SetUp() override {
        os::setUserDataFolderForTests(scratch / "data");
        os::setConfigFolderForTests(scratch / "config");
        os::setInstallRoot(KESTROLA_STAGE_DIR);
        os::resetRegistryForTests(scratch / "user", std::filesystem::path(KESTROLA_STAGE_DIR) / "REGISTRY");
        com::ClassRegistry::instance().resetForTests();
        RegisterComponents();
        QVHeadlessErrorPrompt().ClearLog();
        ASSERT_EQ(com::createObjectAs<QVDEVICECONFIGLib::CQVDevConfigInterface>(
                      QVDEVICECONFIGLib::IQVDevConfigInterface::iid, wizard.putVoid()),
                  S_OK);
    }
    void TearDown() override {
        wizard.reset();
        QVSetWizardDriver(nullptr);
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    static void RegisterComponents() { RegisterWizardComponents(); }

    CDevConfigController& Controller() {
        return static_cast<QVDEVICECONFIGLib::CQVDevConfigInterface*>(wizard.get())->Controller();
    }
    // Every key and value of the machine's store, as text.
    static std::string Store() {
        return os::RegistryStore::serializeForTests(os::RegRoot::localMachine, os::registryStore());
    }
    static bool KeyExists(const std::u16string& path) {
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Tarvek Ulmen\\Components\\" + path).c_str(), &key) !=
            ERROR_SUCCESS)
            return false;
        os::regCloseKey(key);
        return true;
    }
    std::u16string CurrentId() {
        com::BSTR id = nullptr;
        wizard->GetCurrentUniqueID(&id);
        std::u16string text(com::bstrView(id));
        com::SysFreeString(id);
        return text;
    }
    // A stored device loaded again through its component.
    template <class Interface>
    com::ComPtr<Interface> Reload(const char16_t* progId, const std::u16string& id) {
        com::ComPtr<Interface> device;
        EXPECT_EQ(com::createInstance(progId, &device), S_OK);
        if (!device) return device;
        com::BSTR text = com::allocBstr(id);
        device->put_Uniqueid(text);
        com::SysFreeString(text);
        device->Load();
        return device;
    }

    kestrola::testing::ScratchFolder scratch{"wizard"};
    com::ComPtr<QVDEVICECONFIGLib::IQVDevConfigInterface> wizard;
};

}  // namespace wizard_testing
