#pragma once
// Serial controller auto-detection: brings a serial monochromator,
// spectrometer or acquisition controller into its main program over a copy
// of the controller's command stream, identifies it, and reads or writes its
// stored hardware configuration (the controller image of 32, 51 or 57 bytes,
// big-endian in the controller) as a block of 87 integers and two extra
// blocks of three values.
//
// One object serves one read or one write. Questions to the user go through
// the error prompt (hardware/support/error_prompt.h).

#include <array>
#include <cstdint>
#include <string>

#include "hardware/QVHardware/qvstream.h"
#include "platform/com/variant.h"

class CConfigHardwareBase {
public:
    explicit CConfigHardwareBase(const qvstream& stream);
    virtual ~CConfigHardwareBase();

    void FlushInput();
    void SendText(const std::string& text);
    void SendTerminated(const std::string& text);
    // n single-byte reads; a read that brings nothing leaves a NUL there.
    void ReadBytes(char* buffer, int32_t n);
    std::string ReadReplyText();
    void SetTimeout(int32_t ms);
    // The controller's stream after a reconnection, in place of the copy
    // taken at construction (the detection results stay).
    void UseStream(const qvstream& stream) { m_Stream = stream; }
    // Serial port 1, as the controllers here are (each call says so).
    int32_t GetInterface();
    int32_t GetChannelNumber();

protected:
    // The fixed pauses of the sequences; tests shorten them.
    virtual void Wait(int32_t ms);
    char ReadByte();
    // One read of the port: "" when nothing came within the time-out (which
    // also sets m_bTimedOut).
    std::string ReadPort(const kestrola::com::Variant& count);

    qvstream m_Stream;
    bool m_bTimedOut = false;
};

class CConfigHardware : public CConfigHardwareBase {
public:
    static constexpr size_t kBlockSize = 87;
    using Block = std::array<int32_t, kBlockSize>;
    using Extra = std::array<int32_t, 3>;

    CConfigHardware(void* owner, const qvstream& stream);
    ~CConfigHardware() override;

    int32_t EstablishCommunication();
    int32_t ReadControllerIdentity();
    int32_t ReadMainVersion();
    bool HasConfigurationBlock() const { return m_bHasBlock; }
    void SetControllerKindFromName();
    int32_t ReadConfiguration();
    int32_t WriteConfiguration();

    void GetConfigurationBlock(void* destination, size_t size) const;
    void GetExtraBlockA(void* destination, size_t size) const;
    void GetExtraBlockB(void* destination, size_t size) const;
    void SetConfigurationBlocks(const Block& block, const Extra& extraB, const Extra& extraA);
    void SetConfigurationBlock(const void* source, size_t size);
    void SetExtraBlockA(const void* source, size_t size);
    void SetExtraBlockB(const void* source, size_t size);
    void SetSelfCalibrating(bool on) { m_bSelfCalibrating = on; }
    bool GetSelfCalibrating() const { return m_bSelfCalibrating; }

    int32_t GetControllerKind() const { return m_nKind; }
    const std::string& GetControllerName() const { return m_strName; }
    const std::string& GetIdentity() const { return m_strIdentity; }
    const std::string& GetMainVersion() const { return m_strMainVersion; }
    bool IsExtendedEdit() const { return m_bExtendedEdit; }
    bool IsOldProm() const { return m_bOldProm; }
    bool IsProm25() const { return m_bProm25; }
    bool IsOldQuadrel() const { return m_bOldQuadrel; }
    bool HasFilterWheel() const;
    int32_t GetGratingDensity(int32_t mono, int32_t grating) const;
    int32_t GetMonoType(int32_t monoFlag) const;
    std::string GetInterfaceDescription();

    // The image conversions, for the controller image in host byte order.
    int32_t ImageFormat() const { return m_nFormat; }
    int32_t FieldSet() const { return m_nFieldSet; }
    void SetFormats(int32_t imageFormat, int32_t fieldSet) {
        m_nFormat = imageFormat;
        m_nFieldSet = fieldSet;
    }
    std::array<uint8_t, 68>& Image() { return m_Image; }
    size_t ImageLength() const;
    // Between controller and host byte order (the same swap both ways).
    void SwapByteOrder(std::array<uint8_t, 68>& image) const;
    void ToStandardView();
    void ToExtendedView();
    void ImageToBlock();
    void BlockToImage();
    const Block& GetBlock() const { return m_Block; }
    const Extra& ExtraA() const { return m_ExtraA; }
    const Extra& ExtraB() const { return m_ExtraB; }

private:
    void classify();
    void startMainProgram();
    void restartController();
    int32_t enterBootOnce();
    int32_t enterBoot();
    int32_t identifyProm();
    bool readPromText(uint16_t address, int32_t count, std::string* text);
    void readInterfaceByte();
    bool readImage();
    int32_t writeImage();
    void spectrometerQuestion(int32_t newFieldSet);
    void monoToBlock(int m);
    void monoToImage(int m);

    std::string m_strMainVersion;
    std::string m_strName;
    int32_t m_nKind = 0;
    std::string m_strIdentity;
    bool m_bHasBlock = false;
    bool m_bExtendedEdit = false;
    int32_t m_nFormat = 1, m_nFieldSet = 1;
    uint8_t m_nInterfaceByte = 0;
    bool m_bProm25 = false;
    int32_t m_nPromMinor = 0, m_nPromMajor = 0;
    std::array<uint8_t, 68> m_Image{};
    bool m_bOldProm = false, m_bOldQuadrel = false;
    Block m_Block{};
    Extra m_ExtraA{}, m_ExtraB{};
    Block m_SavedBlock{};
    Extra m_SavedA{}, m_SavedB{};
    bool m_bSelfCalibrating = false;
};
