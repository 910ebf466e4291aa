#pragma once
// CDevCommParamsPage (206): how the device is reached. The controller that
// drives it ("Special Types", from the controller database or, for a
// monochromator, the monochromator database), the connection type and its
// port, GPIB address or USB product id, the serial settings and the hardware
// identifier; for detectors also the input, lock-in and display choices and
// the single-channel detector tokens with their gain table.
//
// The page reads the device each time it is shown and writes everything
// back when it is left. It holds the device only when all five of its
// databases were found (IsUsable); a page without a device shows nothing,
// makes no device call, and its sheet is not run.
//
// The page's code is split by subject: the page itself and its lists
// (comm_params_page.cpp), the controller-dependent rules and the USB board
// list (comm_controller_choices.cpp), the detector inputs, lock-in controls
// and detector settings (comm_detector_settings.cpp).

#include <memory>

#include "hardware/QVDeviceConfig/device_databases.h"
#include "hardware/QVDeviceConfig/wizard/device_page.h"
#include "hardware/QVMono/database/mono_database.h"

class CDevCommParamsPage final : public CDevicePage {
public:
    // Controls of template 206.
    enum : int32_t {
        kStopBits = 214, kBaud = 215, kParity = 216, kController = 217, kDataBits = 218,
        kCommType = 206, kDisplayParameter = 202, kIdentifier = 244, kExternalFilterWheel = 258,
        kMakerLabel = 260, kMaker = 261, kBaseUnits = 262, kBaseUnitsLabel = 263,
        kGpibAddress = 271, kChannelLabel = 272, kSerialPort = 273, kModel = 274, kPortLabel = 275,
        kHardwareIdLabel = 276, kInputGroup = 283, kInput1 = 284, kInput2 = 285, kMono2 = 286,
        kMono1 = 287, kOrdavexVoltage = 288, kOrdavexCurrent = 289, kOrdavexPhoton = 297,
        kGorvaneVoltage = 298, kGorvaneCurrent = 299, kGorvaneGroup = 301, kHint = 303,
        kCarilloVoltage = 304, kCarilloCurrent = 305, kNoctaneCurrent = 309,
        kNoctaneVoltage = 310, kConfigPathLabel = 334, kConfigPath = 335, kPort = 407,
        kHardwareId = 408, kChannel = 409, kModelLabel = 446, kSecondDisplay = 447,
        kSecondName = 448, kDisplayLabel = 449, kSecondParameter = 450,
    };

    explicit CDevCommParamsPage(QVSYSTEMLIBLib::IQVSystemReqd* device);
    ~CDevCommParamsPage() override;

    void SetDeviceClassAndType(int32_t deviceClass, int32_t deviceType);
    bool IsControllerDatabaseLoaded() const { return m_ControllerLoaded; }
    bool IsUSBDatabaseLoaded() const { return m_UsbLoaded; }
    bool IsPCIDatabaseLoaded() const { return m_PciLoaded; }
    bool IsMonoDatabaseLoaded() const { return m_MonoLoaded; }
    bool IsDetectorDatabaseFound() const { return m_DetectorFound; }
    // Holds a device (every database was found).
    bool IsUsable() const { return static_cast<bool>(m_Device); }

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int32_t OnWizardNext() override;

    // The controller's name in the "Special Types" list ("" for none).
    static std::u16string ControllerName(int32_t controllerType);

private:
    struct CommRecord {
        int32_t commType = 2, port = 0, baud = 19200, dataBits = 8, parity = 0, stopBits = 0,
                flow = 0;
        std::u16string deviceName = u"Unknown";
    };

    void OnCommand(int32_t id, QVNotify code) override;
    // The exchanged values to and from the controls (UpdateData).
    void ToControls();
    // The fields into the members; false (after the framework's message)
    // when an integer field is no integer, whose member keeps its value.
    bool FromControls();

    // The page (comm_params_page.cpp).
    void UpdateWizardButtons();
    void InitControls();
    void LoadFromDevice();
    void HideOptionalControls();
    void FillControllerList();
    void FillMonoControllerList();
    void FillCommTypes();
    void ShowSerialControls(bool show);
    void FillPortList();
    void FillSerialSettings();
    void ApplySerialDefaults(int32_t controllerType);
    void OnSelchangeCommType();
    void SelectCommType(int32_t commType);
    // The controller type the lists stand for: the selection's, or 0 for
    // accessories and light sources without one.
    int32_t SelectedController() const;

    // Controller choices (comm_controller_choices.cpp).
    void OnSelchangeControllerType();
    void ApplyControllerType();
    void FillUsbBoards();
    void OnSelchangeModel();
    void OnClickedGpibAddress();
    void OnKillfocusPort();
    void StoreFilterWheelChannel();
    void StoreTemperatureMaker();
    void StoreControllerProperties();

    // Detector settings (comm_detector_settings.cpp).
    void CheckDetectorDatabase();
    void OnInputChoice(int32_t id);
    void AddLockinMakers();
    void OnSelchangeManufacturer();
    void UpdateLockinControls();
    void FillDisplayParameters(int32_t list, int32_t select);
    void ShowSecondDisplay();
    void StoreDetectorSettings(const std::u16string& displayName);
    void PublishAmplifierGains(int32_t amplifierToken);

    CQVControllerDatabase m_Controllers;
    CQVUSBDeviceDatabase m_Usb;
    CQVPCIDeviceDatabase m_Pci;
    std::unique_ptr<CQVMonoDatabase> m_Mono;
    bool m_ControllerLoaded = false, m_UsbLoaded = false, m_PciLoaded = false,
         m_MonoLoaded = false, m_DetectorFound = false;
    std::filesystem::path m_DetectorDatabase;

    int32_t m_WizardClass = 0, m_WizardType = 0;
    int32_t m_DeviceClass = 0, m_DeviceType = 0;
    int32_t m_ControllerType = 0;
    int32_t m_Manufacturer = 1;
    int32_t m_MakerListValue = 1;
    CommRecord m_Record;
    std::u16string m_DevicePrefix, m_SerialNumber;

    // Exchanged with the controls.
    int32_t m_Channel = 0, m_Port = 0, m_Identifier = 0, m_DataBits = 0;
    bool m_GpibSix = false, m_ExternalWheel = false, m_SecondDisplayOn = false;
    std::u16string m_HardwareId, m_Hint, m_ConfigPathText, m_SecondNameText;

    // Input choices.
    int32_t m_OrdavexInput = 0, m_GorvaneInput = 0, m_CarilloInput = 0, m_NoctaneInput = 0;
};
