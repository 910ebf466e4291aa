#pragma once
// The controller of the CCD detector's power-supply and TE board test
// fixture (USB product 506). At the first board or test enumeration the
// operator picks the unit under test in the board selection dialog (the
// prompt's component dialog "QVHardware.SelectFixtureBoard", answering the
// selection 220-224, with the typed service access code through its
// "AccessCode" action); the controller builds the boards and tests of that
// unit, and the worker runs what clients queue. The tests drive the
// fixture's port registers, its LM80 monitors, its converter and force DAC
// and the unit's own LM80, through multiplexer 0x73.
//
// The service access code that unlocks the Repetitive Shutter Test is the
// string "ServiceAccessCode" under kSettingsKey in the user's registry
// store, compared ignoring case; there is none by default, so the test is
// not offered.

#include <atomic>
#include <cstdint>
#include <string>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

class CQVNoctaneFixtureCtrlr : public CQVNoctane {
public:
    static constexpr uint16_t kProductId = 506;
    static constexpr uint16_t kLoaderProductId = 0x8613;
    static constexpr uint16_t kRamTestProductId = 496;
    static constexpr const char16_t* kSelectionDialog = u"QVHardware.SelectFixtureBoard";
    static constexpr const char16_t* kSettingsKey = u"Software\\Kestrola\\QVHardware\\NoctaneFixture";
    static constexpr const char* kFirmwareFile = "NoctaneFixture.hex";
    enum Selection : int32_t {
        kPowerSupplyNoShutter = 220,
        kPowerSupplyShutter = 221,
        kAssemblyNoShutter = 222,
        kAssemblyShutter = 223,
        kTEBoard = 224,
    };

    explicit CQVNoctaneFixtureCtrlr(const qvstream& stream);
    ~CQVNoctaneFixtureCtrlr() override;

    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) override;
    HRESULT StartTest(int32_t board, int32_t test) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;

    int32_t BoardSelection() const { return m_boardSelection; }
    uint16_t UnitLM80Address() const { return m_uutLM80Address; }
    int32_t FirmwarePathVariable() const { return m_firmwarePathToken; }
    int32_t TablePathVariable() const { return m_tableFilePathToken; }

    // The fixture running its main program: 0, else a negative status.
    HRESULT ConnectToFixture();
    // NoctaneFixture.hex in the folder of the firmware path variable.
    std::string FirmwareImagePath();

    // --- tests ------------------------------------------------------------------
    HRESULT RunSelfDiagnostics();
    HRESULT CheckOnBoardVoltages();
    HRESULT RunFanTachometerTest();
    HRESULT RunShutterTest();
    HRESULT RunShutterDriveCheck(double threshold, int32_t internalLoad);
    HRESULT RunRepetitiveShutterTest();
    // The TE board's tests (47, 48, 53, 54, 55); E_FAIL for a token
    // without a test.
    HRESULT RunTEBoardTest(int32_t test);

    // --- fixture tools --------------------------------------------------------------
    HRESULT ReadPortRegister(uint8_t reg, uint8_t* value);
    HRESULT WritePortRegister(uint8_t reg, uint8_t value);
    HRESULT SetControlPortBits(uint8_t reg, uint8_t mask, int32_t flag);
    HRESULT SetControlPortBitsSlowly(uint8_t reg, uint8_t mask, int32_t flag, int32_t waitMs);
    HRESULT WalkFixtureLeds();
    bool InitializeLM80(uint16_t address);
    bool ReadLM80Register(uint16_t address, uint8_t reg, uint8_t* value, bool trace);
    HRESULT RunLM75Test();
    HRESULT SetTachometerSimulator(double hertz);
    HRESULT StopTachometerSimulator();
    static double CountsToTemperature(uint16_t count, const double c[6], double offset);
    static uint16_t TemperatureToCounts(int32_t temperature, const double c[6], uint16_t offset);
    HRESULT TestSRAM();

    // The fixture's loads, shutter drive and LEDs released, the force DAC
    // at 0: where every test leaves them, whichever way it ends.
    void ReleaseFixtureOutputs();

private:
    void buildBoards();
    bool accessCodeMatches(const std::u16string& typed) const;
    bool aborted();
    HRESULT selectBranch(int8_t channel) {
        SelectI2CMuxChannel(0x73, channel, 25);
        return S_OK;
    }
    HRESULT portTransfer(uint8_t direction, uint8_t reg, uint8_t* value);
    // OK and Cancel; true on OK.
    bool askSwitches(const char16_t* text);

    int32_t m_boardSelection = 0;
    uint16_t m_uutLM80Address = 0x28;
    bool m_bRepetitiveOffered = false;
    bool m_bFixtureListBuilt = false;
    // Client threads queue tests; the flag only lives through one StartTest.
    std::atomic<bool> m_bRestartingWorker{false};
};
