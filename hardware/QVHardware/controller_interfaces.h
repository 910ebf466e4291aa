#pragma once
// The two interfaces through which a device component reaches its instrument
// controller: the controller factory (class "QVHardware.QVControllerFactory")
// and the controller interface it hands out.
//
// Calling order expected of a device component: GetControllerInterface once
// when it opens its connection; ReleaseControllerInterface with the same
// pointer, then its own release of the pointer, when it closes. The factory's
// cache holds no reference, so the release call must come before the last
// reference goes.

#include <type_traits>

#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

inline constexpr const char16_t* kQVControllerFactoryProgId = u"QVHardware.QVControllerFactory";
inline constexpr const char16_t* kQVParameterListProgId = u"QVHardware.QVParameterList";
inline constexpr const char16_t* kQVControllerInterfaceProgId = u"QVHardware.QVControllerInterface";
inline constexpr const char16_t* kQVDiagnosticEventInfoProgId = u"QVHardware.QVDiagnosticEventInfo";

// The record that travels with each diagnostic event.
struct IQVDiagnosticEventInfo : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{DF957123-11AB-495B-ACA9-ADC2495CCB59}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT GetStatus(int32_t* statusToken, kestrola::com::BSTR* statusText) = 0;
    virtual HRESULT SetStatus(int32_t statusToken, kestrola::com::BSTR statusText) = 0;
    virtual HRESULT GetBoardToken(int32_t* token) = 0;
    virtual HRESULT GetBoardDescription(kestrola::com::BSTR* description) = 0;
    virtual HRESULT GetTestToken(int32_t* token) = 0;
    virtual HRESULT GetTestDescription(kestrola::com::BSTR* description) = 0;
    virtual HRESULT SetTestInfo(int32_t token, kestrola::com::BSTR description) = 0;
    virtual HRESULT SetBoardInfo(int32_t token, kestrola::com::BSTR description) = 0;
};

// The simple diagnostic protocol of a controller interface; every method
// forwards to the controller.
struct IQVSimpleDiagnosticProtocol : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{0F108E67-B422-404A-9E8B-1E93B278E06D}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT InitializeDiagnostics(kestrola::com::VariantBool* successful) = 0;
    virtual HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* boardDescription) = 0;
    virtual HRESULT GetNextBoard(int32_t* boardToken, kestrola::com::BSTR* boardDescription) = 0;
    virtual HRESULT GetFirstTest(int32_t boardToken, int32_t* testToken,
                                 kestrola::com::BSTR* testDescription) = 0;
    virtual HRESULT GetNextTest(int32_t boardToken, int32_t* testToken,
                                kestrola::com::BSTR* testDescription) = 0;
    virtual HRESULT StartTest(int32_t boardToken, int32_t testToken) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT GetFirstVariable(int32_t* varToken, kestrola::com::BSTR* varDesc,
                                     kestrola::com::VARIANT* currentValue, int32_t* varType) = 0;
    virtual HRESULT GetNextVariable(int32_t* varToken, kestrola::com::BSTR* varDesc,
                                    kestrola::com::VARIANT* currentValue, int32_t* varType) = 0;
    virtual HRESULT SetVariable(int32_t varToken, kestrola::com::VARIANT valueToSet) = 0;
    virtual HRESULT GetVariable(int32_t varToken, kestrola::com::BSTR* varDesc,
                                kestrola::com::VARIANT* currentValue, int32_t* varType) = 0;
    virtual HRESULT WriteI2C(int32_t i2cAddr, int32_t length, kestrola::com::VARIANT txData) = 0;
    virtual HRESULT ReadI2C(int32_t i2cAddr, int32_t length, kestrola::com::VARIANT* rxData) = 0;
};

// The outgoing interface of the diagnostic protocol (DISPIDs 1 and 2, each
// with the event record as a dispatch reference).
struct _IQVSimpleDiagnosticProtocolEvents : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{744DCA31-BE0E-45BE-AD03-34E6D54F870C}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT TestComplete(IQVDiagnosticEventInfo* eventInfo) = 0;
    virtual HRESULT TestStatus(IQVDiagnosticEventInfo* eventInfo) = 0;
};
inline constexpr kestrola::com::DISPID kDispidTestComplete = 1;
inline constexpr kestrola::com::DISPID kDispidTestStatus = 2;

// The test interface of the ZRW pulse/analog acquisition board.
struct IQVZRWTest : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{B5BBB184-A9CE-490D-9A00-21FDD187BE8C}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT PADSetProgram(kestrola::com::BSTR program) = 0;
    virtual HRESULT PADGetProgram(kestrola::com::BSTR* program) = 0;
    virtual HRESULT PADEnableChannel(int32_t index, kestrola::com::VariantBool enabled) = 0;
    virtual HRESULT PADIsChannelEnabled(int32_t index, kestrola::com::VariantBool* enabled) = 0;
    virtual HRESULT PADReset() = 0;
    virtual HRESULT PADStartAcquisition(int32_t acquisitionType, int32_t amount,
                                        int32_t frameSize) = 0;
    virtual HRESULT PADAcquisitionBusy(int32_t channel, kestrola::com::VariantBool* busy) = 0;
    virtual HRESULT PADGetData(int32_t dataType, int32_t channel, kestrola::com::VARIANT* data,
                               int32_t* payload) = 0;
    virtual HRESULT put_PADDataSampleCount(int32_t value) = 0;
    virtual HRESULT get_PADDataSampleCount(int32_t* value) = 0;
    virtual HRESULT PADInitialize(int32_t forceInit, int32_t emulate) = 0;
    virtual HRESULT PADIsInitialized(kestrola::com::VariantBool* initialized) = 0;
    virtual HRESULT PADStopAcquisition() = 0;
};

// Board and test tokens of the simple diagnostic protocol.
enum qvSDPBoard : int32_t {
    qvSDPNoBoard,
    qvSDPProcessorBoard,
    qvSDPPowerIOBoard,
    qvSDPPreAmpBoard,
    qvSDPClockBoard,
    qvSDPTEShutterBoard,
    qvSDPACTBoard,
    qvSDPeKTBoard,
    qvSDPImagerBoard_Hamamatsu,
    qvSDPImagerBoard_Toshiba,
    qvSDPuKTBoard,
    qvSDPNoctane,
};
enum qvSDPTest : int32_t {
    qvSDPTestNone,
    qvSDPTestPowerUp,
    qvSDPTestCooler1,
    qvSDPTestCooler2,
    qvSDPTestFrontPanelLED,
    qvSDPTestShutter,
    qvSDPTestLM75,
    qvSDPTestADC,
    qvSDPTestWrap,
    qvSDPTestMemory,
    qvSDPTestFPGA,
    qvSDPTestEEPROM,
    qvSDPTestSensors,
    qvSDPTestFilterInit,
    qvSDPTestGratingInit,
    qvSDPTestUSBHub,
    qvSDPTestProgramLoad,
    qvSDPTestClock,
    qvSDPTestLogicLevel,
    qvSDPTestStaticAnalogLevel,
    qvSDPTestDynamicAnalogLevel,
    qvSDPTestChargeAmp,
    qvSDPTestDACOffset,
    qvSDPTestHamamatsuDACOffset,
    qvSDPTestFPGAWrap,
    qvSDPTestID,
    qvSDPTestSignalProcessor,
    qvSDPTestRS232,
    qvSDPTestExternalTrigShutter,
    qvSDPTestPowerOff,
    qvSDPTestSlitInit,
    qvSDPTestMirrorInit,
    qvSDPTestuKTShutter,
    qvSDPTestLScanShutterTest,
};

struct IQVControllerInterface : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{0412ED31-429C-414A-847D-7772D5ED1E53}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT ConnectToController(IQVParameterList* inParams) = 0;
    // Runs one standard command; an unhandled command or a hardware failure
    // is an error status.
    virtual HRESULT ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* inParams,
                                     IQVParameterList* outParams) = 0;
    virtual HRESULT get_PassThruTerminatingSendChar(kestrola::com::BSTR* pVal) = 0;
    virtual HRESULT put_PassThruTerminatingSendChar(kestrola::com::BSTR newVal) = 0;
    virtual HRESULT get_PassThruTerminatingReadChar(kestrola::com::BSTR* pVal) = 0;
    virtual HRESULT put_PassThruTerminatingReadChar(kestrola::com::BSTR newVal) = 0;
    virtual HRESULT ExecuteCommandAsync(qvStdCmdSet cmd, IQVParameterList* inParams,
                                        IQVParameterList* outParams) = 0;
    // The controller may then call the component's IQVExperimentRequired.
    virtual HRESULT AddControlledDevice(kestrola::com::IUnknown* controlledDeviceInterface) = 0;
    virtual HRESULT ControllerConfigure() = 0;
};

struct IQVControllerFactory : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{61421ED6-BC08-47B0-9D56-F8885D5980FB}");
    using Base = kestrola::com::IDispatch;
    // Builds or finds the controller for the connection the list describes;
    // *ppv holds a reference the caller owns.
    virtual HRESULT GetControllerInterface(IQVParameterList* inParams,
                                           IQVControllerInterface** ppv) = 0;
    // Forgets the cache entry of that controller; neither releases it nor
    // changes *ppv. S_OK in every case.
    virtual HRESULT ReleaseControllerInterface(IQVControllerInterface** ppv) = 0;
};
