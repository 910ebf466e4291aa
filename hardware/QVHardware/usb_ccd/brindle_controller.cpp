/*
 * Drives a CCD camera whose frames arrive on a thread of their own while commands run on the
 * caller's. PreCommandEx prepares, SendCommandEx talks to the camera and PostCommandEx turns the
 * reply that Send left behind into output parameters, so no request that refills the reply may
 * come between. Starting the detector raises flags in m_events, the read thread fills m_frame, and
 * fetching the result waits until it is done. One lock guards the flags. Requests for newer
 * firmware are gated by FirmwareAbove.
 */
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"

#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/communications.h"
#include "hardware/support/com_error.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr uint8_t kBoardCommand = 0xB0;
constexpr uint8_t kCameraRead = 0xB1;
constexpr uint8_t kCameraRequest = 0xB2;
constexpr uint8_t kHeadMemory51 = 0x51;
constexpr size_t kChipRecordSize = 44;

std::unique_ptr<CQVControllerOperation> operation(int32_t id, const char16_t* name, Variant value) {
    auto op = std::make_unique<CQVControllerOperation>();
    op->id = id;
    op->name = name;
    op->value = value;
    op->lastSetValue = value;
    return op;
}

}  // namespace

CQVBrindleCtrlr::CQVBrindleCtrlr(const qvstream& stream) : CQVOEMVarennaCCDCtrlr(stream) {
    m_bulkInEndpoint = 0x82;
    m_dummyPixels = 0;
    // 1392 active pixels and 48 overscan pixels make the width of 1440. These defaults hold until
    // TakeChipRecord replaces them with the camera's own figures.
    m_frameWidth = 1440;
    m_frameHeight = 1032;
    m_chipInfo.activeX = 1392;
    m_chipInfo.activeY = 1032;
    m_overscanPixels = 48;
    m_sensorType = 4;
    m_strControllerName = u"Brindle Controller(TC285)";
    m_rowStartOffset = 0;
    m_sensorName = "ICX285";
    m_gainStep = 1;
    m_gainLimit = 64;
    BuildGainList();
    m_areaCopyMode = 1;
    m_temperatureUnits = qvuDegreesCelcius;
    // Stays in force until ReadFirmwareVersion finds a number in the camera's reply, so requests
    // gated on a version above 0.99 are held back until then.
    m_dFirmwareVersion = 0.99;
    m_Operations[qvControllerOpLEDs] = operation(qvControllerOpLEDs, u"LEDs On", Variant(int32_t(-1)));
    m_Operations[qvControllerOpSinkTemp] =
        operation(qvControllerOpSinkTemp, u"Sink Temperature", Variant(int32_t(-1)));
    m_Operations[qvControllerOpChkStatus] =
        operation(qvControllerOpChkStatus, u"Controller Status", Variant(int32_t(0)));
    // A request for the next parameter before the first one then finds the end of the list rather
    // than an unset iterator.
    m_OperationCursor = m_Operations.end();
}

// Destroying a std::thread that is still joinable ends the process, so the thread is stopped
// before the members are destroyed.
CQVBrindleCtrlr::~CQVBrindleCtrlr() { StopReadThread(); }

void CQVBrindleCtrlr::StopReadThread() {
    // The thread ends after its current read (bounded by the transfer's
    // own time-out) and is joined before the port and buffer go.
    Signal(&Events::terminate);
    if (m_readThread.joinable()) m_readThread.join();
}

// --- the read thread -----------------------------------------------------------

void CQVBrindleCtrlr::Signal(bool Events::*flag) {
    {
        // The flag is set under the lock so that a waiter between testing its condition and going
        // to sleep cannot miss the change.
        std::lock_guard hold(m_events.lock);
        m_events.*flag = true;
    }
    // Waiters with different conditions share this variable; waking a single one could pick a
    // thread whose condition is still false.
    m_events.changed.notify_all();
}

// Waits up to m_readTimeout and takes the flag back down on success, so one signal answers one
// wait. A flag already up returns at once, and a time-out leaves the flags as they were.
bool CQVBrindleCtrlr::WaitEvent(bool Events::*flag) {
    std::unique_lock hold(m_events.lock);
    if (!m_events.changed.wait_for(hold, m_readTimeout, [&] { return m_events.*flag; }))
        return false;
    m_events.*flag = false;
    return true;
}

void CQVBrindleCtrlr::StartReadThread() {
    if (m_readThread.joinable()) return;
    if (!m_readPort) {
        auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        const std::u16string name(m_strDeviceName.begin(), m_strDeviceName.end());
        // The thread has a port of its own, apart from the m_pPort that commands use. If it cannot
        // be created the thread starts all the same, and each read then ends in E_POINTER, which
        // WaitForFrame reports.
        if (SUCCEEDED(port->Create(Variant(name)))) m_readPort = port;
    }
    m_readThread = std::thread([this] { ReadLoop(); });
}

void CQVBrindleCtrlr::ReadLoop() {
    m_Logger.Log(3400, "[%s] Starting Read Thread...", "CQVBrindleCtrlr::PostReadThreadFunction");
    for (;;) {
        {
            std::unique_lock hold(m_events.lock);
            m_events.changed.wait(hold, [&] { return m_events.start || m_events.terminate; });
            if (m_events.terminate) return;
            m_events.start = false;
        }
        m_Logger.Log(3400, "[%s] Issuing Camera Read...", "CQVBrindleCtrlr::PostReadThreadFunction");
        HRESULT hr = S_OK;
        // An exception leaving a thread's function would end the process, so a failed request
        // becomes a result for WaitForFrame.
        try {
            std::array<uint8_t, 1024> buffer{};
            if (!m_readPort) throw _com_error(E_POINTER);
            VendorRequest(m_readPort.get(), 1, kCameraRead, 0, 0, buffer.data(),
                          static_cast<uint32_t>(buffer.size()));
            hr = ReadData();
        } catch (const _com_error& error) {
            hr = error.Error();
        }
        m_Logger.Log(3400, "[%s] Signaling Done Reading...", "CQVBrindleCtrlr::PostReadThreadFunction");
        {
            std::lock_guard hold(m_events.lock);
            // Keeps the failure that ReadData has already stored; StartFrameRead sets the result
            // back to S_OK for each run.
            if (SUCCEEDED(m_events.result)) m_events.result = hr;
            m_events.readStarted = true;  // a read that failed early still answers
            m_events.done = true;
            // Cleared under the same lock that sets done, so FrameReadOutstanding cannot see a
            // moment with neither set.
            m_events.pending = false;
        }
        m_events.changed.notify_all();
    }
}

HRESULT CQVBrindleCtrlr::ReadData() {
    const size_t total = FrameBytes();
    std::string why;
    HRESULT hr = PrepareFrameBuffer(total, kTailPacket, &why);
    if (SUCCEEDED(hr)) {
        SetReadoutStartTime();
        // The fill marks what the transfer does not reach: an untouched 16-bit pixel reads 0x0202,
        // or 514.
        std::memset(m_frame.data(), 0x02, m_frame.size() * 2);
        // Raised once the buffer is ready, and this is what StartFrameRead waits for; the start
        // request to the camera goes out after that.
        Signal(&Events::readStarted);
        FrameTransfer how;
        how.chunk = kChunk;
        how.tailPacket = kTailPacket;
        // The bytes still to come go into the request's value and, low byte first, into its
        // two-byte buffer: 700 gives 0xBC, 0x02. The cast keeps the low 16 bits of a larger count.
        how.beforeTail = [this](uint32_t remaining) {
            uint8_t count[2] = {uint8_t(remaining), uint8_t(remaining >> 8)};
            VendorRequest(m_readPort.get(), 1, kCameraRequest, static_cast<uint16_t>(remaining), 28,
                          count, sizeof count);
        };
        hr = TransferFrame(m_readPort.get(), total, how, &why);
        SetReadoutEndTime();
    }
    if (FAILED(hr)) {
        std::lock_guard hold(m_events.lock);
        m_events.result = hr;
        m_Logger.Log(1, "[%s] %s\n", "CQVBrindleCtrlr::ReadData", why.c_str());
    }
    return hr;
}

// Hands one read to the thread and returns when its buffer is ready, not when the frame has
// arrived. An earlier read that is still running is waited for first, since both would fill the
// same buffer.
HRESULT CQVBrindleCtrlr::StartFrameRead(const char* function) {
    if (!m_readThread.joinable()) return Fail(E_FAIL, "The controller is not initialised", function);
    if (HRESULT hr = WaitForPendingRead(function); FAILED(hr)) return hr;
    {
        std::lock_guard hold(m_events.lock);
        m_events.pending = true;
        // ReadLoop raises readStarted a second time at the end of a read, after the wait below has
        // consumed the first. Without this reset the next start would take that leftover for its
        // own. A finished frame that was not fetched is dropped here as well.
        m_events.done = m_events.readStarted = false;
        m_events.result = S_OK;
        m_events.start = true;
    }
    m_events.changed.notify_all();
    // A read that fails before the transfer also raises the flag, so success here does not mean a
    // good frame; WaitForFrame tells the error.
    if (!WaitEvent(&Events::readStarted))
        return Fail(E_FAIL, "The read thread did not start the frame read", function);
    return S_OK;
}

bool CQVBrindleCtrlr::FrameReadOutstanding() {
    std::lock_guard hold(m_events.lock);
    // A frame that has arrived but was not fetched counts too; WaitForFrame takes done down when
    // it is collected.
    return m_events.pending || m_events.done;
}

HRESULT CQVBrindleCtrlr::WaitForPendingRead(const char* function) {
    std::unique_lock hold(m_events.lock);
    // Looks at pending and leaves done alone, so the finished frame can still be fetched
    // afterwards. With no read under way it returns at once.
    if (!m_events.changed.wait_for(hold, m_readTimeout, [&] { return !m_events.pending; }))
        return Fail(E_FAIL, "The camera's frame did not arrive in time", function);
    return S_OK;
}

HRESULT CQVBrindleCtrlr::WaitForFrame(const char* function) {
    if (!m_readThread.joinable()) return Fail(E_FAIL, "The controller is not initialised", function);
    {
        std::lock_guard hold(m_events.lock);
        // Without a started read nothing would raise done and the wait would run to its time-out.
        // A second fetch of the same frame ends here too, as the first one consumed done.
        if (!m_events.pending && !m_events.done)
            return Fail(E_FAIL, "No acquisition was started", function);
    }
    // WaitEvent takes the lock itself, so the guard above has to be gone by now. After a time-out
    // the read is still pending and its frame can be waited for again.
    if (!WaitEvent(&Events::done))
        return Fail(E_FAIL, "The camera's frame did not arrive in time", function);
    HRESULT result;
    {
        std::lock_guard hold(m_events.lock);
        result = m_events.result;
        m_events.result = S_OK;
    }
    if (FAILED(result)) return Fail(result, "The camera's frame could not be read", function);
    return S_OK;
}

size_t CQVBrindleCtrlr::FrameBytes() const { return CQVOEMVarennaCCDCtrlr::FrameBytes(); }

// --- board access --------------------------------------------------------------

HRESULT CQVBrindleCtrlr::WriteRegister(uint16_t address, uint8_t value) {
    VendorWrite(kCameraRequest, address, 203, &value, 1);
    return S_OK;
}

HRESULT CQVBrindleCtrlr::ReadRegister(uint16_t address, uint8_t* value) {
    uint8_t byte = 0;
    // A read the camera answers without its byte has read nothing.
    if (VendorRequest(m_pPort.get(), 1, kCameraRequest, address, 202, &byte, 1) < 1) return E_FAIL;
    if (value) *value = byte;
    return S_OK;
}

// Sends the address high byte first, then the data: 0xFE84 becomes 0xFE, 0x84. With an empty list
// just the address goes out, which ReadHeadMemory uses to place its read.
HRESULT CQVBrindleCtrlr::WriteHeadMemory(uint16_t address, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> block{uint8_t(address >> 8), uint8_t(address)};
    block.insert(block.end(), bytes.begin(), bytes.end());
    return WriteControllerData(kHeadMemory51, block.data(), static_cast<int32_t>(block.size()));
}

HRESULT CQVBrindleCtrlr::ReadHeadMemory(uint16_t address, bool wordValue, Variant* value) {
    WriteHeadMemory(address, {});
    WriteHeadMemory(address, {});
    uint8_t bytes[2] = {};
    // A head that answered short has told no value; zeros are not its reading.
    const HRESULT hr = ReadControllerData(kHeadMemory51, bytes, 2);
    // On failure the caller's value stays untouched. Words come low byte first and unsigned: 0x34,
    // 0x12 gives 52 + 256 * 18 = 4660, and a stored -1 reads back as 65535.
    if (FAILED(hr)) return hr;
    *value = Variant(wordValue ? bytes[0] + 256.0 * bytes[1] : double(bytes[0]));
    return 0;
}

HRESULT CQVBrindleCtrlr::SetGainE2Prom(const Variant& value) {
    int32_t gain = 0;
    if (!WholeHeadValue(value, &gain))
        return Fail(E_INVALIDARG, "The gain is not a 32-bit integer",
                    "CQVBrindleCtrlr::SetGainE2Prom");
    // The low eight bits are stored, so 300 would go out as 44.
    return WriteHeadMemory(0xFE80, {static_cast<uint8_t>(static_cast<int8_t>(gain))});
}
HRESULT CQVBrindleCtrlr::GetGainE2Prom(Variant* value) {
    return ReadHeadMemory(0xFE80, false, value);
}
HRESULT CQVBrindleCtrlr::SetRedOffsetE2Prom(const Variant& value) {
    int32_t whole = 0;
    if (!WholeHeadValue(value, &whole))
        return Fail(E_INVALIDARG, "The red offset is not a 32-bit integer",
                    "CQVBrindleCtrlr::SetRedOffsetE2Prom");
    // Keeps the low 16 bits, so 70000 becomes 4464. They are sent low byte first, the order in
    // which ReadHeadMemory puts a word together.
    const uint16_t word = static_cast<uint16_t>(whole);
    return WriteHeadMemory(0xFE84, {uint8_t(word), uint8_t(word >> 8)});
}
HRESULT CQVBrindleCtrlr::GetRedOffsetE2Prom(Variant* value) {
    return ReadHeadMemory(0xFE84, true, value);
}
HRESULT CQVBrindleCtrlr::SetSerialNumberE2Prom(const Variant& value) {
    int32_t whole = 0;
    if (!WholeHeadValue(value, &whole))
        return Fail(E_INVALIDARG, "The serial number is not a 32-bit integer",
                    "CQVBrindleCtrlr::SetSerialNumberE2Prom");
    const uint16_t word = static_cast<uint16_t>(whole);
    // This word starts right behind the two bytes of the red offset at 0xFE84, so that offset
    // cannot grow beyond 16 bits without overwriting it.
    return WriteHeadMemory(0xFE86, {uint8_t(word), uint8_t(word >> 8)});
}
HRESULT CQVBrindleCtrlr::GetSerialNumberE2Prom(Variant* value) {
    return ReadHeadMemory(0xFE86, true, value);
}

// --- status and version ----------------------------------------------------------

void CQVBrindleCtrlr::ReadFirmwareVersion() {
    if (m_strFirmwareVersion != u"Unknown") return;
    // One byte more than the 40 requested, so the text ends in a zero even when the reply fills
    // its space.
    char text[41] = {};
    VendorRequest(m_pPort.get(), 1, kBoardCommand, 0, 41, reinterpret_cast<uint8_t*>(text), 40);
    m_strFirmwareVersion = std::u16string(text, text + std::strlen(text));
    for (size_t i = 0; i < 40 && text[i]; ++i)
        if (text[i] >= '0' && text[i] <= '9') {
            // Parsing starts at the first digit and stops where the number ends: "V1.25b" gives
            // 1.25. A reply without digits keeps the version set before.
            m_dFirmwareVersion = std::strtod(text + i, nullptr);
            break;
        }
}

// Fetches, stores and logs the camera's error word. The callers in this class do not use the
// returned number, so a reported error does not fail their command.
int32_t CQVBrindleCtrlr::GetLastError() {
    m_hardwareError = 0;
    if (!FirmwareAbove(0.99)) return 0;
    uint8_t word[2] = {};
    VendorRequest(m_pPort.get(), 1, kBoardCommand, 0, 4, word, 2);
    m_hardwareError = word[0] | word[1] << 8;
    if (m_hardwareError > 0)
        m_Logger.Log(1, "[%s]Hardware Reported Error: [%ld]\n", "CQVBrindleCtrlr::GetLastError",
                     long(m_hardwareError));
    return m_hardwareError;
}

void CQVBrindleCtrlr::GetNumberOfPointsPerPixel() {
    m_samplesPerPixel = 1;
    if (!FirmwareAbove(0.99)) return;
    uint8_t word[2] = {};
    VendorRequest(m_pPort.get(), 1, kBoardCommand, 0, 45, word, 2);
    // A camera that answers 0 still counts as one sample per pixel.
    m_samplesPerPixel = std::max(1, word[0] | word[1] << 8);
    GetLastError();
}

uint16_t CQVBrindleCtrlr::ReadIndexWord(uint16_t index, const char* function) {
    if (VendorReadReply(kBoardCommand, 0, index) < 2)
        Fail(E_FAIL, "The camera did not answer", function);
    return ReplyWord();
}

double CQVBrindleCtrlr::GetSinkTemp() {
    if (!FirmwareAbove(0.99)) return 0;
    // The camera reports hundredths: 2550 becomes 25.5. The value is worked out before
    // GetLastError sends its own request.
    const double celsius = ReadIndexWord(30, "CQVBrindleCtrlr::GetSinkTemp") / 100.0;
    GetLastError();
    return celsius;
}

double CQVBrindleCtrlr::GetControllerStatus() {
    if (!FirmwareAbove(0.99)) return 0;
    const double status = ReadIndexWord(3, "CQVBrindleCtrlr::GetControllerStatus");
    GetLastError();
    return status;
}

void CQVBrindleCtrlr::SetLEDs(bool on) {
    // The limit here is 0.98 and not the 0.99 of the other gates, so firmware 0.99 takes the LED
    // request but not the newer ones.
    if (FirmwareAbove(0.98)) VendorWrite(kBoardCommand, on ? 0xFFFF : 0, 46);
}

// Fields are taken in the order of the record, so none may be moved: eight 16-bit, four 32-bit and
// six 16-bit values make 16 + 16 + 12 = 44 bytes. The bytes must still be in m_reply, so this has
// to run before another reply is read.
void CQVBrindleCtrlr::TakeChipRecord() {
    CQVByteReader r(std::span<const uint8_t>(m_reply.data(), kChipRecordSize), QVByteOrder::little);
    CQVChipInfo& c = m_chipInfo;
    c.chipType = r.U16();
    c.activeX = r.U16();
    c.activeY = r.U16();
    c.serialBefore = r.U16();
    c.serialAfter = r.U16();
    c.parallelBefore = r.U16();
    c.parallelAfter = r.U16();
    c.readOutDirection = r.U16();
    c.minTemperature = r.I32();
    c.maxTemperature = r.I32();
    c.minShutter = r.I32();
    c.maxShutter = r.I32();
    c.minGain = r.U16();
    c.maxGain = r.U16();
    c.horizontalSpacing = r.U16();
    c.verticalSpacing = r.U16();
    c.totalParallel = r.U16();
    c.totalSerial = r.U16();
    m_dummyPixels = static_cast<int16_t>(c.serialBefore);
    m_frameHeight = static_cast<int16_t>(c.totalParallel);
    m_frameWidth = static_cast<int16_t>(c.totalSerial);
    m_overscanPixels = c.serialAfter;
    m_chipInfoLoaded = true;
}

int32_t CQVBrindleCtrlr::BuildInputTriggerList() {
    // Initialisation can run more than once; a line already listed is kept.
    if (m_InputTriggers.count(qvTriggerTypeInput1)) return 0;
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeInput1);
    line->SetName(u"CCD In 1");
    line->AddSupportedEvent(static_cast<qvTriggerEvent>(0), u"On Start");
    line->AddSupportedSignal(static_cast<qvTriggerEvent>(0), qvTrigSigTypeTTLHigh, u"TTL High");
    m_InputTriggers[qvTriggerTypeInput1] = std::move(line);
    return 0;
}

int32_t CQVBrindleCtrlr::BuildOutputTriggerList() {
    if (m_OutputTriggers.count(qvTriggerTypeOutput1)) return 0;
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeOutput1);
    line->SetName(u"CCD Out 1");
    // These are the same three events that SendCommandEx accepts when an output trigger is
    // enabled; a new one has to be added in both places.
    for (auto [event, name] : {std::pair{0, u"On Scan Start"}, {7, u"On Ready for Trigger"},
                               {8, u"On Shutter"}}) {
        const auto id = static_cast<qvTriggerEvent>(event);
        line->AddSupportedEvent(id, name);
        line->AddSupportedSignal(id, qvTrigSigTypeTTLHigh, u"TTL High");
        line->AddSupportedSignal(id, qvTrigSigTypeTTLLow, u"TTL Low");
    }
    m_OutputTriggers[qvTriggerTypeOutput1] = std::move(line);
    return 0;
}

// --- commands ----------------------------------------------------------------------

HRESULT CQVBrindleCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_init) {
        m_pCmdIn->Clear();
        m_pCmdOut->Clear();
        m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
        // Runs ahead of the base class's part, so the chip record is asked for before
        // initialisation proper begins.
        ExecuteCommandExLocal(qv_std_mcd_read_chip_info, m_pCmdIn.get(), m_pCmdOut.get());
        // StartFrameRead and WaitForFrame refuse to work until this has run.
        StartReadThread();
    } else if (cmd == qv_std_get_firmware_version) {
        ReadFirmwareVersion();
    }
    return CQVOEMVarennaCCDCtrlr::PreCommandEx(cmd, in);
}

HRESULT CQVBrindleCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const char* const function = "CQVBrindleCtrlr::SendCommandEx";
    switch (cmd) {
        case qv_std_detector_set_temperature_set_point: {
            int32_t celsius = 0;
            const HRESULT hr = SetPointIn(in, qvuDegreesCelcius, &celsius, function);
            if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
            // Hundredths in 64 bits: the word takes their low 16 bits.
            VendorWrite(kBoardCommand, static_cast<uint16_t>(int64_t{celsius} * 100), 25);
            return S_OK;
        }
        case qv_std_detector_start: {
            SetAcqStartTime();
            // The order matters: the thread's buffer is prepared before the camera gets the
            // request at index 82.
            if (HRESULT hr = StartFrameRead(function); FAILED(hr)) return hr;
            ReadIndex(82, 1);
            return S_OK;
        }
        case qv_std_init:
            // The geometry and buffer change: not under a pending read.
            if (HRESULT hr = WaitForPendingRead(function); FAILED(hr)) return hr;
            return CQVOEMVarennaCCDCtrlr::SendCommandEx(cmd, in);
        case qv_std_detector_status:
            return S_OK;
        case qv_std_detector_get_result:
        case qv_std_detector_get_data:
            // The frame is read on the read thread only.
            return WaitForFrame(function);
        case qv_std_detector_ready_for_acquisition:
            if (FirmwareAbove(0.99)) ReadIndexWord(44, function);
            return S_OK;
        case qv_std_mcd_read_chip_info:
            // A record answered short is no geometry: the frame would be
            // taken as empty and the record never asked for again.
            if (!m_chipInfoLoaded &&
                VendorReadReply(kCameraRequest, 0, 27, kChipRecordSize) < kChipRecordSize)
                return Fail(E_FAIL, "The camera did not send its chip record", function);
            return S_OK;
        case qv_std_mcd_define_acq_format: {
            if (HRESULT hr = WaitForPendingRead(function); FAILED(hr)) return hr;
            ClearAreas();
            m_areaCount = QVParamLong(in, qv_pid_ccd_num_areas);
            if (!FirmwareAbove(0.99)) return S_OK;
            const auto areas = static_cast<uint16_t>(m_areaCount);
            const uint8_t data[2] = {uint8_t(areas), uint8_t(areas >> 8)};
            VendorWrite(kBoardCommand, static_cast<uint16_t>(QVParamLong(in, qv_pid_acq_format)), 42,
                        data, 2);
            return S_OK;
        }
        case qv_std_mcd_define_area: {
            if (HRESULT hr = WaitForPendingRead(function); FAILED(hr)) return hr;
            const auto p = [in](qvParamId id) { return static_cast<int16_t>(QVParamLong(in, id)); };
            if (HRESULT hr = SetBinning(std::max<int32_t>(1, p(qv_pid_ccd_area_x_bin)),
                                        std::max<int32_t>(1, p(qv_pid_ccd_area_y_bin)));
                FAILED(hr))
                return hr;
            if (m_areasHandledByController) return S_OK;
            const HRESULT hr = DefineArea(in);
            if (!FirmwareAbove(0.99) || FAILED(hr)) return hr;
            CQVByteWriter area(QVByteOrder::little);
            // Origins and the area number count from 1 in the parameters and from 0 in the
            // request, so origin 1 is sent as 0. Six 16-bit values make a 12-byte record.
            area.I16(static_cast<int16_t>(p(qv_pid_ccd_area_x_origin) - 1))
                .I16(static_cast<int16_t>(p(qv_pid_ccd_area_y_origin) - 1))
                .I16(p(qv_pid_ccd_area_x_size))
                .I16(p(qv_pid_ccd_area_y_size))
                .I16(p(qv_pid_ccd_area_x_bin))
                .I16(p(qv_pid_ccd_area_y_bin));
            VendorWrite(kBoardCommand, static_cast<uint16_t>(p(qv_pid_ccd_area_number) - 1), 43,
                        area.Bytes().data(), static_cast<uint32_t>(area.Bytes().size()));
            return hr;
        }
        case qv_std_set_controller_specific_parameter: {
            if (QVParamLong(in, qv_pid_value_token, -1) != qvControllerOpLEDs) return S_OK;
            CQVControllerOperation& op = *m_Operations[qvControllerOpLEDs];
            // The value before this change is kept as the last one set, so it has to be copied
            // before op.value is replaced.
            op.lastSetValue = op.value;
            const bool on = QVParamFlag(in, qv_pid_parameter_value);
            SetLEDs(on);
            op.value = Variant(on);
            return S_OK;
        }
        case qv_std_get_controller_specific_parameter: {
            const int32_t token = QVParamLong(in, qv_pid_value_token, -1);
            // These two are read from the camera when asked for; the LED entry reports the value
            // stored by the last set command. The constructor has added both entries, so the
            // lookup by index finds an existing one.
            if (token == qvControllerOpSinkTemp)
                m_Operations[token]->value = Variant(GetSinkTemp());
            else if (token == qvControllerOpChkStatus)
                m_Operations[token]->value = Variant(GetControllerStatus());
            return S_OK;
        }
        case qv_std_enable_input_trigger:
            ReadIndex(13, 1);
            return S_OK;
        case qv_std_disable_input_trigger:
        case qv_std_disable_all_input_triggers:
            ReadIndex(13, 0);
            return S_OK;
        case qv_std_enable_output_trigger: {
            const int32_t event = QVParamLong(in, qv_pid_trig_event_token);
            // Checked before the mapping below, which would send an unknown event as 3.
            if (event != 0 && event != 7 && event != 8)
                return Fail(E_INVALIDARG, "The output line has no such event", function);
            ReadIndex(12, QVParamLong(in, qv_pid_trig_signal_token) == qvTrigSigTypeTTLHigh ? 1 : 0);
            // Events 0, 7 and 8 are sent as 0, 1 and 3.
            ReadIndex(11, event == 0 ? 0 : event == 7 ? 1 : 3);
            return S_OK;
        }
        case qv_std_disable_output_trigger:
        case qv_std_disable_all_output_triggers:
        case qv_std_get_first_supported_input_trigger:
        case qv_std_get_next_supported_input_trigger:
        case qv_std_get_first_supported_input_trigger_event:
        case qv_std_get_next_supported_input_trigger_event:
        case qv_std_get_first_supported_input_trigger_signal:
        case qv_std_get_next_supported_input_trigger_signal:
        case qv_std_get_first_supported_output_trigger:
        case qv_std_get_next_supported_output_trigger:
        case qv_std_get_first_supported_output_trigger_event:
        case qv_std_get_next_supported_output_trigger_event:
        case qv_std_get_first_supported_output_trigger_signal:
        case qv_std_get_next_supported_output_trigger_signal:
            return S_OK;
        default:
            return CQVOEMVarennaCCDCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVBrindleCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    const auto celsiusToDevice = [&](double celsius) { AddDeviceTemperature(in, out, celsius, qvuDegreesCelcius); };
    const auto operationEntry = [&] {
        if (!out) return;
        // The end of the list is reported as an entry with token -1 and the name "None", not as an
        // error.
        if (m_OperationCursor == m_Operations.end()) {
            out->AddParameter(Variant(int32_t(-1)), qv_pid_value_token);
            out->AddParameter(Variant(-1.0), qv_pid_parameter_value);
            out->AddParameter(Variant(u"None"), qv_pid_short_description);
            return;
        }
        const CQVControllerOperation& op = *m_OperationCursor->second;
        out->AddParameter(Variant(op.id), qv_pid_value_token);
        out->AddParameter(op.value, qv_pid_parameter_value);
        out->AddParameter(Variant(op.name), qv_pid_short_description);
    };
    const auto clear = [out] {
        if (out) out->Clear();
    };
    switch (cmd) {
        case qv_std_init:
            if (m_usbDriverVersion < 1.2)
                m_Logger.Log(3400, "[%s] ****Attempt to run brindle with small buffer driver****\n",
                             "CQVBrindleCtrlr::PostCommandEx");
            // The version comes first, as the request for samples per pixel depends on it.
            ReadFirmwareVersion();
            GetNumberOfPointsPerPixel();
            BuildOutputTriggerList();
            BuildInputTriggerList();
            return CQVOEMVarennaCCDCtrlr::PostCommandEx(cmd, in, out);
        case qv_std_get_firmware_version:
            clear();
            GetLastError();
            if (out) out->AddParameter(Variant(m_strFirmwareVersion), qv_pid_firmware_version);
            return S_OK;
        case qv_std_detector_read_current_temperature:
            clear();
            // The signed cast allows for temperatures below zero: 63986 is -1550, or -15.5
            // degrees. The reply comes from the base class's SendCommandEx, as this class has no
            // case for the command.
            celsiusToDevice(static_cast<int16_t>(ReplyWord()) / 100.0);
            return S_OK;
        case qv_std_detector_read_temperature_set_point:
            clear();
            celsiusToDevice(static_cast<int16_t>(ReplyWord()) / 100);
            return S_OK;
        case qv_std_detector_status:
            clear();
            if (out) out->AddParameter(Variant(false), qv_pid_status);
            return S_OK;
        case qv_std_detector_ready_for_acquisition: {
            clear();
            const bool hardware = FirmwareAbove(0.99);
            // Older firmware was sent no request, so the reply would be left over from another
            // command; it counts as ready. The word is read before GetLastError sends its request.
            const int32_t ready = hardware ? ReplyWord() : 1;
            GetLastError();
            if (out) out->AddParameter(Variant(ready), qv_pid_detector_ready_for_acquisition);
            return S_OK;
        }
        case qv_std_mcd_read_chip_info:
            clear();
            if (!m_chipInfoLoaded) TakeChipRecord();
            AddChipInfoParameters(m_chipInfo, out);
            return S_OK;
        case qv_std_mcd_define_acq_format:
        case qv_std_mcd_define_area:
            clear();
            GetLastError();
            return S_OK;
        case qv_std_get_first_controller_specific_parameter:
            clear();
            m_OperationCursor = m_Operations.begin();
            operationEntry();
            return S_OK;
        case qv_std_get_next_controller_specific_parameter:
            clear();
            // Moving an iterator past the end is undefined, so repeated calls stay there.
            if (m_OperationCursor != m_Operations.end()) ++m_OperationCursor;
            operationEntry();
            return S_OK;
        case qv_std_set_controller_specific_parameter:
            clear();
            return S_OK;
        case qv_std_get_controller_specific_parameter: {
            clear();
            if (!out) return S_OK;
            // find is used rather than [], which would add an empty entry for an unknown token.
            // Such a token is answered with -1.0 and -2.0.
            const auto op = m_Operations.find(QVParamLong(in, qv_pid_value_token, -1));
            out->AddParameter(op == m_Operations.end() ? Variant(-1.0) : op->second->value,
                              qv_pid_parameter_value);
            out->AddParameter(op == m_Operations.end() ? Variant(-2.0) : op->second->lastSetValue,
                              qv_pid_parameter_last_set_value);
            return S_OK;
        }
        case qv_std_controller_specific_parameter_supported: {
            clear();
            const bool known = m_Operations.count(QVParamLong(in, qv_pid_value_token, -1)) != 0;
            if (out) out->AddParameter(Variant(int16_t(known ? -1 : 0)), qv_pid_parameter_value);
            return S_OK;
        }
        default:
            return CQVOEMVarennaCCDCtrlr::PostCommandEx(cmd, in, out);
    }
}
