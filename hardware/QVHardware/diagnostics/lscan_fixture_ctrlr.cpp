// The line-scan fixture controller: the board list by the fixture's board
// id, the head-board question, the prepared vendor requests under the
// command lock, the dispatcher and the fixture's rest state.

#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"

#include <chrono>
#include <cstring>

#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"
#include "hardware/PortLink/communications.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

std::atomic<int32_t> CQVUSBLScanFixture::s_nOpenHeadDialogs{0};

namespace {

using TestEntry = CQVBoardTestName;

}  // namespace

CQVUSBLScanFixture::CQVUSBLScanFixture(const qvstream& stream) : CQVControllerBase(stream) {
    m_EzUsb.Attach(stream);
    m_EzUsb.SetLogTarget(&m_Logger);
    m_TestStep.AttachFixture(this, &m_EzUsb);
    // The firmware and table folder: the user's download folder.
    const std::string folder = (kestrola::os::userDataFolder() / "QV_DNL").string() + "/";
    AddDiagnosticVariable(&m_nFirmwarePathToken, u"Firmware Path",
                          Variant(kestrola::os::utf8ToUtf16(folder)), 0);
    StartDiagnosticWorker();
}

CQVUSBLScanFixture::~CQVUSBLScanFixture() {
    // The worker first: the abort cuts the running test's waits short, so
    // it leaves at its next step and the join is bounded by one request.
    m_TestStep.SetStop(true);
    CQVControllerBase::Abort();
    StopDiagnosticWorker();
    m_TestStep.SetStop(false);
    try {
        WriteRegister(0xA0, 0);
        m_TestStep.SetImagerBoardPower(false);
        m_TestStep.SetBoardPower(false);
    } catch (const _com_error&) {
        // The fixture is gone.
    }
    dropDevice();
}

void CQVUSBLScanFixture::StreamReplaced() { m_EzUsb.Attach(m_Stream); }

void CQVUSBLScanFixture::dropDevice() {
    m_TestStep.SetDeviceController(nullptr);
    if (m_pDevice) m_pDevice->SetDiagnosticEventSink(nullptr);
    m_pDevice.reset();
}

HRESULT CQVUSBLScanFixture::ConnectDevice(const std::u16string& connection) {
    auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    if (!port) return E_OUTOFMEMORY;
    const HRESULT hr = port->Create(Variant(connection));
    if (FAILED(hr)) return hr;
    dropDevice();
    qvstream stream;
    stream.SetCommInterface(port.get());
    auto device = std::make_unique<CQVUSBPDACtrlr>(stream);
    device->IsHardwarePresent();
    device->SetControllerInterface(GetControllerInterface());
    // The board's own status lines go out as the fixture's, under the
    // fixture's board and test; its completions are the step's to send.
    device->SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        if (event != QVDiagnosticEvent::TestStatus) return;
        EventRecord().SetStatus(info.GetStatusToken(), info.GetStatusText());
        RaiseDiagnosticEvent(event);
    });
    m_pDevice = std::move(device);
    m_TestStep.SetDeviceController(m_pDevice.get());
    return S_OK;
}

HRESULT CQVUSBLScanFixture::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                                  const kestrola::com::VARIANT& value, int32_t type) {
    m_nVariableTokenBase = 0x100000;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

HRESULT CQVUSBLScanFixture::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (!SendFixtureDiagnosticCommand(cmd, in, m_bListBuilt)) return CQVControllerBase::SendCommandEx(cmd, in);
    // The base rebuilds a list of at most one board before it answers the
    // first board, so a board swapped since the last walk is the one listed.
    if (cmd != qv_std_diag_start_test) CQVControllerBase::SendCommandEx(cmd, in);
    return S_OK;
}

HRESULT CQVUSBLScanFixture::InitializeDiagnostics(VARIANT_BOOL* successful) {
    // The queue's restart of a worker an abort ended: the worker alone.
    if (m_bRestartingWorker) return StartDiagnosticWorker();
    const HRESULT worker = StartDiagnosticWorker();
    try {
        BuildBoardList(true, successful);
    } catch (const _com_error& error) {
        if (successful) *successful = VARIANT_FALSE;
        return error.Error();
    }
    m_bListBuilt = true;
    return FAILED(worker) ? E_FAIL : S_OK;
}

HRESULT CQVUSBLScanFixture::GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) {
    try {
        BuildBoardList(false, nullptr);
    } catch (const _com_error&) {
        // The previous list stays.
    }
    return CQVControllerBase::GetFirstBoard(boardToken, description);
}

HRESULT CQVUSBLScanFixture::GetBoardAndTestDescription(int32_t board, int32_t test,
                                                       kestrola::com::BSTR* boardDescription,
                                                       kestrola::com::BSTR* testDescription) {
    const HRESULT hr = CQVControllerBase::GetBoardAndTestDescription(board, test, boardDescription, testDescription);
    std::u16string boardName;
    if (SUCCEEDED(hr) || !ListedDescriptions(board, test, &boardName, nullptr)) return hr;
    if (boardDescription) *boardDescription = kestrola::com::allocBstr(boardName);
    if (testDescription) *testDescription = kestrola::com::allocBstr(u"");
    return S_OK;
}

void CQVUSBLScanFixture::ClearBoardList() {
    m_Boards.clear();
    m_BoardCursor = m_Boards.end();
}

HRESULT CQVUSBLScanFixture::BuildBoardList(bool forced, VARIANT_BOOL* successful) {
    // The command lock first, as a test's run and a client's command take
    // them; under the diagnostics lock no test starts and no walk reads the
    // list while it changes.
    std::unique_lock command(CommandLock());
    std::unique_lock diagnostics = LockDiagnostics();
    if (IsTestRunningLocked() || s_nOpenHeadDialogs.load() > 0) return 0;
    if (successful) *successful = static_cast<VARIANT_BOOL>(-1);
    int32_t id = 7;
    PrepareReadRequest(1, 110, 0);
    // A reply without the id tells nothing of the board: the list, the head
    // answer and the board's supply stay as they are.
    if (const HRESULT read = ExecuteRequest(&id); FAILED(read)) {
        if (successful) *successful = VARIANT_FALSE;
        return read;
    }
    if ((id == m_nLastBoardId && !forced) || (m_nLastBoardId == 0 && id != 7) ||
        !IsTestQueueEmptyLocked())
        return 0;
    if (m_pDevice || m_nLastBoardId == 0) {
        // The board under test goes: off, its controller and head forgotten.
        SetImagerBoardPower(false);
        m_TestStep.SetBoardPower(false);
        dropDevice();
        m_nHeadBoardType = kNoHead;
    }
    m_nLastBoardId = id;
    ClearBoardList();
    m_bI2CVariant = false;
    HRESULT result = 0;
    auto board = [this](int32_t token, const char16_t* description,
                        std::initializer_list<TestEntry> tests) {
        PutBoard(token, description, {tests.begin(), tests.size()});
    };
    if (id == 0) {
        if (m_nHeadBoardType == kNoHead) {
            ++s_nOpenHeadDialogs;
            diagnostics.unlock();
            command.unlock();
            const int32_t answer = CSelectHeadBoardDlg(nullptr).DoModal();
            command.lock();
            diagnostics.lock();
            --s_nOpenHeadDialogs;
            m_nHeadBoardType = answer == CSelectHeadBoardDlg::kToshiba ? kToshiba : kHamamatsu;
            m_bI2CVariant = answer == CSelectHeadBoardDlg::kHamamatsuI2C;
            Variant folder;
            m_strTableFilePath.clear();
            if (SUCCEEDED(GetVariable(m_nFirmwarePathToken, &folder, nullptr, nullptr)) &&
                folder.vt == VT_BSTR && folder.bstrVal) {
                std::string path = kestrola::os::utf16ToUtf8(folder.bstrVal);
                if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
                m_strTableFilePath = path + (m_nHeadBoardType == kHamamatsu ? "LineScan_Hamamatsu.txt"
                                                                            : "LineScan_Toshiba.txt");
            }
        }
        CQVBoardDiagnostic& record = PutBoard(1, u"Main Processor Board");
        record.AddTest(9, u"SRAM Memory Test");
        record.AddTest(11, m_bI2CVariant ? u"EEPROM Test" : u"EEPROM Test (approx 5min)");
        record.AddTest(24, u"FPGA Wrap Test");
        record.AddTest(22, u"DAC offset");
        if (m_nHeadBoardType == kHamamatsu) record.AddTest(23, u"Hamamatsu DAC offset");
        record.AddTest(17, u"Clock Test");
        record.AddTest(26, u"Signal Processor Test");
        if (m_bI2CVariant) {
            record.AddTest(27, u"RS232/Slave I2C Test");
            record.AddTest(16, u"Program EEPROM with Firmware");
        } else {
            record.AddTest(27, u"RS232 Test");
            record.AddTest(33, u"Shutter Test");
        }
        // Only the head-board bits change: a byte that did not come back is
        // not written, and the failure is the result.
        uint8_t config = 0;
        result = ReadRegister(0xA0, &config);
        if (SUCCEEDED(result)) {
            config = static_cast<uint8_t>((config & 0xC7) | (m_nHeadBoardType == kHamamatsu ? 0x08 : 0x10));
            result = WriteRegister(0xA0, config);
        }
    } else if (id == 4 || id == 6) {
        m_bI2CVariant = id == 4;
        board(8, u"Hamamatsu Imager Board",
              {{17, u"Clock Test"}, {18, u"Logic Level Test"}, {20, u"Dynamic Analog Level Test"},
               {21, u"Charge Amplifier Test"}});
    } else if (id == 5) {
        board(9, u"Toshiba Imager Board",
              {{17, u"Clock Test"}, {18, u"Logic Level Test"}, {19, u"Static Analog Level Test"},
               {20, u"Dynamic Analog Level Test"}});
    }
    m_BoardCursor = m_Boards.begin();
    return result;
}

HRESULT CQVUSBLScanFixture::StartTest(int32_t board, int32_t test) {
    m_TestStep.SetStop(false);
    // A worker an abort ended comes back for the new request with its
    // abort flag cleared: an abort drops only what was queued then.
    m_bRestartingWorker = true;
    const HRESULT hr = CQVControllerBase::StartTest(board, test);
    m_bRestartingWorker = false;
    return hr;
}

HRESULT CQVUSBLScanFixture::Abort() {
    const bool running = IsTestRunning();
    if (running) m_TestStep.SetStop(true);
    const HRESULT hr = CQVControllerBase::Abort();
    if (!running) {
        std::lock_guard command(CommandLock());
        try {
            RestFixture();
        } catch (const _com_error&) {
            // Nothing answers: nothing to switch.
        }
    }
    return hr;
}

bool CQVUSBLScanFixture::aborted() {
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    return abort;
}

HRESULT CQVUSBLScanFixture::RunTest(int32_t board, int32_t test) {
    if (aborted()) return 0;
    HRESULT result = 0;
    const auto it = m_Boards.find(board);
    if (it != m_Boards.end()) {
        m_TestStep.BeginTest(board, test);
        const CQVDiagnosticTest* listed = it->second->FindTest(test);
        m_TestStep.SetNames(kestrola::os::utf16ToUtf8(it->second->GetBoardDescription()),
                            listed ? kestrola::os::utf16ToUtf8(listed->GetDescription()) : "");
        // Which tests belong to which board; a token no board has runs
        // nothing and is no refusal.
        const bool main = board == 1, head = board == 8 || board == 9;
        bool belongs = false, known = true;
        switch (test) {
            case 9: case 11: case 16: case 22: case 24: case 26: case 27: case 29: case 33:
                belongs = main;
                break;
            case 23:
                belongs = main && m_nHeadBoardType == kHamamatsu;
                break;
            case 17:
                belongs = true;
                break;
            case 18: case 20:
                belongs = head;
                break;
            case 19:
                belongs = board == 9;
                break;
            case 21:
                belongs = board == 8;
                break;
            default:
                known = false;
                break;
        }
        if (!known) {
            result = 0;
        } else if (!belongs) {
            result = kNotThisBoard;
        } else {
            try {
                const int32_t status = dispatch(board, test);
                if (test == 16) result = status;
            } catch (const _com_error& error) {
                // A transfer failed mid-test: reported, and the board under
                // test switched off whatever the queue holds.
                m_TestStep.ReportText("Test Aborted: Communication Error");
                m_TestStep.ReportTestResult(0, 0, m_TestStep.ElapsedSeconds());
                try {
                    m_TestStep.SetImagerBoardPower(false);
                    m_TestStep.SetBoardPower(false);
                } catch (const _com_error&) {
                    // The fixture itself does not answer.
                }
                result = error.Error();
            }
        }
    }
    if (IsTestQueueEmpty() || aborted()) {
        try {
            RestFixture();
        } catch (const _com_error&) {
            // The fixture is gone.
        }
    }
    return result;
}

int32_t CQVUSBLScanFixture::dispatch(int32_t board, int32_t test) {
    CQVLScanBoardTest& s = m_TestStep;
    switch (test) {
        case 9: return s.TestMainBoardSRAM();
        case 11: return s.TestMainBoardEEPROM(m_strTableFilePath);
        case 16: {
            Variant folder;
            const HRESULT hr = GetVariable(m_nFirmwarePathToken, &folder, nullptr, nullptr);
            // Without a folder there is nothing to program from: the test
            // is not run, and its client still hears that it ended.
            if (folder.vt == VT_BSTR)
                s.ProgramMainBoard(folder);
            else
                s.ReportTestResult(0, 3, s.ElapsedSeconds());
            return hr;
        }
        case 17: return board == 8 || board == 9 ? s.TestImagerClock() : s.TestCCDClocks();
        case 18: return s.TestImagerLogicLevels(board);
        case 19: return s.TestImagerStaticAnalog();
        case 20: return s.TestImagerDynamicAnalog(board);
        case 21: return s.TestImagerChargeAmplifier();
        case 22: return s.TestMainBoardDACOffset();
        case 23: return s.TestHamamatsuDacOffset();
        case 24: return s.TestFPGAWrap();
        case 26: return s.TestSignalProcessor();
        case 27: return s.TestSerialAndSlaveI2C();
        case 29: return s.TestPowerOff();
        case 33: return s.TestShutter();
        default: return 0;
    }
}

// --- requests --------------------------------------------------------------------------

HRESULT CQVUSBLScanFixture::PrepareWriteRequest(uint8_t direction, uint16_t index, uint16_t value,
                                                const kestrola::com::VARIANT& payload) {
    CommandLock().lock();
    uint32_t length = 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
    switch (payload.vt) {
        case VT_I1:
        case VT_UI1:
            bytes[0] = payload.bVal;
            length = 1;
            break;
        case VT_I2:
        case VT_UI2:
            std::memcpy(bytes, &payload.iVal, 2);
            length = 2;
            break;
        case VT_R4:
            m_Logger.Log(3, "[MOVE ABS POS] > target = 0x%08lX\n",
                         static_cast<unsigned long>(payload.lVal));
            [[fallthrough]];
        case VT_I4:
        case VT_UI4:
            std::memcpy(bytes, &payload.lVal, 4);
            length = 4;
            break;
        default:
            // Nothing is prepared, and the lock is not kept.
            m_bPrepared = false;
            CommandLock().unlock();
            return E_INVALIDARG;
    }
    m_nDirection = direction;
    m_nIndex = index;
    m_nValue = value;
    std::memcpy(m_Payload, bytes, 4);
    m_nPayloadLength = length;
    m_bPrepared = true;
    m_PreparedBy = std::this_thread::get_id();
    return S_OK;
}

HRESULT CQVUSBLScanFixture::PrepareReadRequest(uint8_t direction, uint16_t index, uint16_t value) {
    CommandLock().lock();
    m_nDirection = direction;
    m_nIndex = index;
    m_nValue = value;
    m_nPayloadLength = 0;
    m_bPrepared = true;
    m_PreparedBy = std::this_thread::get_id();
    return S_OK;
}

HRESULT CQVUSBLScanFixture::execute(uint32_t* returned, int32_t* value, bool wantLong) {
    // Under the lock (this thread's prepare holds it already; another
    // thread's prepare is waited out): only a request this thread prepared
    // runs, and only its prepare's hold is released, whatever happens here.
    // A run with nothing prepared (a refused prepare, or none) leaves the
    // lock as the caller holds it.
    std::unique_lock own(CommandLock());
    if (!m_bPrepared || m_PreparedBy != std::this_thread::get_id()) return E_FAIL;
    struct Release {
        std::recursive_mutex& lock;
        ~Release() { lock.unlock(); }
    } release{CommandLock()};
    m_bPrepared = false;
    uint8_t buffer[4] = {0, 0, 0, 0};
    uint32_t length = 4;
    if (m_nDirection == 0) {
        std::memcpy(buffer, m_Payload, 4);
        length = m_nPayloadLength;
    }
    const HRESULT hr =
        m_EzUsb.VendorRequestEx(m_nDirection, 0xB2, m_nIndex, m_nValue, buffer, length, returned);
    if (FAILED(hr)) throw _com_error(hr);
    if (m_nDirection == 0) return hr;
    if (wantLong) {
        if (*returned != 4) return E_FAIL;
        if (value) std::memcpy(value, buffer, 4);
        return hr;
    }
    switch (*returned) {
        case 1:
            if (value) *value = buffer[0];
            return hr;
        case 2:
            if (value) *value = buffer[0] | buffer[1] << 8;
            return hr;
        case 4:
            if (value) std::memcpy(value, buffer, 4);
            return hr;
        default:
            return E_FAIL;
    }
}

HRESULT CQVUSBLScanFixture::ExecuteLongRequest(int32_t* value) {
    uint32_t returned = 0;
    return execute(&returned, value, true);
}

HRESULT CQVUSBLScanFixture::ExecuteRequest(int32_t* value) {
    uint32_t returned = 0;
    return execute(&returned, value, false);
}

HRESULT CQVUSBLScanFixture::request(uint8_t direction, uint8_t request, uint16_t index,
                                    uint16_t value, uint8_t* data, uint32_t length,
                                    uint32_t* returned) {
    std::lock_guard command(CommandLock());
    const HRESULT hr = m_EzUsb.VendorRequestEx(direction, request, index, value, data, length, returned);
    if (FAILED(hr)) throw _com_error(hr);
    return hr;
}

HRESULT CQVUSBLScanFixture::VendorRequest(uint8_t direction, uint8_t request, uint16_t index,
                                          uint16_t value, uint8_t* data, uint32_t length) {
    uint32_t returned = 0;
    return this->request(direction, request, index, value, data, length, &returned);
}

HRESULT CQVUSBLScanFixture::I2CWrite(uint16_t address, uint8_t* data, uint8_t length) {
    return VendorRequest(0, 0xB2, 201, address, data, length);
}

HRESULT CQVUSBLScanFixture::I2CRead(uint16_t address, uint8_t* data, uint8_t length) {
    // A device that answers fewer bytes than asked gave no reading: the
    // caller must not take the rest of its buffer for the device's bytes.
    uint32_t returned = 0;
    const HRESULT hr = request(1, 0xB2, 200, address, data, length, &returned);
    return returned == length ? hr : E_FAIL;
}

// --- registers, lines, supplies -----------------------------------------------------------

HRESULT CQVUSBLScanFixture::ReadRegister(uint8_t reg, uint8_t* value) {
    int32_t v = 0;
    PrepareReadRequest(1, 9, reg);
    const HRESULT hr = ExecuteRequest(&v);
    if (value) *value = static_cast<uint8_t>(v);
    return hr;
}

HRESULT CQVUSBLScanFixture::WriteRegister(uint8_t reg, uint8_t value) {
    PrepareWriteRequest(0, 10, reg, Variant(value));
    return ExecuteRequest(nullptr);
}

HRESULT CQVUSBLScanFixture::SetLine(int32_t port, int32_t line, bool high) {
    PrepareWriteRequest(0, 215, static_cast<uint16_t>(port * 256 + line),
                        Variant(static_cast<uint8_t>(high ? 1 : 0)));
    return ExecuteRequest(nullptr);
}

HRESULT CQVUSBLScanFixture::SetBoardPower(bool on) {
    uint8_t power = 0;
    const HRESULT hr = ReadRegister(0xB1, &power);
    if (FAILED(hr)) return hr;
    return WriteRegister(0xB1, static_cast<uint8_t>(on ? power | 0x80 : power & ~0x80));
}

HRESULT CQVUSBLScanFixture::SetImagerBoardPower(bool on) {
    uint8_t power = 0;
    const HRESULT hr = ReadRegister(0xB1, &power);
    if (FAILED(hr)) return hr;
    return WriteRegister(0xB1, static_cast<uint8_t>(on ? power | 0x40 : power & ~0x40));
}

void CQVUSBLScanFixture::RestFixture() {
    // The test step's switches: the board's power-down table, the I2C
    // variant's expander supply, and its tables counted as gone, so that
    // the next power-up brings the board up again.
    m_TestStep.SetImagerBoardPower(false);
    m_TestStep.SetBoardPower(false);
    auto& clock = kestrola::os::currentClock();
    for (int32_t port = 0; port < 2; ++port)
        for (int32_t line = 0; line < 8; ++line) {
            SetLine(port, line, port == 0 && line < 6);
            clock.sleepFor(std::chrono::milliseconds(50));
        }
}
