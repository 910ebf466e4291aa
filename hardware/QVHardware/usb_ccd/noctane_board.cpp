// Board access of the CCD controller board for its diagnostics: I2C through
// the multiplexers of the board and its test fixture, the identification of
// the two compact boards, the single-channel detector's mode, the
// diagnostic-protocol overrides and the sink that forwards another
// controller's diagnostic events.

#include <chrono>
#include <cstring>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {

constexpr uint8_t kExpander = 0x20;

}  // namespace

// --- I2C -------------------------------------------------------------------------

void CQVNoctane::CheckedI2C(uint8_t direction, uint8_t address, uint8_t* bytes, uint8_t length) {
    // A device that does not acknowledge stalls the request: nothing comes
    // back. Either way the transfer is rejected and the port's error raised.
    uint32_t transferred = 0;
    const HRESULT hr = m_board.VendorRequestEx(direction, 0xB2, direction ? 200 : 201, address,
                                               bytes, length, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    if (transferred < length) throw _com_error(E_FAIL);
}

bool CQVNoctane::SelectI2CMuxChannel(uint8_t multiplexer, int8_t channel, int32_t waitMs) {
    if (channel >= 4) return false;
    uint8_t control = channel == -1 ? 0 : static_cast<uint8_t>(channel | 4);
    // A rejected transfer raises the port's error: the test's top ends it.
    CheckedI2C(0, multiplexer, &control, 1);
    Wait(waitMs);
    return true;
}

bool CQVNoctane::SelectLatchI2CRoute() {
    const bool first = SelectI2CMuxChannel(0x71, 0, 25);
    const bool second = SelectI2CMuxChannel(0x74, 2, 25);
    return first && second;
}

bool CQVNoctane::SelectDefaultI2CMuxChannels() {
    const bool first = SelectI2CMuxChannel(0x71, 0, 25);
    const bool second = SelectI2CMuxChannel(0x76, 1, 25);
    return first && second;
}

bool CQVNoctane::I2CReadTwoBytes(uint8_t address, uint8_t bytes[2]) {
    CheckedI2C(1, address, bytes, 2);
    return true;
}

bool CQVNoctane::I2CWriteTwoBytes(uint8_t address, const uint8_t bytes[2]) {
    uint8_t copy[2] = {bytes[0], bytes[1]};
    CheckedI2C(0, address, copy, 2);
    return true;
}

bool CQVNoctane::ReadCCDBoardI2C(uint8_t address, uint8_t* first, uint8_t* second) {
    // Every step runs, also after one that failed; the result is their AND.
    bool ok = SelectI2CMuxChannel(0x71, 0, 5);
    ok = SelectI2CMuxChannel(0x70, 1, 5) && ok;
    ok = SelectI2CMuxChannel(0x74, 3, 5) && ok;
    uint8_t bytes[2] = {0, 0};
    ok = I2CReadTwoBytes(address, bytes) && ok;
    ok = SelectI2CMuxChannel(0x70, -1, 5) && ok;
    *first = bytes[0];
    *second = bytes[1];
    return ok;
}

bool CQVNoctane::WriteCCDBoardI2C(uint8_t address, uint8_t first, uint8_t second, int32_t settleMs) {
    // Every step runs, also after one that failed; the result is their AND.
    bool ok = SelectI2CMuxChannel(0x71, 0, 5);
    ok = SelectI2CMuxChannel(0x70, 1, 5) && ok;
    ok = SelectI2CMuxChannel(0x74, 3, 5) && ok;
    const uint8_t bytes[2] = {first, second};
    ok = I2CWriteTwoBytes(address, bytes) && ok;
    ok = SelectI2CMuxChannel(0x70, -1, 5) && ok;
    Wait(settleMs);
    return ok;
}

bool CQVNoctane::ReadPowerSupplyI2C(uint8_t address, uint8_t* first, uint8_t* second) {
    bool ok = SelectI2CMuxChannel(0x71, 0, 5);
    ok = SelectI2CMuxChannel(0x74, -1, 5) && ok;
    uint8_t bytes[2] = {0, 0};
    ok = I2CReadTwoBytes(address, bytes) && ok;
    *first = bytes[0];
    *second = bytes[1];
    return ok;
}

bool CQVNoctane::WritePowerSupplyI2C(uint8_t address, uint8_t first, uint8_t second,
                                     int32_t settleMs) {
    bool ok = SelectI2CMuxChannel(0x71, 0, 5);
    ok = SelectI2CMuxChannel(0x74, -1, 5) && ok;
    const uint8_t bytes[2] = {first, second};
    ok = I2CWriteTwoBytes(address, bytes) && ok;
    Wait(settleMs);
    return ok;
}

void CQVNoctane::ClearBoardList() {
    m_Boards.clear();
    m_BoardCursor = m_Boards.end();
}

// --- the compact boards ----------------------------------------------------------

int32_t CQVNoctane::DetectCompactCCDBoardB() {
    if (m_boardName.find(u"Compact CCD B") == std::u16string::npos) return 0;
    for (uint8_t v : {0, 16, 32, 48}) {
        uint8_t b1 = 0, b2 = 0;
        ReadCCDBoardI2C(kExpander, &b1, &b2);
        WriteCCDBoardI2C(kExpander, b1, static_cast<uint8_t>(0xCF | v), 5);
        ReadCCDBoardI2C(kExpander, &b1, &b2);
        if ((b2 & 0xF0) != ((v * 4) | v)) return 0;
    }
    return 1;
}

int32_t CQVNoctane::DetectCompactCCDBoardP() {
    if (m_boardName.find(u"Compact CCD P") == std::u16string::npos) return 0;
    uint8_t b1 = 0, b2 = 0;
    // The first byte holds the board's power and loads: written back only as read.
    if (!ReadPowerSupplyI2C(kExpander, &b1, &b2)) return 0;
    const bool written =
        WritePowerSupplyI2C(kExpander, b1, static_cast<uint8_t>((b2 & ~1) | 0xF0), 5);
    ReadPowerSupplyI2C(kExpander, &b1, &b2);
    return written && (b2 & 0xF0) == 0x90 ? 1 : 0;
}

HRESULT CQVNoctane::SetSCDModeCurrent() {
    VendorRequest(m_pPort.get(), 1, kCommandRequest, 1, 118, nullptr, 0);
    return S_OK;
}

HRESULT CQVNoctane::SetSCDModeVoltage() {
    VendorRequest(m_pPort.get(), 1, kCommandRequest, 0, 118, nullptr, 0);
    return S_OK;
}

// --- diagnostic protocol -----------------------------------------------------------

HRESULT CQVNoctane::InitializeDiagnostics(VARIANT_BOOL* successful) {
    // The board list first, under the command lock: the identification talks
    // to the fixture, and a worker (re)started below takes a queued test at
    // once, whose transfers must not interleave with it.
    {
        std::lock_guard command(CommandLock());
        VARIANT_BOOL found = VARIANT_FALSE;
        BuildBoardList(successful ? successful : &found);
    }
    const HRESULT hr = CQVBrindleCtrlr::InitializeDiagnostics(successful);
    if (FAILED(hr)) return hr;
    // Both folders default to the user's QV_DNL folder; added once, their
    // tokens kept.
    if (m_firmwarePathToken == 0) {
        const std::string folder = (kestrola::os::userDataFolder() / "QV_DNL").string() + "/";
        const Variant path(std::u16string(folder.begin(), folder.end()));
        AddDiagnosticVariable(&m_firmwarePathToken, u"Firmware Path", path, 0);
        AddDiagnosticVariable(&m_tableFilePathToken, u"Table File Path", path, 0);
        m_diagnosticWord = 0;
    }
    return hr;
}

HRESULT CQVNoctane::GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) {
    VARIANT_BOOL found = VARIANT_FALSE;
    // A board that does not answer is not offered, though its list is kept.
    const HRESULT listed = BuildBoardList(&found);
    const HRESULT hr = CQVBrindleCtrlr::GetFirstBoard(boardToken, description);
    if (FAILED(listed) || BoardCount() == 0) return E_FAIL;
    return hr;
}

HRESULT CQVNoctane::Abort() {
    // A running test switches the unit off on its way out; with none
    // running the switch is made here.
    const bool running = IsTestRunning();
    // The flag first: a forwarded test that the compact abort wakes must find
    // its run aborted, not finished.
    const HRESULT hr = CQVBrindleCtrlr::Abort();
    AbortCompactDiagnostics();
    if (!running && m_bBoardIdentified && m_boardId != 7) {
        std::lock_guard command(CommandLock());
        try {
            if (m_boardId == 8320)
                CompactCCDPowerOn(0);
            else
                SetFixturePower(0);
        } catch (const _com_error&) {
            // Nothing answers: nothing to switch.
        }
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CQVNoctane::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                          const kestrola::com::VARIANT& value, int32_t type) {
    m_nVariableTokenBase = 0x200000;
    return CQVBrindleCtrlr::AddDiagnosticVariable(token, description, value, type);
}

// --- event sink --------------------------------------------------------------------

CQVDiagnosticEventSink::CQVDiagnosticEventSink(CQVControllerBase& owner, CQVControllerBase& source)
    : m_owner(owner), m_source(source) {
    m_source.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo&) {
        // The source's own record, to write the status back.
        CQVDiagnosticEventInfo& info = m_source.EventRecord();
        if (event == QVDiagnosticEvent::TestComplete)
            TestComplete(info);
        else
            TestStatus(info);
    });
}

CQVDiagnosticEventSink::~CQVDiagnosticEventSink() { m_source.SetDiagnosticEventSink(nullptr); }

void CQVDiagnosticEventSink::TestComplete(CQVDiagnosticEventInfo& info) {
    const int32_t token = info.GetStatusToken();
    const std::u16string text = info.GetStatusText();
    int32_t status = token;
    if (token != 0 && token != 1) status = token == 1005 ? 1 : 0;
    info.SetStatus(status, text);
    {
        std::lock_guard hold(m_lock);
        m_result.store(token == 0 ? E_FAIL : token == 1 ? S_OK : token);
    }
    m_changed.notify_all();
}

bool CQVDiagnosticEventSink::Wait(const std::function<bool()>& stop) {
    std::unique_lock hold(m_lock);
    while (m_result.load() == kRunning) {
        if (stop && stop()) return false;
        // Woken by the result or by Wake; the bound only re-asks `stop`
        // about states nobody announces (a worker that ended).
        m_changed.wait_for(hold, std::chrono::milliseconds(50));
    }
    return true;
}

void CQVDiagnosticEventSink::Wake() {
    { std::lock_guard hold(m_lock); }
    m_changed.notify_all();
}

void CQVDiagnosticEventSink::TestStatus(CQVDiagnosticEventInfo& info) {
    const int32_t token = info.GetStatusToken();
    if (token == 0) return;
    // Narrowed by the code page the source's text was widened by.
    m_owner.ReportTestStatus(kestrola::os::utf16ToCp1252(info.GetStatusText()), 0);
}
