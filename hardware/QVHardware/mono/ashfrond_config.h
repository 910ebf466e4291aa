#pragma once
// The Ashfrond board's stored hardware configuration: a 32-byte block in the
// board's memory (which monochromator, its two gratings, slits, mirrors,
// shutters, turret, filter wheel, drive settings, IEEE-488 address), read
// in the board's configuration mode, edited in the "Controller
// Configuration" dialog and written back byte by byte.
//
// The block's layout follows the board's firmware version: formats 1 and 2
// (up to 2.4 / other 2.x) and 3 (above 3.0 with a monochromator) are edited
// in the option layout (flags word, slit type bytes), format 4 (above 3.0
// without a monochromator) in the motor-table layout (one type byte per
// motor and binary device); 3.0 is not supported (1169 everywhere).
// 16-bit words are big-endian on the board.

#include <array>
#include <cstdint>
#include <string>

#include "hardware/QVHardware/config/config_component_base.h"

class CControllerConfigPage;

class CQVAshfrondConfig : public CQVConfigComponentBase {
public:
    static constexpr HRESULT kUnsupportedFormat = 1169;
    static constexpr uint16_t kOptionLayout = 0x5A5A;
    static constexpr uint16_t kMotorTableLayout = 0xA5A5;

    CQVAshfrondConfig(const qvstream& stream, CQVControllerBase* controller);
    ~CQVAshfrondConfig() override;

    HRESULT ReadFromController() override;
    HRESULT WriteToController() override;
    HRESULT ShowConfigurationDialog() override;
    HRESULT GetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT* value) override;
    HRESULT SetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT value) override;
    virtual HRESULT LeaveMainProgram();

    // Board dialogue; each answers the HRESULT of a caught _com_error, else 0.
    HRESULT ReadFirmwareVersions();
    HRESULT EnsureMainProgram();
    HRESULT EnterConfigurationMode();
    HRESULT ReadHardwareBlock();
    HRESULT WriteHardwareBlock();
    HRESULT BeginBlockWrite();
    HRESULT EndBlockWrite();
    char Probe();
    HRESULT SendText(const std::string& text);
    HRESULT SendTextNullTerm(const std::string& text);
    HRESULT SendByte(uint8_t value);
    HRESULT ReadBytes(uint8_t* buffer, uint32_t count);
    HRESULT ReadReplyText(std::string* text);
    HRESULT FlushInput();
    HRESULT SetStreamTimeout(int32_t ms);
    void RestoreBlock() { m_abConfigBlock = m_abRawBlock; }
    // Leaves the configuration mode: "O2000", a pause, a flush.
    void RestartMainProgram();

    const std::array<uint8_t, 57>& ConfigBlock() const { return m_abConfigBlock; }
    const std::array<uint8_t, 57>& RawBlock() const { return m_abRawBlock; }
    int32_t BlockFormat() const { return m_nBlockFormat; }
    const std::u16string& Identity() const { return m_strIdentity; }
    const std::u16string& MainVersion() const { return m_strMainVersion; }

protected:
    // The format the firmware version asks for.
    int32_t ChooseBlockFormat();
    uint16_t Word(int32_t offset) const;
    void SetWord(int32_t offset, uint16_t value);
    void SwapWord(std::array<uint8_t, 57>& block, int32_t offset);
    void ToOptionLayout();
    void ToMotorTableLayout();
    // The flags word rebuilt from the motor-table types.
    void FlagsFromTypes();
    HRESULT ReadItem(int32_t item, int32_t position, int32_t index, kestrola::com::Variant* out);
    HRESULT WriteItem(int32_t item, int32_t position, int32_t index,
                      const kestrola::com::Variant& value);
    // Sleeps through the process clock.
    static void Wait(int32_t ms);
    // The dialog with the "General" page and `mono`, run modally; the main
    // program is started again whatever the user chose.
    void RunDialog(CControllerConfigPage& mono);
    // The configuration read for the dialog: a read that fails is told to
    // the user, and the pages then show what the component kept.
    void ReadForDialog();

    // Whether the block holds what the board gave whole: false until a
    // block read completes, and from the start of each read until it does.
    // The writes refuse (E_UNEXPECTED) a block that is not, so a failed
    // read never reaches the board as a partly cleared configuration.
    bool BlockStands();

    std::array<uint8_t, 57> m_abConfigBlock{}, m_abRawBlock{};
    bool m_bBlockComplete = false;
    int32_t m_nBlockLength = 32;
    int32_t m_nBlockFormat = -1;
    std::u16string m_strIdentity;
};
