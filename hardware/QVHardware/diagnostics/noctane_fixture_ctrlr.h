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
    HRESULT ConnectFixture() override { return ConnectToFixture(); }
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
    HRESULT TestTEBoardI2C();
    HRESULT TestImagerThermistorCircuit();
    HRESULT TestRTDAmplifierGain();
    HRESULT TestTemperatureController();
    HRESULT TestTemperatureFaults();

    // --- TE test conversions and the offset search ---------------------------------
    // Measures the force and set-point offsets at `temperature` (the TE
    // converter's target count); both DACs back at 0 with resetAfter 1.
    HRESULT FindDACOffsets(uint16_t target, double temperature, int32_t findSetPoint,
                           int32_t findForce, int32_t resetAfter);
    uint16_t ForceDacCount(double temperature) const;
    uint16_t SetPointDacCount(double temperature) const;
    // The imager (channel 0) and set-point (channel 4) readings in degrees.
    double ImagerTemperature(uint16_t count) const;
    double SetTemperature(uint16_t count) const;
    static double ConverterVolts(double count) { return count * 2.5 / 4096 * 3 / 2; }
    static uint16_t TargetCount(double sensorVolts) {
        return static_cast<uint16_t>(sensorVolts * 10.06 * 0.6666666666666666 / 0.0006103515625);
    }
    double ForceDacOffsetVolts() const { return m_forceDacOffsetVolts; }
    double ImagerTempOffset() const { return m_imagerTempOffset; }
    double SetTempReadoutOffset() const { return m_setTempReadoutOffset; }
    int32_t SetPointDacOffset() const { return m_setPointDacOffset; }
    // Walks and searches without a limit of their own stop here.
    static constexpr int32_t kWalkLimit = 400;

    // --- fixture tools --------------------------------------------------------------
    HRESULT ReadPortRegister(uint8_t reg, uint8_t* value);
    HRESULT WritePortRegister(uint8_t reg, uint8_t value);
    HRESULT SetControlPortBits(uint8_t reg, uint8_t mask, int32_t flag);
    HRESULT SetControlPortBitsSlowly(uint8_t reg, uint8_t mask, int32_t flag, int32_t waitMs);
    HRESULT WalkFixtureLeds();
    bool InitializeLM80(uint16_t address);
    bool ReadLM80Register(uint16_t address, uint8_t reg, uint8_t* value, bool trace);
    HRESULT RunLM75Test();
    // E_INVALIDARG, nothing sent, for a frequency that is not above 0.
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
    // The SRAM test's fixed and increment patterns: S_OK or E_FAIL; a
    // memory request the board refuses throws.
    HRESULT sramPasses();
    // OK and Cancel; true on OK.
    bool askSwitches(const char16_t* text);

    // The TE test frame: connected, Peltier load bits set up, test LED on.
    HRESULT beginTETest();
    void endTETest(bool disableController);
    uint16_t readTE(int32_t channel, int32_t samples, double waitMs);
    uint16_t readExpander();
    void writeExpander(uint8_t first, uint8_t second);
    void writeForce(uint16_t count);

    int32_t m_boardSelection = 0;
    double m_forceDacOffsetVolts = 0, m_imagerTempOffset = 0, m_setTempReadoutOffset = 0;
    int32_t m_setPointDacOffset = 0;
    uint16_t m_uutLM80Address = 0x28;
    bool m_bRepetitiveOffered = false;
    bool m_bFixtureListBuilt = false;
    // Client threads queue tests; the flag only lives through one StartTest.
    std::atomic<bool> m_bRestartingWorker{false};
};
