#pragma once
// The OEM CCD controller board (TC241 or TC341 head behind an EZ-USB board)
// and the base of the Varenna and Amberwick variants. Its protocol:
//   0xB0  board command: value = argument, index = command code
//   0xB3  I2C block on the head: value = device address, index 1 write, 2 read
//   0xB5  register write: value = byte, index = register
//   0xB6  register read: index = register, one byte
// At qv_std_init the sensor is identified, the full-chip area created and the
// three register scripts (pixel RAM, scan RAM, start state) sent. A frame is
// read in bulk chunks into a frame buffer on the heap, sized from the
// geometry, reordered into the full-chip data object and cut into the
// defined areas when the results are fetched.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"

// What the driver tells of the board: descriptors, the product strings, the
// pipe list, the driver version and the current frame number.
struct CQVUSBDeviceInfo {
    std::array<uint8_t, 18> deviceDescriptor{};
    std::array<uint8_t, 9> configurationDescriptor{};
    std::array<uint8_t, 9> interfaceDescriptor{};
    std::array<std::array<uint8_t, 8>, 14> endpoints{};
    std::array<uint8_t, 100> string1{}, string2{};
    std::array<uint8_t, 296> pipes{};
    uint16_t driverMajor = 0, driverMinor = 0, driverBuild = 0;
    uint32_t frameNumber = 0;
};

struct CQVOEMGainEntry {
    int32_t token = 0;
    std::u16string text;
};

class CQVOEMCCD : public CQVUSBCCDCtrlr {
public:
    // The largest frame the board can send; a geometry asking for more is refused.
    static constexpr size_t kMaxFrameBytes = 10'000'000;
    static constexpr uint32_t kChunk = 0xFC00;
    static constexpr uint32_t kTailPacket = 1024;

    explicit CQVOEMCCD(const qvstream& stream);
    ~CQVOEMCCD() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;

    // True when all three files were found (their scripts are then sent).
    virtual bool ReadStateFiles(const std::vector<std::filesystem::path>& files);
    virtual HRESULT WriteRegister(uint16_t address, uint8_t value);
    virtual HRESULT WriteControllerData(uint16_t device, const uint8_t* bytes, int32_t count);
    virtual HRESULT ReadControllerData(uint16_t device, uint8_t* buffer, int32_t count);
    virtual HRESULT ReadRegister(uint16_t address, uint8_t* value);
    // The frame buffer reordered into the full-chip data object.
    virtual HRESULT RearrangeData(IQVDataProvider* data);
    // One frame from the bulk pipe into the frame buffer.
    virtual HRESULT ReadData();
    virtual HRESULT SendInitDone(uint16_t value);
    virtual int32_t StartSequence(int32_t flag);
    virtual int32_t BuildGainList();

    bool DetermineControllerAndChipID();
    // The pipe indexes of the three endpoints and the driver version from
    // the USB device query (a failing query raises the port's error).
    void TakePipesAndDriverVersion();
    bool QueryUSBDevice(CQVUSBDeviceInfo* info);
    // The controlled detector's support-files folder, else the user's "Tab".
    std::filesystem::path GetSupportFilesPath();

    int32_t SensorType() const { return m_sensorType; }
    int16_t FrameWidth() const { return m_frameWidth; }
    int16_t FrameHeight() const { return m_frameHeight; }
    const CQVAreaInfo* FullChipArea() const { return m_fullChip.get(); }
    const std::vector<uint16_t>& FrameBuffer() const { return m_frame; }
    double UsbDriverVersion() const { return m_usbDriverVersion; }

protected:
    // The bytes one frame read moves (without the tail packet).
    virtual size_t FrameBytes() const;
    // The sensor detection of qv_std_init (none for fixed sensors).
    virtual void IdentifySensor() { DetermineControllerAndChipID(); }
    virtual CQVAreaInfo FullChipGeometry() const;
    virtual std::vector<std::filesystem::path> InitTableFiles();
    // (Re)creates the full-chip area record and its data object.
    HRESULT CreateFullChipArea(const CQVAreaInfo& geometry);
    // How a board sends a frame: bulk reads of at most `chunk` bytes, then
    // the remainder in whole tail packets; the last part comes in one tail
    // packet between the two hooks (a descendant's read thread uses it too,
    // so nothing here touches the error record).
    struct FrameTransfer {
        uint32_t chunk = kChunk;
        uint32_t tailPacket = kTailPacket;
        std::function<void(uint32_t remaining)> beforeTail, afterTail;
        // When set: how many bytes from the start of the destination the
        // reads filled, in order (a short or failed read ends the count).
        size_t* received = nullptr;
    };
    // Grows the frame buffer to hold `bytes` plus the tail packet; E_FAIL
    // above the board's maximum. Only grows, so a series allocates once.
    HRESULT PrepareFrameBuffer(size_t bytes, size_t tail, std::string* why);
    HRESULT TransferFrame(kestrola::hw::IICommunications* port, size_t total,
                          const FrameTransfer& how, std::string* why);
    // The same into `destination` (reads past its end are refused).
    HRESULT TransferFrame(kestrola::hw::IICommunications* port, std::span<uint8_t> destination,
                          size_t total, const FrameTransfer& how, std::string* why);
    static void LabelAxes(IQVDataProvider* data);
    // Converts with the converter of the controlled detector.
    bool ConvertForDevice(IQVParameterList* in, double value, int32_t from, int32_t to,
                          double* result);
    // The set point of the list (in the device's default temperature unit)
    // in `units`, as a whole number: S_OK; S_FALSE without device or
    // converter (nothing to send); a failure, posted from `function`, when
    // no 32-bit integer holds it.
    HRESULT SetPointIn(IQVParameterList* in, int32_t units, int32_t* whole, const char* function);
    // A controller-specific parameter token's current value (double) for the
    // enumeration; the map's own commands answer it.
    void PostSpecificParameterEntry(IQVParameterList* out);
    HRESULT PostChipInfo(IQVParameterList* out, bool fromFrame);

    std::vector<uint16_t> m_frame;  // samples, plus the spare of the tail packet
    uint8_t m_bulkPipe = 2, m_commandPipe = 0, m_replyPipe = 1;
    int16_t m_bytesPerSample = 2;
    int16_t m_dummyPixels = 23;
    int16_t m_frameWidth = 753;
    int16_t m_frameHeight = 244;
    int32_t m_sensorType = 0;
    std::vector<CQVOEMGainEntry> m_gains;
    size_t m_gainCursor = 0;
    std::unique_ptr<CQVAreaInfo> m_fullChip;
    int32_t m_gainStep = 16;
    int32_t m_gainLimit = 1023;
    std::map<int32_t, std::u16string> m_specificParameters;
    std::map<int32_t, std::u16string>::iterator m_specificCursor;
    int32_t m_areaCopyMode = 0;
    double m_usbDriverVersion = 1.0;
};
