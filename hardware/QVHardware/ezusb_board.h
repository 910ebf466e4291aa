#pragma once
// CQVEzUsbDevice: access to boards built on an EZ-USB FX2 microcontroller
// through the port object's device pass-through: vendor requests (memory,
// EEPROM, I2C, instrument commands and positions), 8051 firmware downloads
// from Intel-HEX files or record tables, re-opening after a download, a
// CRC-16, and counting attached boards.
//
// Which record table a board was given last is kept per access object (one
// per board) in an atomic, and forgotten when the board is re-opened or
// reset, so a board that came back empty gets its firmware again.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware/PortLink/portlink_interface.h"
#include "hardware/PortLink/usb_backend.h"
#include "hardware/QVHardware/qvstream.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

// The device descriptor fields the selection uses.
struct CQVEzUsbDescriptor {
    uint16_t productId = 0;
    uint8_t manufacturerIndex = 0, productIndex = 0, serialIndex = 0;
};
// Through a driver handle ("\\.\qvezu-N").
HRESULT QVReadEzUsbDeviceDescriptor(kestrola::hw::UsbDriverHandle& handle,
                                    CQVEzUsbDescriptor* descriptor);
// The first language of string descriptor 0, else English (0x0409).
uint16_t QVEzUsbLanguage(kestrola::hw::UsbDriverHandle& handle);
HRESULT QVReadEzUsbString(kestrola::hw::UsbDriverHandle& handle, uint8_t index, uint16_t language,
                          std::u16string* text);
// A string descriptor of a class-library device (empty text for index 0).
HRESULT QVReadUsbLibraryString(kestrola::hw::UsbLibraryDevice& device, uint8_t index,
                               std::u16string* text);

// One record of a firmware table: at most 16 data bytes at an address;
// type 0 data, anything else ends the table.
struct CQVFirmwareRecord {
    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    std::array<uint8_t, 16> data{};
};

// A 10-byte vendor request packet with its prepared payload.
struct CQVVendorRequest {
    uint8_t direction = 0;  // 0 host to board, 1 board to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    std::array<uint8_t, 10> Packet() const;
};

// A contiguous run of a parsed hex image.
struct CQVHexSegment {
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t offset = 0;  // position in the image
};
// Parses Intel-HEX text into a 64 KB image and its segments; the number of
// data bytes read, or -1 for a malformed file (what was read before stays).
int32_t QVParseHexFile(const std::string& text, std::vector<uint8_t>* image,
                       std::vector<CQVHexSegment>* segments, bool shiftedFields = false);

class CQVEzUsbDevice {
public:
    CQVEzUsbDevice();
    virtual ~CQVEzUsbDevice();
    CQVEzUsbDevice(const CQVEzUsbDevice&) = delete;
    CQVEzUsbDevice& operator=(const CQVEzUsbDevice&) = delete;

    virtual HRESULT VendorRequestEx(uint8_t direction, uint8_t request, uint16_t index,
                                    uint16_t value, uint8_t* buffer, uint32_t length,
                                    uint32_t* transferred);
    virtual HRESULT VendorRequest(uint8_t direction, uint8_t request, uint16_t index,
                                  uint16_t value, uint8_t* buffer, uint32_t length);

    // Takes the stream's port object (a board that changes port gets its
    // firmware again).
    void Attach(const qvstream& stream);
    void SetLogTarget(CQVLogger* logger) { m_pLogger = logger; }

    HRESULT ReadMemory(uint16_t address, uint32_t length, uint8_t* buffer, bool external);
    HRESULT WriteMemory(uint16_t address, uint32_t length, uint8_t* buffer, bool external);
    HRESULT ReadEEPROM(uint16_t address, uint32_t length, uint8_t* buffer);
    HRESULT WriteEEPROM(uint16_t address, uint32_t length, uint8_t* buffer);
    HRESULT I2CRead(uint16_t device, uint8_t* buffer, uint8_t length);
    HRESULT I2CWrite(uint16_t device, uint8_t* buffer, uint8_t length);
    HRESULT IoControl(uint32_t code, uint8_t* request, uint32_t requestSize, uint8_t* data,
                      uint32_t dataSize, uint32_t* transferred = nullptr);

    void BuildVendorRequest(uint8_t direction, uint8_t request, uint16_t value, uint16_t index,
                            CQVVendorRequest* packet, uint32_t payloadLength);
    void BuildCommandRequest(uint8_t direction, uint16_t index, uint16_t value,
                             CQVVendorRequest* packet);
    HRESULT BuildWriteRequest(uint8_t direction, uint16_t requestOrIndex, uint16_t value,
                              const kestrola::com::VARIANT& payload, CQVVendorRequest* packet,
                              bool explicitRequest);
    HRESULT BuildWriteRequestEx(uint8_t direction, uint8_t request,
                                const kestrola::com::VARIANT& payload, uint16_t index,
                                CQVVendorRequest* packet, bool setValue);
    HRESULT ExecuteRequest(const CQVVendorRequest& packet, uint32_t* out = nullptr);
    HRESULT ExecutePositionRequest(const CQVVendorRequest& packet, uint32_t* out = nullptr);
    // A read longer than the 64-byte read buffer is refused (E_INVALIDARG).
    HRESULT SendVendorRequest(const CQVVendorRequest& packet, uint32_t readLength,
                              uint8_t* destination16 = nullptr);

    void UpdateCRC(const uint8_t* data, uint16_t* crc, uint32_t length) const;

    HRESULT WriteRam(uint16_t address, const uint8_t* data, uint32_t length);
    HRESULT HoldCpuReset();
    HRESULT ReleaseCpuReset();
    // E_INVALIDARG without a ".hex" path and E_FAIL for a file that cannot
    // be read or parsed, the board untouched; else the last write's status
    // (0 when nothing was written).
    HRESULT DownloadHexFile(const std::string& path);
    int32_t DownloadFirmwareRecords(std::span<const CQVFirmwareRecord> table, bool preRequest,
                                    int32_t force);
    int32_t LoadLoaderFirmware(int32_t waitMs, bool reopen);
    int32_t LoadFirmwareImageA(int32_t waitMs, bool reopen);
    int32_t LoadFirmwareImageB(int32_t waitMs, bool reopen);
    HRESULT Renumerate(uint16_t productId, int32_t waitMs);
    static int32_t CountDevices(uint16_t productId);

    // The built-in tables come with the board makers' firmware; without
    // them a table is empty and its download writes nothing but the reset.
    static void SetBuiltInFirmware(int which, std::vector<CQVFirmwareRecord> table);

protected:
    // The fixed waits of downloads and re-opening; tests shorten them.
    virtual void Sleep(int32_t ms);

private:
    HRESULT passThrough(bool read, uint32_t code, uint8_t* request, uint32_t requestSize,
                        uint8_t* data, uint32_t dataSize, uint32_t* transferred);
    HRESULT readExecute(const CQVVendorRequest& packet, uint32_t* out, bool position);
    // WriteRam from bytes the port may be handed as they are.
    HRESULT writeRam(uint16_t address, uint8_t* bytes, uint32_t length);

    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
    uint32_t m_nPayloadLength = 0;
    std::array<uint8_t, 4> m_Payload{};
    uint32_t m_nReadLength = 0;
    std::array<uint8_t, 64> m_ReadBuffer{};
    std::array<uint16_t, 256> m_CrcTable{};
    CQVLogger* m_pLogger = nullptr;
    std::atomic<const void*> m_pLoadedTable{nullptr};  // the table this board got last
    // The hex file parsed last, kept while the file keeps its size and time.
    struct ParsedHex {
        ParsedHex() = default;
        ParsedHex(const ParsedHex&) = delete;
        ParsedHex& operator=(const ParsedHex&) = delete;
        ~ParsedHex();
        std::string path;
        // The file's folder, open, so that the look at the file walks only
        // its last name; and a watch on it, so that the file is looked at
        // only after something in the folder changed (-1: looked at on
        // every download).
        int folder = -1;
        int watch = -1;
        std::string name;
        int64_t size = -1;
        int64_t modified = 0;
        uint64_t inode = 0;
        std::vector<uint8_t> image;
        std::vector<CQVHexSegment> segments;
        int32_t parse = -1;  // the parse's result: -1 for a damaged file
    };
    ParsedHex m_LastHex;
    // The segments of `path` (parsed again only when the file changed);
    // false for a file that cannot be read. `kept`: `path` is the kept
    // file's path.
    bool ParsedHexFile(const std::string& path, bool kept, ParsedHex** parsed);
};
