#pragma once
// QVControllerInterface, the object a device component holds for its
// instrument controller. It owns the port object, the command stream over it
// and the controller object of the connection; every standard command goes
// to the controller's three command steps under the command lock; the simple
// diagnostic protocol is forwarded to the controller and its events go out
// through the interface's connection point, on the thread that runs the test.
//
// One owner: a controller that a second connection or a reconnection
// replaces is retired, not leaked, and deleted once no command uses it (at
// the start of the next command, or with the interface).

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/PortLink/portlink_interface.h"
#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

// Late binding of the diagnostic protocol, beside the controller interface's.
struct QVSimpleDiagnosticProtocolDispatch {
    static const kestrola::com::InterfaceInfo& dispatchInfo();
};
struct QVZRWTestDispatch {
    static const kestrola::com::InterfaceInfo& dispatchInfo();
};
class CQVAnalogInputDAQ;

class CQVControllerInterface final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVControllerInterface, CQVControllerInterface>,
          kestrola::com::SupportErrorInfoImpl<IQVControllerInterface::iid>,
          kestrola::com::IConnectionPointContainer,
          kestrola::com::DispatchImpl<IQVSimpleDiagnosticProtocol,
                                      QVSimpleDiagnosticProtocolDispatch>,
          kestrola::com::DispatchImpl<IQVZRWTest, QVZRWTestDispatch>> {
public:
    CQVControllerInterface();
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    // IQVControllerInterface
    HRESULT ConnectToController(IQVParameterList* inParams) override;
    HRESULT ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* inParams,
                             IQVParameterList* outParams) override;
    HRESULT get_PassThruTerminatingSendChar(kestrola::com::BSTR* pVal) override;
    HRESULT put_PassThruTerminatingSendChar(kestrola::com::BSTR newVal) override;
    HRESULT get_PassThruTerminatingReadChar(kestrola::com::BSTR* pVal) override;
    HRESULT put_PassThruTerminatingReadChar(kestrola::com::BSTR newVal) override;
    HRESULT ExecuteCommandAsync(qvStdCmdSet cmd, IQVParameterList* inParams,
                                IQVParameterList* outParams) override;
    HRESULT AddControlledDevice(kestrola::com::IUnknown* device) override;
    HRESULT ControllerConfigure() override;

    // IQVSimpleDiagnosticProtocol
    HRESULT InitializeDiagnostics(kestrola::com::VariantBool* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* boardDescription) override;
    HRESULT GetNextBoard(int32_t* boardToken, kestrola::com::BSTR* boardDescription) override;
    HRESULT GetFirstTest(int32_t boardToken, int32_t* testToken,
                         kestrola::com::BSTR* testDescription) override;
    HRESULT GetNextTest(int32_t boardToken, int32_t* testToken,
                        kestrola::com::BSTR* testDescription) override;
    HRESULT StartTest(int32_t boardToken, int32_t testToken) override;
    HRESULT Abort() override;
    HRESULT GetFirstVariable(int32_t* varToken, kestrola::com::BSTR* varDesc,
                             kestrola::com::VARIANT* currentValue, int32_t* varType) override;
    HRESULT GetNextVariable(int32_t* varToken, kestrola::com::BSTR* varDesc,
                            kestrola::com::VARIANT* currentValue, int32_t* varType) override;
    HRESULT SetVariable(int32_t varToken, kestrola::com::VARIANT valueToSet) override;
    HRESULT GetVariable(int32_t varToken, kestrola::com::BSTR* varDesc,
                        kestrola::com::VARIANT* currentValue, int32_t* varType) override;
    HRESULT WriteI2C(int32_t i2cAddr, int32_t length, kestrola::com::VARIANT txData) override;
    HRESULT ReadI2C(int32_t i2cAddr, int32_t length, kestrola::com::VARIANT* rxData) override;

    // IQVZRWTest: forwarded to the acquisition object, made on first use.
    HRESULT PADSetProgram(kestrola::com::BSTR program) override;
    HRESULT PADGetProgram(kestrola::com::BSTR* program) override;
    HRESULT PADEnableChannel(int32_t index, kestrola::com::VariantBool enabled) override;
    HRESULT PADIsChannelEnabled(int32_t index, kestrola::com::VariantBool* enabled) override;
    HRESULT PADReset() override { return S_OK; }
    HRESULT PADStartAcquisition(int32_t acquisitionType, int32_t amount,
                                int32_t frameSize) override;
    HRESULT PADAcquisitionBusy(int32_t channel, kestrola::com::VariantBool* busy) override;
    HRESULT PADGetData(int32_t dataType, int32_t channel, kestrola::com::VARIANT* data,
                       int32_t* payload) override;
    HRESULT put_PADDataSampleCount(int32_t) override { return E_NOTIMPL; }
    HRESULT get_PADDataSampleCount(int32_t* value) override {
        return value ? E_NOTIMPL : E_POINTER;
    }
    HRESULT PADInitialize(int32_t forceInit, int32_t emulate) override;
    HRESULT PADIsInitialized(kestrola::com::VariantBool* initialized) override;
    HRESULT PADStopAcquisition() override;
    bool HasAcquisitionObject() const { return m_pAcquisition != nullptr; }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const kestrola::com::IID& iid,
                                kestrola::com::IConnectionPoint** point) override;

    // For controllers: repeats the port part and the handshake after the
    // controller made its instrument restart.
    HRESULT ReConnectToController();
    HRESULT ConfigHardware();
    // Ends a running connection sequence at its next wait (E_ABORT); from
    // any thread.
    void CancelConnection();
    // The connect-status probe over `passes` passes (1 no answer, 2 new,
    // 3 old, 4 uninitialised connection).
    int32_t ProbeControllerState(IQVParameterList* in, int32_t passes, bool traces = true);
    // 0 when the identity names an acquisition controller older than 5.09.
    static int32_t CheckOrdavexVersion(const std::string& identity);

    // The USB road: the board check before the port exists, and the
    // controller's creation by controller type or product id.
    HRESULT CommIntfPreFlightCheck(IQVParameterList* in);
    HRESULT GetUSBDevController(IQVParameterList* in);
    // The networked detectors' start-up check: 0 or 1 to go on, above 1 to
    // fail the connection.
    int32_t CarilloPreFlightCheck(IQVParameterList* in);

    CQVControllerBase* Controller() const { return m_pController.get(); }
    const std::string& GetConnectionString() const { return m_strConnection; }
    void SetUSBDeviceText(std::u16string text) { m_strUSBDevice = std::move(text); }
    const std::u16string& GetUSBDeviceText() const { return m_strUSBDevice; }
    CQVLogger& Logger() { return m_Logger; }

protected:
    ~CQVControllerInterface() override;

private:
    HRESULT reportFailure(HRESULT hr, const char* text, const char* function);
    HRESULT shortReport(HRESULT hr, const char16_t* text);
    HRESULT caughtComError(const _com_error& error, const char* function, bool setSource = true);
    HRESULT executePassThru(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    void applyForcedInitialisation(qvStdCmdSet cmd, IQVParameterList* in);
    // Makes `controller` the interface's controller; a previous one is
    // retired. Wires the owner, the command lock and the event sink.
    void adoptController(std::unique_ptr<CQVControllerBase> controller);
    void retireControllers();
    void setActiveFtp(class QVdftp* ftp) {
        std::lock_guard guard(m_FtpLock);
        m_pActiveFtp = ftp;
    }
    void raise(QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info);

    // The connection sequence (controller_connect.cpp).
    HRESULT connect(IQVParameterList* in);
    HRESULT reconnect();
    HRESULT createPort(const std::string& deviceString);
    // Steps c to f of the handshake after a probe gave `status`.
    HRESULT handshake(int32_t status, bool stopScanRetry);
    bool wait(int32_t ms);
    std::string readChars(int32_t count);
    void sendRaw(const std::string& bytes);

    kestrola::com::ConnectionPoint m_DiagnosticEvents;
    kestrola::com::ConnectionPoints m_Points;
    std::map<std::string, std::string> m_ForcedInit;
    std::unique_ptr<CQVControllerBase> m_pController;
    std::vector<std::unique_ptr<CQVControllerBase>> m_Retired;
    std::mutex m_RetiredLock;
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
    qvstream m_Stream;
    int32_t m_nCommType = 0;
    std::string m_strConnection;
    int32_t m_nManufacturerId = 0;
    int32_t m_nControllerType = 0;
    std::recursive_mutex m_CommandLock;
    std::u16string m_strReadTerminator = u"\n";
    std::u16string m_strSendTerminator = u"\n";
    uint32_t m_nLogLevel = 0;
    CQVLogger m_Logger;
    std::u16string m_strUSBDevice;
    std::atomic<bool> m_bCancel{false};
    // The FTP client of a running networked check, which a cancellation ends.
    std::mutex m_FtpLock;
    class QVdftp* m_pActiveFtp = nullptr;
    std::unique_ptr<CQVAnalogInputDAQ> m_pAcquisition;
    CQVAnalogInputDAQ& acquisition();
};
