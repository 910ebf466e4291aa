#pragma once
// The serial acquisition controllers (Ashgrove, Ordavex and their
// descendants) on the far side of a pseudo-terminal. Commands are text: the
// single letters Q N t v E K L l o q y z come raw ("y" and "z" answer the
// version 5.21), everything else (an empty line too) ends with a carriage
// return. Each is confirmed with 'o' (or the confirmation the test set for
// its word: 'b' bad command, 'e' error) and answered with numbers
// and CR or one status character; the software trigger "@" alone is
// neither confirmed nor answered.
//
// Mechanics: grating motors ("F" relative move, "H" read) and slit motors
// ("k", "j"), each move busy for a number of "E" polls. Detector: "T" the
// result line, "Q" the status character. Scan buffer: the intelligent scan
// ("p" → the error code, "q" start, "t" → "<points>,<cycles>", "u<j>" →
// "<value>,<code>", "s<c>" next cycle, "v" stop) and the controller-based
// scan ("Z502", "Z550", "Z554" → "<points>,<cycles>", "Z555,<ch>,<j>" →
// "<value>,<flags>", "Z553" next cycle, "Z551" stop). Point j of cycle c on
// channel ch has the value 1000 * ch + 100 * c + j unless the test set it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "hardware/testing/mono/motor_board_persona.h"

namespace kestrola::hw::testing {

class AcqControllerPersona : public MotorPersona {
public:
    AcqControllerPersona();
    ~AcqControllerPersona() override;
    // The confirmation character of commands starting with `word`.
    void SetConfirm(const std::string& word, char confirm);
    // The answer (after the confirmation) of commands starting with `word`;
    // the longest matching word wins.
    void SetReply(const std::string& word, const std::string& reply);
    // Scan buffer: points available in the current cycle and cycles begun.
    void SetScanAvailable(int32_t points, int32_t cycles);
    void SetPoint(int32_t channel, int32_t cycle, int32_t point, double value, int32_t code);
    void SetScanError(int32_t code);
    bool ScanRunning() const;
    int32_t CurrentCycle() const;

protected:
    void onByte(uint8_t byte) override;

private:
    void command(const std::string& text);
    std::string pointReply(int32_t channel, int32_t point) const;

    std::string pending_;
    std::map<std::string, char> confirms_;
    std::map<std::string, std::string> replies_;
    int32_t scanPoints_ = 0, scanCycles_ = 1, scanError_ = 0, cycle_ = 0;
    bool scanning_ = false;
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::pair<double, int32_t>> points_;
};

}  // namespace kestrola::hw::testing
