#pragma once
// A single-axis SMC100 motion controller as the drive of a monochromator:
// wavelengths map to stage positions through the two-column calibration
// table "SMC100Cal.txt" in the monochromator's database folder (stage
// position, value; positions ascending, values either way), interpolated
// per segment, the first segment extended below the first row. Commands are
// the controller's two-letter ASCII set after the address 1, ended with
// CR LF.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "hardware/QVHardware/controller_base.h"

class CNewportSMC100Ctrlr : public CQVControllerBase {
public:
    static constexpr int32_t kMaxRows = 100;
    static constexpr const char* kCalibrationFile = "SMC100Cal.txt";
    static constexpr int32_t kPollMs = 10;
    static constexpr int32_t kHomeDeadlineMs = 120000;

    explicit CNewportSMC100Ctrlr(const qvstream& stream);
    ~CNewportSMC100Ctrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    std::string ReadVersion();
    std::string ReadIdentifier();
    double ReadRawPosition();
    double ReadPosition();
    // True while the controller homes or moves.
    bool ReadState();
    void MoveAbsolute(double value);
    void Stop();
    // Rows of the calibration file in `folder`; an unreadable file leaves
    // the table empty.
    void LoadCalibration(const std::filesystem::path& folder);
    // Rows of the calibration file `file`, likewise.
    void LoadCalibrationFile(const std::filesystem::path& file);
    double PositionToValue(double position) const;
    double ValueToPosition(double value) const;
    int32_t RowCount() const { return m_nRows; }
    static uint16_t HexToWord(const std::string& text);
    const std::string& StateName(int32_t code) const;

private:
    void send(const char* command, bool query = false);
    void sendNumber(const char* command, double value);
    // Records, reports and posts a refused command; returns `hr`.
    HRESULT refuse(HRESULT hr, const char* text, const char* function);
    // The reply less its first `drop` characters; a read that brought no
    // reply leaves its failure in m_hrLastRead.
    std::string reply(size_t drop);
    HRESULT m_hrLastRead = S_OK;
    // A reply that came but is not the answer asked for (its digits missing).
    bool m_bLastReplyUnreadable = false;
    void unreadable();
    // Which of the two went wrong with the last query.
    const char* readProblem(const char* silent, const char* unreadable) const {
        return m_bLastReplyUnreadable ? unreadable : silent;
    }
    static double number(const std::string& text);
    static bool isNumber(const std::string& text);
    void homeAndIdentify();
    void loadMonoSettings();

    bool m_bBusy = false;
    float m_fPosition = 0.0f;
    float m_fNegativeLimit = 0.0f, m_fPositiveLimit = 0.0f;
    std::u16string m_DatabaseFolder;  // as the monochromator gives it (Windows form)
    std::map<int32_t, std::string> m_StateNames;
    std::array<float, kMaxRows> m_afPositions{}, m_afValues{};
    int32_t m_nRows = 0;
    bool m_bAscending = true;
};
