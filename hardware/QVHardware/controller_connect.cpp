// The connection sequence of the controller interface: port creation, the
// controller-state probe, the automatic baud-rate search, the handshake and
// the controller's creation; and the reconnection after a restart.
//
// Every wait goes through the clock and ends early when the
// connection is cancelled (E_ABORT).

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "hardware/QVHardware/connection_string.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/generic_emulator.h"
#include "hardware/QVHardware/qvdftp.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::com::VARIANT;

namespace {

const char* const kConnect = "CQVControllerInterface::ConnectToController";
const char* const kReconnect = "CQVControllerInterface::ReConnectToController";

constexpr HRESULT kNoAnswer = static_cast<HRESULT>(0x80040205);
constexpr HRESULT kNoFlash = static_cast<HRESULT>(0x80040201);
constexpr HRESULT kNotConfirmed = static_cast<HRESULT>(0x80040202);

// Thrown when a wait is cancelled; ends the sequence with E_ABORT.
struct Cancelled {};

int32_t readLong(IQVParameterList* in, qvParamId id) {
    Variant value;
    if (in) in->GetParameterById(id, value.put());
    if (value.vt == VT_EMPTY) return 0;
    if (FAILED(value.changeType(VT_I4))) return 0;
    return value.lVal;
}

// An unsigned 32-bit value; a signed one gives its bit pattern (-1: every bit).
uint32_t readUnsigned(IQVParameterList* in, qvParamId id) {
    Variant value;
    if (in) in->GetParameterById(id, value.put());
    if (value.vt == VT_EMPTY) return 0;
    Variant asUnsigned = value;
    if (SUCCEEDED(asUnsigned.changeType(VT_UI4))) return asUnsigned.ulVal;
    if (FAILED(value.changeType(VT_I4))) return 0;
    return static_cast<uint32_t>(value.lVal);
}

void check(HRESULT hr) {
    if (FAILED(hr)) throw _com_error(hr);
}

Variant missing() {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

Variant wideText(const std::string& bytes) {
    return Variant(std::u16string_view(kestrola::os::cp1252ToUtf16(bytes)));
}

}  // namespace

const int32_t kQVAutobaudRates[15] = {9600,  19200, 57600, 115200, 256000, 128000, 56000, 38400,
                                      14400, 4800,  2400,  1200,   600,    300,    110};

bool CQVControllerInterface::wait(int32_t ms) {
    if (!kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms), &m_bCancel))
        throw Cancelled{};
    return true;
}

void CQVControllerInterface::CancelConnection() {
    m_bCancel.store(true);
    kestrola::os::currentClock().interrupt();
    std::lock_guard guard(m_FtpLock);
    if (m_pActiveFtp) m_pActiveFtp->Abort();
}

std::string CQVControllerInterface::readChars(int32_t count) {
    if (m_bCancel.load()) throw Cancelled{};
    Variant reply;
    check(count > 0 ? m_pPort->ReadData(Variant(count), reply.put())
                    : m_pPort->ReadData(missing(), reply.put()));
    std::u16string text;
    if (reply.vt != VT_EMPTY) check(reply.toText(&text));
    return kestrola::os::utf16ToCp1252(text);
}

void CQVControllerInterface::sendRaw(const std::string& bytes) {
    check(m_pPort->SendData(wideText(bytes)));
}

HRESULT CQVControllerInterface::createPort(const std::string& deviceString) {
    ComPtr<kestrola::hw::IICommunications> port;
    const HRESULT hr = kestrola::com::CoCreateInstance(
        kestrola::hw::CLSID_ICommunications, nullptr, kestrola::com::CLSCTX_ALL,
        kestrola::hw::IICommunications::iid, port.putVoid());
    if (FAILED(hr) || !port) return FAILED(hr) ? hr : E_POINTER;
    m_pPort = port;
    check(m_pPort->SetLogLevel(m_nLogLevel));
    check(m_pPort->Create(wideText(deviceString)));
    return S_OK;
}

int32_t CQVControllerInterface::ProbeControllerState(IQVParameterList* in, int32_t passes,
                                                     bool traces) {
    auto trace = [&](const char* text) {
        if (traces) m_Logger.Log(2200, text);
    };
    for (int32_t pass = 1; pass <= passes; ++pass) {
        try {
            for (int attempt = 0; attempt < 10; ++attempt) {
                check(m_pPort->FlushInputBuffer());
                sendRaw(" ");
                wait(500);
                const std::string c = readChars(1);
                if (c == "*") {
                    wait(500);
                    check(m_pPort->FlushInputBuffer());
                    sendRaw("\xF7");
                    wait(500);
                    if (readChars(1) == "=") {
                        trace("Kvz Status: NEW_CONNECT (KVZ_IQ_ID_SHAKE)");
                        return 2;
                    }
                } else if (c == "F") {
                    trace("Kvz Status: OLD_CONNECT");
                    return 3;
                } else if (c == "f") {
                    trace("Kvz Status: UNINIT_CONNECT (small f)");
                    return 4;
                } else if (c == "B") {
                    trace("Kvz Status: NEW_CONNECT (KVZ_BOOT_ACKNOWLEDGE)");
                    return 2;
                }
            }
            if (pass == 1) {
                const std::string device =
                    in ? QVBuildConnectionString(in, QVConnectionStringUse::Port) : m_strConnection;
                check(m_pPort->FlushInputBuffer());
                if (!device.empty() && (device[0] == 'S' || device[0] == 's')) sendRaw("\xF8");
                sendRaw("\xDE");
            }
            sendRaw("\r");
            wait(2000);
        } catch (const _com_error&) {
            // A port failure ends this pass only.
        }
    }
    return 1;
}

int32_t CQVControllerInterface::CheckOrdavexVersion(const std::string& identity) {
    if (identity.find("Ordavex") == std::string::npos) return 1;
    // The four characters after the first, read as a plain decimal number
    // (leading blanks skipped); anything else reads 0.
    const std::string field = identity.size() > 1 ? identity.substr(1, 4) : std::string();
    size_t at = field.find_first_not_of(" \t");
    if (at == std::string::npos) at = field.size();
    size_t end = at;
    while (end < field.size() && (std::isdigit(static_cast<unsigned char>(field[end])) || field[end] == '.'))
        ++end;
    const double version = std::strtod(field.substr(at, end - at).c_str(), nullptr);
    CQVLogger::Trace("Ordavex Version # [%s]", field.c_str());
    return version < 5.09 - 1e-9 ? 0 : 1;
}

HRESULT CQVControllerInterface::handshake(int32_t status, bool stopScanRetry) {
    const char* function = stopScanRetry ? kConnect : kReconnect;
    if (status == 2) {
        check(m_pPort->FlushInputBuffer());
        check(m_pPort->SendDataNullTerm(wideText("O2000")));
        wait(500);
        if (readChars(1) != "*") status = 1;
    }
    if (status == 1) return reportFailure(kNoAnswer, nullptr, function);
    check(m_pPort->FlushInputBuffer());
    sendRaw(" ");
    const std::string flash = readChars(1);
    if (flash != "F" && flash != "f")
        return reportFailure(kNoFlash, "Controller unable to reach Flash", function);
    check(m_pPort->FlushInputBuffer());
    sendRaw("z");
    const std::string confirm = readChars(1);
    if (confirm == "b" && stopScanRetry) {
        m_Logger.Log(1, "Controller replied with 'b'.  Attempting to stop scan");
        check(m_pPort->SendDataCR(wideText("Z551")));
        readChars(1);
        wait(50);
        sendRaw("z");
        readChars(1);
    } else if (confirm != "o") {
        return reportFailure(kNotConfirmed, "QV_E_COMMAND_CONFIRM_NOT_OK for \"z\".", function);
    }
    return S_OK;
}

HRESULT CQVControllerInterface::ConnectToController(IQVParameterList* in) {
    m_bCancel.store(false);
    try {
        return connect(in);
    } catch (const Cancelled&) {
        return reportFailure(E_ABORT, "Connection cancelled", kConnect);
    } catch (const _com_error& error) {
        return caughtComError(error, kConnect);
    }
}

HRESULT CQVControllerInterface::connect(IQVParameterList* in) {
    m_nManufacturerId = readLong(in, qv_pid_device_manufacturer_id);
    m_nControllerType = readLong(in, qv_pid_controller_type);
    m_nLogLevel = readUnsigned(in, qv_pid_log_level);
    m_nCommType = readLong(in, qv_pid_comm_type);
    m_Logger.Initialize(static_cast<int32_t>(m_nLogLevel), "[Controller Interface]");
    m_Logger.Log(3400, "ConnectToController");
    m_Stream.SetLogger(&m_Logger);

    const auto context = [&]() {
        return QVControllerContext{m_Stream, m_nControllerType, m_nManufacturerId, m_strConnection,
                                   &m_Logger};
    };
    auto install = [&](std::unique_ptr<CQVControllerBase> controller) {
        controller->SetTraceLevel(static_cast<int32_t>(m_nLogLevel));
        adoptController(std::move(controller));
    };

    if (m_nCommType == 0) {
        adoptController(std::make_unique<CQVGenericControllerEmulator>(m_Stream));
        return S_OK;
    }
    HRESULT hr = CommIntfPreFlightCheck(in);
    if (FAILED(hr)) return hr;

    // Controller types served before a port exists.
    if (m_nControllerType == 7) {
        if (CarilloPreFlightCheck(in) > 1) return E_FAIL;
    } else if (m_nControllerType == 28 || m_nControllerType == 43) {
        bool registered = false;
        auto controller = QVCreateFixedController(context(), &registered);
        if (!controller) return E_FAIL;
        install(std::move(controller));
        return S_OK;
    }

    // The stored connection string is the port's: a kept port keeps it.
    if (!m_pPort) {
        m_strConnection = QVBuildConnectionString(in, QVConnectionStringUse::Port);
        hr = createPort(m_strConnection);
        if (FAILED(hr)) return reportFailure(hr, nullptr, kConnect);
        check(m_pPort->put_TimeOut(Variant(int32_t{1000})));
        m_Stream.SetCommInterface(m_pPort.get());
    }

    if (m_nCommType == 4) return GetUSBDevController(in);

    if (QVIsFixedControllerType(m_nControllerType)) {
        bool registered = false;
        auto controller = QVCreateFixedController(context(), &registered);
        if (!controller) return E_FAIL;
        install(std::move(controller));
        return S_OK;
    }

    // Handshake.
    m_Logger.Log(2200, "Attempting to autobaud device");
    int32_t status = ProbeControllerState(in, 4);
    if (status == 1) {
        const int32_t configured = readLong(in, qv_pid_comm_bRate);
        const std::string device =
            CQVControllerBase::GetParameterAsString(in, qv_pid_comm_device_name);
        for (int32_t rate : kQVAutobaudRates) {
            check(m_pPort->CloseComm());
            in->AddParameter(
                Variant(std::u16string_view(kestrola::os::cp1252ToUtf16(std::to_string(rate)))),
                qv_pid_comm_bRate);
            m_strConnection = QVBuildConnectionString(in, QVConnectionStringUse::Port);
            check(m_pPort->Create(wideText(m_strConnection)));
            check(m_pPort->OpenComm());
            status = ProbeControllerState(in, 1);
            if (status != 1) {
                m_Logger.Log(1, "Controller (%s) Baud Rate operating at %d, rather than %d",
                             device.c_str(), rate, configured);
                break;
            }
        }
    }
    hr = handshake(status, true);
    if (FAILED(hr)) return hr;
    const std::string identity = readChars(0);

    if (readLong(in, qv_pid_controller_type) == 0 && CheckOrdavexVersion(identity) == 0) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "This ordavex version, %s, is too old.\nYou must have version 5.09 or better.",
            identity.substr(0, 5).c_str());
        QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(text), u"", MB_OK});
        return reportFailure(E_ABORT, nullptr, kConnect);
    }
    auto controller = QVCreateSerialController(context(), identity);
    if (!controller) return shortReport(kNoFlash, u"Unable to create controller object");
    controller->SetOldConnect(status == 3);
    controller->SetConnectStatus(status);
    install(std::move(controller));
    return S_OK;
}

HRESULT CQVControllerInterface::ReConnectToController() {
    m_bCancel.store(false);
    try {
        return reconnect();
    } catch (const Cancelled&) {
        return reportFailure(E_ABORT, "Connection cancelled", kReconnect);
    } catch (const _com_error& error) {
        return caughtComError(error, kReconnect);
    }
}

HRESULT CQVControllerInterface::reconnect() {
    if (m_strConnection.empty()) return E_FAIL;
    Variant timeout;
    if (m_pPort) {
        check(m_pPort->get_TimeOut(timeout.put()));
        check(m_pPort->CloseComm());
    }
    m_Stream.SetCommInterface(nullptr);
    m_pPort.reset();
    if (m_nControllerType == 20 || m_nControllerType == 7) wait(10000);

    HRESULT hr = createPort(m_strConnection);
    if (FAILED(hr)) return reportFailure(hr, nullptr, kReconnect);
    m_Stream.Close();
    m_Stream.SetCommInterface(m_pPort.get());
    if (m_pController) m_pController->ReplaceStream(m_Stream);
    if (timeout.vt != VT_EMPTY) m_Stream.SetTimeout(timeout);

    switch (m_nControllerType) {
        case 4:
        case 6:
        case 7:
        case 9:
        case 10:
        case 14:
            return S_OK;
        default:
            break;
    }
    if (m_nCommType == 4) return S_OK;
    if (m_nControllerType == 28) {
        bool registered = false;
        const QVControllerContext context{m_Stream, m_nControllerType, m_nManufacturerId,
                                          m_strConnection, &m_Logger};
        auto controller = QVCreateFixedController(context, &registered);
        if (!controller) return E_FAIL;
        adoptController(std::move(controller));
        return S_OK;
    }
    const int32_t status = ProbeControllerState(nullptr, 3, false);
    hr = handshake(status, false);
    if (FAILED(hr)) return hr;
    const std::string identity = readChars(0);
    m_Logger.Log(3400, "*********\n[%s] Reconnected to [%s]\n********\n", kReconnect,
                 identity.c_str());
    if (m_pController) {
        m_pController->SetOldConnect(status == 3);
        m_pController->SetConnectStatus(status);
        m_pController->SetTraceLevel(static_cast<int32_t>(m_nLogLevel));
    }
    return S_OK;
}
