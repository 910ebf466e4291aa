/*
 * Drives a CCD controller board over USB: it detects the sensor, loads the table files, reads
 * frames through the bulk pipe and cuts them into result areas. A command is sent by
 * SendCommandEx, and PostCommandEx then turns the reply word or the frame into output parameters.
 * Initialisation comes first, because it creates the full-chip area that the frame commands
 * require and finds the pipe indexes that the transfers use. A frame travels from the pipe into
 * m_frame, is reordered into the full-chip object as 32-bit pixels, and is copied or cut from
 * there into one data object per area.
 */
#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/QVHardware/usb_ccd/table_script.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/truncated_int.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// With this request the index selects the board's command and the value carries its argument;
// SendCommandEx, for example, sets the exposure time with index 21 and reads it with 22.
constexpr uint8_t kBoardCommand = 0xB0;
constexpr uint8_t kI2cBlock = 0xB3;
constexpr uint8_t kRegisterWrite = 0xB5;
constexpr uint8_t kRegisterRead = 0xB6;
constexpr uint16_t kPortCPins = 0x7F9B;
// Equal to 190,320 two-byte samples, or 244 rows of the 780 samples that RearrangeData steps by
// for this sensor. It skips the first row and takes 242.
constexpr uint32_t kTC341FrameBytes = 380'640;

// Widens char by char without any code page conversion, which is right for ASCII only, such as the
// digits it is given here.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

constexpr uint16_t kStringLanguage = 0x001B;

}  // namespace

CQVOEMCCD::CQVOEMCCD(const qvstream& stream) : CQVUSBCCDCtrlr(stream) {
    // The name and sizes set here are those of the TC241. DetermineControllerAndChipID replaces
    // them when it finds the other sensor and otherwise leaves them standing.
    m_strControllerName = u"Pivett Controller (TC241)";
    m_chipInfo.activeX = 753;
    m_chipInfo.activeY = 244;
    m_rowStartOffset = 9;
    m_chipInfoLoaded = false;
    m_areaCount = 0;
    m_temperatureUnits = 27;
    // Starting at the end makes a "next" request that comes before any "first" answer with the
    // end-of-list entry.
    m_specificCursor = m_specificParameters.end();
    BuildGainList();
}

CQVOEMCCD::~CQVOEMCCD() = default;

// --- board access ------------------------------------------------------------

HRESULT CQVOEMCCD::WriteRegister(uint16_t address, uint8_t value) {
    // The register's value travels in the request's value field and its address in the index, with
    // no data block. The result is S_OK in every case, so testing it tells nothing about the
    // write.
    VendorWrite(kRegisterWrite, value, address);
    return S_OK;
}

HRESULT CQVOEMCCD::ReadRegister(uint16_t address, uint8_t* value) {
    uint8_t byte = 0;
    // A read the board answers without its byte has read nothing.
    if (VendorRequest(m_pPort.get(), 1, kRegisterRead, 0, address, &byte, 1) < 1) return E_FAIL;
    // The pointer may be null, in which case the call only checks that the board answers.
    if (value) *value = byte;
    return S_OK;
}

HRESULT CQVOEMCCD::WriteControllerData(uint16_t device, const uint8_t* bytes, int32_t count) {
    // The length is kept to one byte, so callers must stay at or below 255: a count of 300 would
    // send 44 bytes. Index 1 writes a block and index 2, in ReadControllerData, reads one.
    VendorWrite(kI2cBlock, device, 1, bytes, static_cast<uint32_t>(count & 0xFF));
    return S_OK;
}

HRESULT CQVOEMCCD::ReadControllerData(uint16_t device, uint8_t* buffer, int32_t count) {
    const uint32_t length = static_cast<uint32_t>(count & 0xFF);
    // A port failure raises; a head that answers short has not been read.
    if (VendorRequest(m_pPort.get(), 1, kI2cBlock, device, 2, buffer, length) < length)
        return E_FAIL;
    return S_OK;
}

HRESULT CQVOEMCCD::SendInitDone(uint16_t value) {
    VendorWrite(kBoardCommand, value, 9);
    return S_OK;
}

// Register 0x4001 holds 0x10 throughout the sequence and goes back to 0 last. ReadData uses the
// same register around its final packet and also leaves it at 0. The argument is not used.
int32_t CQVOEMCCD::StartSequence(int32_t) {
    WriteRegister(0x4001, 0x10);
    for (int i = 0; i < 3; ++i) WriteRegister(0x403E, 0);
    Wait(1);
    WriteRegister(0x4019, 0xD1);
    Wait(1);
    WriteRegister(0x4001, 0);
    return 0;
}

int32_t CQVOEMCCD::BuildGainList() {
    m_gains.clear();
    // The step test is what ends the loop for a zero or negative step, which would otherwise add
    // entries without end. The limit itself is excluded: step 10 and limit 30 give gains 0, 10 and
    // 20.
    for (int32_t token = 0; m_gainStep > 0 && token < m_gainLimit; token += m_gainStep)
        m_gains.push_back({token, u"Gain " + wide(std::to_string(token))});
    m_gainCursor = 0;
    return 0;
}

// Bit 2 of the port register tells the sensors apart: pins of 0x04 mean TC241, pins of 0x03 mean
// TC341. A failed read reports an error and changes neither the type nor the sizes.
bool CQVOEMCCD::DetermineControllerAndChipID() {
    uint8_t pins = 0;
    if (FAILED(ReadRegister(kPortCPins, &pins))) {
        Fail(E_FAIL, "The board did not tell its sensor type",
             "CQVOEMCCD::DetermineControllerAndChipID");
        return false;
    }
    const int bit2 = (pins >> 2) & 1;
    m_Logger.Log(3400, "[%s] Address IN C [%i]\n", "CQVOEMCCD::DetermineControllerAndChipID",
                 int(pins));
    if (bit2) {
        m_sensorType = 0;
        m_Logger.Log(3400, "[%s] Chip Type TC241 --> Bit2[%i]\n",
                     "CQVOEMCCD::DetermineControllerAndChipID", bit2);
        return true;
    }
    // The frame size and the active size are set together because they serve different steps:
    // FullChipGeometry builds the area from the first, while FrameBytes counts with the second.
    m_frameWidth = 754;
    m_frameHeight = 242;
    m_sensorType = 1;
    m_strControllerName = u"Pivett 2 Controller (TC341)";
    m_columnOffset = 26;
    m_chipInfo.activeX = 754;
    m_chipInfo.activeY = 242;
    m_Logger.Log(3400, "[%s] Chip Type Set to TC341 --> Bit2[%i]\n",
                 "CQVOEMCCD::DetermineControllerAndChipID", bit2);
    return true;
}

// Asks the controlling device for its folder first. Without a device, or when its path is missing
// or empty, the "Tab" folder under the user data folder is used.
std::filesystem::path CQVOEMCCD::GetSupportFilesPath() {
    ComPtr<IQVSystemReqd> detector = ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(1, 1, -1));
    if (detector) {
        kestrola::com::BSTR path = nullptr;
        if (SUCCEEDED(detector->get_SupportFilesPath(&path)) && path) {
            std::u16string text(kestrola::com::bstrView(path));
            // bstrView only looks into the string, so the text is copied before the string is
            // freed.
            kestrola::com::SysFreeString(path);
            if (!text.empty()) {
                if (text.back() != u'\\' && text.back() != u'/') text += u'\\';
                return kestrola::os::mapPath(text);
            }
        }
    }
    return kestrola::os::userDataFolder() / "Tab";
}

// --- initialisation ----------------------------------------------------------

CQVAreaInfo CQVOEMCCD::FullChipGeometry() const {
    CQVAreaInfo area;
    area.xSize = m_frameWidth;
    area.ySize = m_frameHeight;
    area.xBin = area.yBin = 1;
    return area;
}

// The sensor type chooses the names, for example "PixelRamTC341" for type 1, so the sensor has to
// be identified before this is called. ReadStateFiles sends the files in the order given here.
std::vector<std::filesystem::path> CQVOEMCCD::InitTableFiles() {
    const char* suffix = m_sensorType == 1 ? "TC341" : m_sensorType == 2 ? "TC247b" : "";
    const std::filesystem::path folder = GetSupportFilesPath();
    return {folder / (std::string("PixelRam") + suffix), folder / (std::string("ScanRam") + suffix),
            folder / (std::string("StartState") + suffix)};
}

// The object is made as Int32 because RearrangeData writes its pixels through an int32_t pointer;
// changing one means changing the other. m_fullChip is replaced only once the object exists, so a
// failure here leaves it as it was.
HRESULT CQVOEMCCD::CreateFullChipArea(const CQVAreaInfo& geometry) {
    auto area = std::make_unique<CQVAreaInfo>(geometry);
    ComPtr<IQVDataProvider> object;
    const HRESULT hr = NewAreaObject(*area, qvDFInt32, &object);
    if (FAILED(hr)) return Fail(hr, "Could not create the data object", "CQVOEMCCD::SendCommandEx");
    object->put_SignalIndex(static_cast<int32_t>(area->areaNumber) + 1);
    area->data = object;
    m_fullChip = std::move(area);
    return S_OK;
}

// Sends the files one after another and stops at the first that cannot be opened. The tables
// before that one have already gone to the board by then, and the pipes are not looked up.
bool CQVOEMCCD::ReadStateFiles(const std::vector<std::filesystem::path>& files) {
    static const char* const kEnds[] = {"End 1st Table [%ld]\n", "End 2nd Table [%ld]\n",
                                        "End 3rd Table [%ld]\n"};
    const uint32_t start = kestrola::os::tickCount();
    CQVTableScript script(*this);
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream file(files[i]);
        if (!file) {
            m_Logger.Log(3400, "[%s] Config File [%s] not found\n", "CQVOEMCCD::ReadStateFiles",
                         files[i].string().c_str());
            return false;
        }
        if (i == 0) m_Logger.Log(3400, "Starting Table load [%ld]\n", long(start));
        // Reading word by word and joining the pieces drops all white space, line ends included,
        // so the parser sees one unbroken string: "a b" and "a", "b" on two lines both become
        // "ab".
        std::string text, word;
        while (file >> word) text += word;
        // An empty file sends nothing (rather than the previous file again). A
        // damaged command ends the parse; the commands before it still go out.
        if (!text.empty()) {
            m_Logger.Log(3400, "Before Parse [%ld]\n", long(kestrola::os::tickCount()));
            if (!script.Parse(text))
                m_Logger.Log(1, "[%s] Config File [%s] has a damaged command\n",
                             "CQVOEMCCD::ReadStateFiles", files[i].string().c_str());
            m_Logger.Log(3400, "After Parse [%ld]\n", long(kestrola::os::tickCount()));
            script.Execute();
        }
        // A list longer than three files goes on using the third message.
        m_Logger.Log(3400, kEnds[std::min<size_t>(i, 2)], long(kestrola::os::tickCount()));
    }
    m_Logger.Log(3400, "Total Table Load[%ld]\n",
                 long(kestrola::os::tickDiff(kestrola::os::tickCount(), start)));
    // A driver error leaves this function as an exception, not as false;
    // CQVNoctane::ReadStateFiles catches it for itself.
    TakePipesAndDriverVersion();
    return true;
}

void CQVOEMCCD::TakePipesAndDriverVersion() {
    // The pipe indexes of the three endpoints and the driver version.
    CQVUSBDeviceInfo info;
    QueryUSBDevice(&info);
    CQVByteReader head(info.pipes, QVByteOrder::little);
    // The pipe count sits at byte 12 and 20-byte records follow from byte 16, with the endpoint
    // address at byte 2 of each. Record 1 thus has its address at 16 + 20 + 2 = 38.
    head.Seek(12);
    const uint32_t count = head.U32();
    // The second test keeps a wrong count from reading past the block and also stops n before it
    // can wrap: in a 296-byte block the last record looked at is number 13.
    for (uint8_t n = 0; n < count && 16 + 20 * size_t(n) + 3 <= info.pipes.size(); ++n) {
        const uint8_t address = info.pipes[16 + 20 * size_t(n) + 2];
        // An endpoint that is not listed leaves its pipe index as it was; if an address is listed
        // twice, the later record wins.
        if (address == uint8_t(m_commandOutEndpoint)) m_commandPipe = n;
        if (address == uint8_t(m_replyInEndpoint)) m_replyPipe = n;
        if (address == uint8_t(m_bulkInEndpoint)) m_bulkPipe = n;
    }
    const uint16_t major = info.driverMajor, minor = info.driverMinor;
    // The two numbers are joined as text and read back as a decimal, so major 1 and minor 20 give
    // 1.2.
    m_usbDriverVersion = std::atof((std::to_string(major) + "." + std::to_string(minor)).c_str());
    m_Logger.Log(3400, "***USB Driver Version: [%.4f]***\n", m_usbDriverVersion);
}

// Collects descriptors, strings, pipe data and driver version in one pass. A refused request
// raises _com_error and ends the query, except for the two strings; the return value is true
// whenever the end is reached.
bool CQVOEMCCD::QueryUSBDevice(CQVUSBDeviceInfo* info) {
    using namespace kestrola::hw;
    IICommunications* port = m_pPort.get();
    DriverRequest(port, kEzDeviceDescriptor, nullptr, 0, info->deviceDescriptor.data(), 18);
    // The first, short read is there for the total length in bytes 2 and 3, low byte first: 0x20,
    // 0x00 means 32 bytes. The second read then fetches that much.
    std::array<uint8_t, 10> head{};
    DriverRequest(port, kEzConfigurationDescriptor, nullptr, 0, head.data(), 10);
    std::copy_n(head.begin(), 9, info->configurationDescriptor.begin());
    const uint16_t total = static_cast<uint16_t>(head[2] | head[3] << 8);
    // At least nine bytes are kept even if the board reports a smaller total, so whole[0] below
    // always exists.
    std::vector<uint8_t> whole(std::max<size_t>(total, 9), 0);
    DriverRequest(port, kEzConfigurationDescriptor, nullptr, 0, whole.data(),
                  static_cast<uint32_t>(whole.size()));
    size_t at = whole[0];
    if (at + 9 <= whole.size()) std::copy_n(whole.begin() + std::ptrdiff_t(at), 9, info->interfaceDescriptor.begin());
    // Each descriptor starts with its own length, which leads to the next one. The minimum of 1
    // keeps a zero length from holding the position in place.
    at += std::max<size_t>(whole.size() > at ? whole[at] : 9, 1);
    for (auto& endpoint : info->endpoints) {
        if (at + 8 > whole.size()) break;
        std::copy_n(whole.begin() + std::ptrdiff_t(at), 8, endpoint.begin());
        at += std::max<size_t>(whole[at], 1);
    }
    // Strings 1 and 2 in language 27, as every board of the family is asked.
    for (auto [index, text] : {std::pair{uint8_t(1), &info->string1}, {uint8_t(2), &info->string2}}) {
        uint8_t request[4] = {index, 0, uint8_t(kStringLanguage), uint8_t(kStringLanguage >> 8)};
        // Cleared first so that a string the board refuses reads as zeros, not as what an earlier
        // query left.
        text->fill(0);
        // A string that cannot be read does not end the query; the pipe data and version after it
        // are still needed.
        try {
            DriverRequest(port, kEzStringDescriptor, request, 4, text->data(), 100);
        } catch (const _com_error&) {
        }
    }
    DriverRequest(port, kEzPipeInfo, nullptr, 0, info->pipes.data(), 296);
    uint8_t version[6] = {};
    DriverRequest(port, kEzDriverVersion, nullptr, 0, version, sizeof version);
    CQVByteReader v(version, QVByteOrder::little);
    info->driverMajor = v.U16();
    info->driverMinor = v.U16();
    info->driverBuild = v.U16();
    uint8_t frame[4] = {};
    DriverRequest(port, kEzResetPipe, nullptr, 0, frame, 4);
    info->frameNumber = CQVByteReader(frame, QVByteOrder::little).U32();
    return true;
}

// --- frame read --------------------------------------------------------------

size_t CQVOEMCCD::FrameBytes() const {
    if (m_sensorType == 1) return kTC341FrameBytes;
    // Negative sizes count as 0, as they would become huge when converted to size_t. RearrangeData
    // steps 776 samples a row for the TC241, so 753 active pixels go with 23 dummy ones: 776 * 244
    // * 2 = 378,688 bytes.
    return size_t(std::max(0, m_dummyPixels + m_chipInfo.activeX)) *
           size_t(std::max(0, m_chipInfo.activeY)) * 2;
}

HRESULT CQVOEMCCD::PrepareFrameBuffer(size_t bytes, size_t tail, std::string* why) {
    if (bytes > kMaxFrameBytes) {
        *why = "The frame is larger than the frame buffer";
        return E_FAIL;
    }
    // The tail leaves room for the last packet, which is read whole even when only part of it
    // belongs to the frame. The sum is rounded up to two-byte samples: 1001 bytes and a tail of 64
    // need 533.
    const size_t samples = (bytes + tail + 1) / 2;
    // The buffer only grows. After a larger frame it keeps its size, and the samples behind a
    // smaller one are old data.
    if (m_frame.size() < samples) m_frame.resize(samples);
    return S_OK;
}

HRESULT CQVOEMCCD::TransferFrame(kestrola::hw::IICommunications* port, size_t total,
                                 const FrameTransfer& how, std::string* why) {
    return TransferFrame(port, {reinterpret_cast<uint8_t*>(m_frame.data()), m_frame.size() * 2},
                         total, how, why);
}

HRESULT CQVOEMCCD::TransferFrame(kestrola::hw::IICommunications* port,
                                 std::span<uint8_t> destination, size_t total,
                                 const FrameTransfer& how, std::string* why) {
    // Checked before anything is read: a chunk of 0 would never shorten the remainder, and a
    // packet size of 0 would divide by zero.
    if (how.chunk == 0 || how.tailPacket == 0) {
        *why = "The bulk pipe has no transfer size";
        return E_FAIL;
    }
    uint8_t pipe[4] = {m_bulkPipe, 0, 0, 0};
    uint8_t* buffer = destination.data();
    const size_t room = destination.size();
    const auto read = [&](size_t at, uint32_t bytes) -> HRESULT {
        // Tested for every read, since the final packet may reach beyond the frame's own length
        // and the destination may be the caller's.
        if (at + bytes > room) {
            *why = "A read would pass the end of the frame buffer";
            return E_FAIL;
        }
        try {
            const uint32_t got =
                DriverRequest(port, kestrola::hw::kEzBulkRead, pipe, sizeof pipe, buffer + at, bytes);
            // Set before the length is judged, so after a short read the caller still learns how
            // much of the frame arrived. The minimum keeps a driver's larger answer from counting
            // beyond the request.
            if (how.received) *how.received = at + std::min(got, bytes);
            if (got < bytes) {
                *why = "The board sent an incomplete frame";
                return E_FAIL;
            }
        } catch (const _com_error& error) {
            *why = "The frame's bulk read failed";
            return error.Error();
        }
        return S_OK;
    };
    if (how.received) *how.received = 0;
    // The frame is read in three steps: full chunks, then the whole packets left, then one packet
    // for the rest. With total 1000, chunk 400 and packet 64 the reads are 400, 400, 192 and 64;
    // only 8 bytes of the last belong to the frame, and the buffer needs 1056.
    size_t remaining = total, at = 0;
    while (remaining > how.chunk) {
        if (HRESULT hr = read(at, how.chunk); FAILED(hr)) return hr;
        at += how.chunk;
        remaining -= how.chunk;
    }
    if (const size_t whole = remaining / how.tailPacket * how.tailPacket; whole > 0) {
        if (HRESULT hr = read(at, static_cast<uint32_t>(whole)); FAILED(hr)) return hr;
        at += whole;
        remaining -= whole;
    }
    if (remaining == 0) return S_OK;
    // The board sends its last part packet on request, in a whole packet.
    if (how.beforeTail) how.beforeTail(static_cast<uint32_t>(remaining));
    // The result is held back until afterTail has run, so the board is taken out of its tail state
    // even when this read fails. The received count includes the packet's filling and may exceed
    // the total.
    const HRESULT hr = read(at, how.tailPacket);
    if (how.afterTail) how.afterTail(static_cast<uint32_t>(remaining));
    return hr;
}

HRESULT CQVOEMCCD::ReadData() {
    const size_t total = FrameBytes();
    std::string why;
    // The spare packet is reserved here because TransferFrame checks the buffer's size but never
    // enlarges it.
    HRESULT hr = PrepareFrameBuffer(total, kTailPacket, &why);
    if (SUCCEEDED(hr)) {
        SetReadoutStartTime();
        FrameTransfer how;
        // Writing 8 to the register asks the board for its part packet, and the 0 afterwards
        // returns it to the state StartSequence leaves.
        how.beforeTail = [this](uint32_t) { WriteRegister(0x4001, 8); };
        how.afterTail = [this](uint32_t) { WriteRegister(0x4001, 0); };
        hr = TransferFrame(m_pPort.get(), total, how, &why);
    }
    if (FAILED(hr)) return Fail(hr, why.c_str(), "CQVOEMCCD::ReadData");
    SetReadoutEndTime();
    return 0;
}

// Turns the raw samples into rows of 32-bit pixels. Its size comes from m_fullChip, not from the
// object passed in, so that object must hold at least that many rows and columns.
HRESULT CQVOEMCCD::RearrangeData(IQVDataProvider* data) {
    if (!data || !m_fullChip) return E_POINTER;
    Variant pointer;
    if (FAILED(data->GetDataPtr(pointer.put())) || !pointer.byref) return E_POINTER;
    auto* out = static_cast<int32_t*>(pointer.byref);
    const CQVAreaInfo& area = *m_fullChip;
    const int32_t rows = area.Rows(), columns = area.Columns();
    const size_t samples = m_frame.size();
    // A position beyond the buffer reads as 0, so offsets that do not suit the frame give dark
    // pixels and no access outside it.
    auto sample = [&](size_t i) -> int32_t { return i < samples ? m_frame[i] : 0; };
    if (m_bytesPerSample == 2 && m_sensorType == 0) {
        for (int32_t r = 0; r < rows; ++r) {
            // Each raw row holds 776 samples, and the offset skips those before the first: with an
            // offset of 9, row 1 starts at sample 785.
            const size_t start = size_t(r) * 776 + size_t(m_rowStartOffset);
            int32_t* row = out + size_t(r) * size_t(columns);
            // Three output taps of 251 pixels, interleaved.
            int32_t k = 0;
            // Each step takes one sample from every tap, giving three neighbouring pixels. In row
            // 0 with an offset of 9, pixels 0, 1 and 2 come from samples 17, 276 and 534. After
            // 251 steps the 753 columns are full; the test on k protects a narrower area.
            for (size_t n = 0; n < 251; ++n)
                for (size_t tap : {size_t(8), size_t(267), size_t(525)})
                    if (k < columns) row[k++] = sample(start + tap + n);
        }
    } else if (m_bytesPerSample == 2 && m_sensorType == 1) {
        for (int32_t r = 0; r < rows; ++r) {
            // One raw row is skipped by the r + 1. With offsets of 9 and 26, the first pixel of
            // row 0 is sample 780 + 35 = 815.
            const size_t start =
                size_t(r + 1) * 780 + size_t(m_rowStartOffset) + size_t(m_columnOffset);
            for (int32_t c = 0; c < columns; ++c)
                out[size_t(r) * size_t(columns) + size_t(c)] = sample(start + size_t(c));
        }
    } else if (m_bytesPerSample == 4) {
        // Four-byte samples are already in the output format and are copied as they lie. The
        // smaller of the two sizes is taken, so neither the object nor the frame buffer is
        // overrun.
        const size_t bytes = std::min(size_t(rows) * size_t(columns) * 4, samples * 2);
        std::memcpy(out, m_frame.data(), bytes);
    } else if (m_bytesPerSample != 2) {
        QVErrorPrompt().Ask({u"Unsupported Data Type", u"Error", MB_OK});
        return Fail(E_FAIL, "Unsupported Data Type", "CQVOEMCCD::RearrangeData");
    }
    return 0;
}

// --- results -----------------------------------------------------------------

void CQVOEMCCD::LabelAxes(IQVDataProvider* data) {
    data->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Pixels"));
    data->SetPropertyValue(qvDIPXAxisUnitsString, Variant(u"Pixel#"));
    data->SetPropertyValue(qvDIPYAxisLabel, Variant(u"Intensity"));
    data->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"Counts"));
}

// Checks all areas first, then reorders the frame once and makes one data object per area. Areas
// are numbered from 1, and that number also becomes the object's signal index.
HRESULT CQVOEMCCD::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    const char* const function = "CQVOEMCCD::ReadAndFillResultsObject";
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", function);
    if (!m_fullChip || !m_fullChip->data)
        return Fail(E_FAIL, "The controller is not initialised", function);
    // Every counted area must have been defined, before anything is made: an
    // undefined one has nothing to cut, and in copy mode each would take a
    // whole frame (a huge count would use up the memory).
    const auto defined = m_areas.find(1);
    const size_t definedCount = defined == m_areas.end() ? 0 : defined->second.size();
    if (m_areaCount > 0 && static_cast<size_t>(m_areaCount) > definedCount)
        return Fail(E_INVALIDARG, "An area of the acquisition format is not defined", function);
    // The count alone does not prove that numbers 1 to m_areaCount are there, so each is looked
    // up. The iterator is valid inside the loop, because a positive count without any defined area
    // was refused just above.
    for (int32_t i = 1; i <= m_areaCount; ++i) {
        const auto record = defined->second.find(static_cast<uint32_t>(i));
        if (record == defined->second.end() || record->second->Columns() < 1 ||
            record->second->Rows() < 1)
            return Fail(E_INVALIDARG, "An area of the acquisition format is not defined", function);
    }
    // Cleared only after the checks, so a refused request leaves the caller's earlier results in
    // place.
    results->Clear();
    if (HRESULT hr = RearrangeData(m_fullChip->data.get()); FAILED(hr)) return hr;
    for (int32_t i = 1; i <= m_areaCount; ++i) {
        const std::u16string id = QVAreaResultName(i, 1);
        CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(i), 1);
        ComPtr<IQVDataObject> made;
        const HRESULT hr =
            m_areaCopyMode == 1
                ? m_fullChip->data->MakeCopy(made.put())
                : m_fullChip->data->GetSubRegionAsDataObject(area->xOrigin, area->xSize,
                                                             area->yOrigin, area->ySize,
                                                             area->xBin, area->yBin, made.put());
        // A failure here ends the loop, but the areas already appended stay in the results.
        if (FAILED(hr) || !made) return Fail(FAILED(hr) ? hr : E_FAIL, "Could not cut the area", function);
        ComPtr<IQVDataProvider> object;
        made->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(object.put()));
        if (!object) return Fail(E_NOINTERFACE, "Could not cut the area", function);
        // The area holds the same object that goes into the results, so both refer to one set of
        // pixels.
        area->data = object;
        object->put_SignalIndex(i);
        object->put_Description(kestrola::com::BStr(id).get());
        LabelAxes(object.get());
        results->AppendDataObject(object.get(), Variant(id));
    }
    return 0;
}

// --- commands ----------------------------------------------------------------

bool CQVOEMCCD::ConvertForDevice(IQVParameterList* in, double value, int32_t from, int32_t to,
                                 double* result) {
    return QVConvertForDetector(*this, in, Variant(value), from, to, result);
}

// Converts the requested temperature to the board's units, with three outcomes. S_OK means *whole
// is set, a failure code means the value was refused, and S_FALSE means there was no device or no
// conversion, so there is nothing to send.
HRESULT CQVOEMCCD::SetPointIn(IQVParameterList* in, int32_t units, int32_t* whole,
                              const char* function) {
    ComPtr<IQVSystemReqd> device = GetSystemDevice();
    qvUnits deviceUnits{};
    Variant ignored;
    if (!device || FAILED(device->GetDefaultUnits(qvutTemperature, &deviceUnits, ignored.put())))
        return S_FALSE;
    Variant t;
    if (in) in->GetParameterById(qv_pid_temperature, t.put());
    double value = 0, converted = 0;
    t.toDouble(&value);
    if (!ConvertForDevice(in, value, deviceUnits, units, &converted)) return S_FALSE;
    // A set point that no 32-bit integer holds (or no number) is refused:
    // nothing is sent, and the command does not answer success.
    Variant asLong(converted);
    if (const HRESULT hr = asLong.changeType(VT_I4); FAILED(hr))
        return Fail(hr, "The temperature set point is beyond the board's range", function);
    *whole = asLong.lVal;
    return S_OK;
}

HRESULT CQVOEMCCD::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The base class is not told of an initialisation, and its result for other commands is not
    // passed on.
    if (cmd != qv_std_init) CQVUSBCCDCtrlr::PreCommandEx(cmd, in);
    return S_OK;
}

HRESULT CQVOEMCCD::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The word stays in the reply buffer, where PostCommandEx picks it up with ReplyWord. No other
    // board request may come between the two.
    const auto read = [this](uint16_t index) {
        // The reply word is the answer: a reply without it is no reading.
        if (VendorReadReply(kBoardCommand, 0, index) < 2)
            return Fail(E_FAIL, "The board did not answer", "CQVOEMCCD::SendCommandEx");
        return S_OK;
    };
    const auto write = [this](uint16_t index, uint16_t value) {
        VendorWrite(kBoardCommand, value, index);
        return S_OK;
    };
    switch (cmd) {
        case qv_std_init: {
            // Dropped first, so that an initialisation that fails on the way leaves no area behind
            // and later frame requests are refused. The sensor is identified next because both the
            // area's size and the table names depend on it.
            m_fullChip.reset();
            IdentifySensor();
            if (HRESULT hr = CreateFullChipArea(FullChipGeometry()); FAILED(hr)) return hr;
            m_areaCount = 1;
            if (!ReadStateFiles(InitTableFiles()))
                return Fail(E_FAIL, "A table file is missing", "CQVOEMCCD::SendCommandEx");
            return S_OK;
        }
        case qv_std_detector_set_exposure_time: {
            Variant time;
            if (in) in->GetParameterById(qv_pid_integration_time, time.put());
            double value = 0, ms = 0;
            time.toDouble(&value);
            if (!ConvertForDevice(in, value, QVParamLong(in, qv_pid_units_default),
                                  qvuMilliseconds, &ms))
                return Fail(E_POINTER, "Converter NULL", "CQVOEMCCD::::SendCommandEx");
            // The board takes the exposure as a 16-bit word in milliseconds, so 1.5 seconds is
            // sent as 1500.
            return write(21, kestrola::hw::TruncLow16(ms));
        }
        case qv_std_detector_get_exposure_time:
            return read(22);
        case qv_std_detector_set_gain:
            return write(37, static_cast<uint16_t>(QVParamLong(in, qv_pid_gain)));
        case qv_std_detector_read_gain:
            return read(38);
        case qv_std_detector_read_current_temperature:
            return read(29);
        case qv_std_detector_set_temperature_set_point: {
            int32_t board = 0;
            const HRESULT hr =
                SetPointIn(in, m_temperatureUnits, &board, "CQVOEMCCD::SendCommandEx");
            // S_FALSE is answered as success although nothing was written; only a refused value is
            // reported as an error.
            if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
            return write(25, static_cast<uint16_t>(board));
        }
        case qv_std_detector_read_temperature_set_point:
            return read(26);
        case qv_std_detector_start:
            // Taken ahead of the start sequence, so the measured time includes its waits.
            SetAcqStartTime();
            StartSequence(0);
            WriteRegister(0x400C, 0);
            WriteRegister(0x400D, 2);
            WriteRegister(0x4017, 0);
            return S_OK;
        case qv_std_detector_status:
            // The board is not asked; PostCommandEx reports status 0.
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result:
            if (!m_fullChip) return Fail(E_FAIL, "The controller is not initialised", "CQVOEMCCD::SendCommandEx");
            // Both commands read the frame from the board, but only the result command has it
            // reordered and cut into areas by this class's PostCommandEx.
            return ReadData();
        case qv_std_mcd_define_acq_format:
            // A new format discards the areas of the last one. They must be defined again before a
            // result is requested, as ReadAndFillResultsObject refuses a count without its areas.
            ClearAreas();
            m_areaCount = QVParamLong(in, qv_pid_ccd_num_areas);
            return S_OK;
        case qv_std_mcd_define_area:
            return m_areasHandledByController ? S_OK : DefineArea(in);
        // These need nothing from the board at this stage. Returning here keeps them from the base
        // class's SendCommandEx.
        case qv_std_detector_get_data_size:
        case qv_std_detector_select_adc:
        case qv_std_mcd_read_chip_info:
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
        case qv_std_mcd_get_first_available_adc:
        case qv_std_mcd_get_next_available_adc:
        case qv_std_mcd_get_current_adc:
        case qv_std_get_first_controller_specific_parameter:
        case qv_std_get_next_controller_specific_parameter:
            return S_OK;
        default:
            return CQVUSBCCDCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVOEMCCD::PostChipInfo(IQVParameterList* out, bool fromFrame) {
    // Both sizes are saved before the record is reset, which clears its other fields too. The new
    // active size also feeds FrameBytes, so this answer affects how much later TC241 reads ask
    // for.
    const int32_t x = fromFrame ? m_frameWidth : m_chipInfo.activeX;
    const int32_t y = fromFrame ? m_frameHeight : m_chipInfo.activeY;
    m_chipInfo = CQVChipInfo{};
    m_chipInfo.activeX = x;
    m_chipInfo.activeY = y;
    AddChipInfoParameters(m_chipInfo, out);
    return S_OK;
}

void CQVOEMCCD::PostSpecificParameterEntry(IQVParameterList* out) {
    if (m_specificCursor == m_specificParameters.end()) {
        out->AddParameter(Variant(int32_t(-1)), qv_pid_value_token);
        out->AddParameter(Variant(u"End of List"), qv_pid_short_description);
        out->AddParameter(Variant(-1.0), qv_pid_parameter_value);
        return;
    }
    const int32_t token = m_specificCursor->first;
    // The controller's own command lists are reused for the inner request, so `out` must be a
    // different list from m_pCmdOut or its entries would be lost.
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    m_pCmdIn->AddParameter(Variant(token), qv_pid_value_token);
    ExecuteCommandExLocal(qv_std_get_controller_specific_parameter, m_pCmdIn.get(),
                          m_pCmdOut.get());
    Variant value;
    m_pCmdOut->GetParameterById(qv_pid_parameter_value, value.put());
    double number = 0;
    value.toDouble(&number);
    out->AddParameter(Variant(token), qv_pid_value_token);
    out->AddParameter(Variant(m_specificCursor->second), qv_pid_short_description);
    out->AddParameter(Variant(number), qv_pid_parameter_value);
}

HRESULT CQVOEMCCD::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    // Emptied before any case runs, so a command that adds nothing leaves no values from an
    // earlier call.
    if (out) out->Clear();
    const auto gainEntry = [&] {
        if (!out) return;
        // A cursor at the end of the list, or an empty list, gives token -1 and the closing text.
        const bool at = m_gainCursor < m_gains.size();
        out->AddParameter(Variant(at ? m_gains[m_gainCursor].token : int32_t(-1)),
                          qv_pid_value_token);
        out->AddParameter(Variant(at ? m_gains[m_gainCursor].text : std::u16string(u"End Of List")),
                          qv_pid_short_description);
    };
    switch (cmd) {
        case qv_std_init:
            // Sent in this phase and not in SendCommandEx, so it follows the loading of the
            // tables.
            SendInitDone(1);
            return S_OK;
        case qv_std_get_firmware_version:
            // The version reported is the controller's name, which the sensor check may have
            // changed; no request goes to the board.
            m_strFirmwareVersion = m_strControllerName;
            if (out) out->AddParameter(Variant(m_strFirmwareVersion), qv_pid_firmware_version);
            return S_OK;
        case qv_std_detector_get_exposure_time:
            if (out) out->AddParameter(Variant(int32_t(ReplyWord())), qv_pid_integration_time);
            return S_OK;
        case qv_std_detector_read_gain:
            if (out) out->AddParameter(Variant(int32_t(ReplyWord())), qv_pid_gain);
            return S_OK;
        case qv_std_detector_status:
            if (out) out->AddParameter(Variant(int32_t(0)), qv_pid_status);
            return S_OK;
        case qv_std_detector_read_current_temperature:
        case qv_std_detector_read_temperature_set_point:
            AddDeviceTemperature(in, out, ReplyWord(), m_temperatureUnits);
            return S_OK;
        case qv_std_detector_get_result: {
            SetProcessingStartTime();
            const HRESULT hr = ReadAndFillResultsObject(in, out);
            // The end times are taken and the timing shown for a failed result as well; the error
            // is returned only afterwards.
            SetProcessingEndTime();
            SetAcqEndTime();
            ShowAcqTiming();
            return FAILED(hr) ? hr : S_OK;
        }
        case qv_std_detector_get_first_available_gain:
            m_gainCursor = 0;
            gainEntry();
            return S_OK;
        case qv_std_detector_get_next_available_gain:
            // The cursor stops at the list's size, so further requests keep answering with the end
            // entry.
            if (m_gainCursor < m_gains.size()) ++m_gainCursor;
            gainEntry();
            return S_OK;
        case qv_std_mcd_read_chip_info:
            return PostChipInfo(out, true);
        case qv_std_mcd_get_first_available_adc:
            if (!out) return S_OK;
            // The list has a single entry with token 0, so the "next" command can answer the end
            // at once and needs no cursor.
            out->AddParameter(Variant(int32_t(0)), qv_pid_value_token);
            out->AddParameter(Variant(u"16 Bit"), qv_pid_short_description);
            out->AddParameter(Variant(u"16 Bit ADC"), qv_pid_long_description);
            return S_OK;
        case qv_std_mcd_get_next_available_adc:
            if (!out) return S_OK;
            out->AddParameter(Variant(int32_t(-1)), qv_pid_value_token);
            out->AddParameter(Variant(u"End Of List"), qv_pid_short_description);
            out->AddParameter(Variant(u"End Of List"), qv_pid_long_description);
            return S_OK;
        case qv_std_mcd_get_current_adc:
            if (out) out->AddParameter(Variant(m_adc), qv_pid_value_token);
            return S_OK;
        case qv_std_get_first_controller_specific_parameter:
            m_specificCursor = m_specificParameters.begin();
            if (out) PostSpecificParameterEntry(out);
            return S_OK;
        case qv_std_get_next_controller_specific_parameter:
            // Moving an iterator past the end is undefined, so repeated requests stay there and
            // get the end-of-list entry again.
            if (m_specificCursor != m_specificParameters.end()) ++m_specificCursor;
            if (out) PostSpecificParameterEntry(out);
            return S_OK;
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_set_gain:
        case qv_std_detector_set_temperature_set_point:
        case qv_std_detector_start:
            // Their work was done in SendCommandEx and they have no values to return, so the base
            // class is not called.
            return S_OK;
        default:
            return CQVUSBCCDCtrlr::PostCommandEx(cmd, in, out);
    }
}
