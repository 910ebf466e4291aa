#pragma once
// A linear photodiode array on an EZ-USB board, shown as a one-row CCD of
// its pixel count. The board's protocol: 0xB0 commands (index 1 identify,
// 2 status, 'R'/'T' start with/without the shutter, 0x56/0x58 triggers),
// 0xB1 announces a read-out and answers its byte count, 0xB2 parameters
// (25 sum divisor, 32 pixel spacing, 100/101 gain, 111 fit coefficient
// texts). The spectrum arrives on bulk pipe 0x86 as big-endian 16-bit
// pixels. Identification reads the pixel count, exposure and five fit
// coefficients from the board and the firmware text from the product
// string.

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"

class CQVUSBPDACtrlr : public CQVUSBCCDCtrlr {
public:
    explicit CQVUSBPDACtrlr(const qvstream& stream);
    ~CQVUSBPDACtrlr() override;
    // After a reconnection the board port and access object are the new
    // stream's.
    void StreamReplaced() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;
    int32_t BuildInputTriggerList() override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;

    int32_t PixelCount() const { return m_chipInfo.activeX; }
    int32_t ExposureTime() const { return m_exposureMs; }
    uint16_t SumDivisor() const { return m_dataDivisor; }
    // Board service operations (pda_service.cpp), for the board-test
    // fixtures and service tools; they report through the controller's
    // test lines and texts.
    virtual HRESULT SetControlFlag(uint8_t flag);
    virtual HRESULT TestSram();
    virtual HRESULT TestEeprom(const std::filesystem::path& tableFile);
    virtual HRESULT TestRegister();
    // The boot loader and main program from `folder` into the EEPROM.
    virtual HRESULT DownloadFirmware(const std::filesystem::path& folder);
    // Runs a table file of board commands; 2 in every case.
    virtual int32_t LoadTable(const std::filesystem::path& file);
    // The same, saying whether a table file was read at all: false when
    // neither the file nor one the user picked could be opened (or the
    // user cancelled the choice), and nothing went to the board.
    bool LoadTableFile(const std::filesystem::path& file);
    virtual HRESULT WriteDACCounts(uint16_t address, int32_t counts);
    virtual HRESULT WriteDACVolts(uint16_t address, float volts);
    virtual HRESULT SelectSerialPort(uint8_t port);
    virtual HRESULT SendSerialBytes(const uint8_t* data, uint32_t length);
    virtual HRESULT ReceiveSerialBytes(uint8_t* buffer, uint32_t* length);
    static uint16_t ParseHex(const std::string& text);
    // An existing file, else one the user picks (copied there); E_FAIL
    // when nobody picks one.
    HRESULT EnsureFirmwareFile(const std::filesystem::path& path);
    void SetI2cVariant(bool variant) { m_i2cVariant = variant; }
    CQVEzUsbDevice& EzUsb() { return m_ezUsb; }

    // A copy of the fit coefficients read at identification.
    kestrola::com::Variant FitCoefficients() const;
    // The text a fit coefficient is sent as ("%.5e", two exponent digits).
    static std::string FitText(double value);

protected:
    // The board's vendor requests: commands, read-out, parameters.
    static constexpr uint8_t kCommand = 0xB0;
    static constexpr uint8_t kReadOut = 0xB1;
    static constexpr uint8_t kParameter = 0xB2;

    // The spectrum of the announced byte count into the master data object.
    virtual HRESULT ReadSpectrum();
    // Big-endian pixels of `bytes` into the master object's values.
    void DecodePixels(const uint8_t* bytes, size_t count, int32_t* values, int32_t pixels) const;
    IQVDataProvider* Master() const { return m_area ? m_area->data.get() : nullptr; }

    int32_t m_exposureMs = 0;
    std::unique_ptr<CQVAreaInfo> m_area;
    uint8_t m_pipe = 0;
    uint16_t m_maxPacket = 0;
    uint32_t m_readChunk = 0;
    int32_t m_gainIndex = 0;
    std::array<float, 64> m_gainTable{};
    kestrola::com::Variant m_fitCoefficients;
    bool m_i2cVariant = false;
    CQVEzUsbDevice m_ezUsb;
    std::vector<uint8_t> m_spectrum;  // the read-out bytes, kept between frames

private:
    void PostGainEntry(IQVParameterList* out);
    // One table-file statement from `tokens` at `at`; false at the end.
    bool RunTableStatement(const std::vector<std::string>& tokens, size_t& at,
                           std::vector<uint8_t>& buffer);
    // Writes `pattern(address)` over [from, to) in blocks and reads it back;
    // false at the first block with a difference (every one reported).
    bool MemoryPass(bool eeprom, uint32_t from, uint32_t to, uint32_t block,
                    const std::function<uint8_t(uint32_t)>& pattern, bool interleave);
    std::u16string ReadProductString();
};
