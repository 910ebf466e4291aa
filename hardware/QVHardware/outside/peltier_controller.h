#pragma once
// A Peltier temperature controller on a serial line, addressed register by
// register with fixed-width text frames: "!101", the operation (1 read,
// 2 write), the register (two digits), the signed value, "0" padding to 15
// characters, and the XOR of those characters in lower-case hexadecimal.
// Frames go out raw, 150 ms apart. An answer is 20 characters: "@", six
// characters, "00", the eight-character value and three more; an answer of
// another length, start or status, or whose value is no number, is refused:
// the command fails with kBadReply.

#include <cstdint>
#include <string>

#include "hardware/QVHardware/outside/generic_temp_controller.h"

class CQVPeltierDevice : public CQVGenericTempCtrlr {
public:
    static constexpr int32_t kSettleMs = 150;
    static constexpr int32_t kRegisterSensor = 1, kRegisterSensor1 = 9, kRegisterSetPoint = 3,
                             kRegisterHighLimit = 31, kRegisterLowLimit = 32, kRegisterRun = 51,
                             kRegisterProbe = 56;

    explicit CQVPeltierDevice(const qvstream& stream);
    ~CQVPeltierDevice() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // The request frame, check value included.
    static std::string Frame(int32_t operation, int32_t reg, double value);
    // Whether a value is a number the frame carries in its three integer digits.
    static bool Fits(double value);
    // The XOR of the characters, as lower-case hexadecimal.
    static std::string CheckText(std::string_view text);
    // Whether an answer is well formed: twenty characters, "@", "00" in
    // places 8 and 9, and a number in places 10 to 17.
    static bool IsAnswer(const std::string& answer);
    // Characters 10 to 17 of an answer.
    static std::string AnswerValue(const std::string& answer);

private:
    void sendFrame(const std::string& frame);
    // Reads an answer; kNoReply (posted) when none came.
    HRESULT readAnswer(std::string* answer);

    int32_t m_nWorkingUnits = QVSYSTEMLIBLib::qvuDegreesCelcius;
};
