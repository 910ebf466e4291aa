#pragma once
// A Physik Instrumente piezo controller on the far side of a pseudo-terminal,
// commands ended by a line feed (several in one write allowed). A General
// Command Set controller ("*IDN?" names the model the test chose, "ERR?",
// "SVO", "MOV A 100.000", "POS? A" answered "A=<position>", "STP", the wave
// generator's "WAV", "WGO", "TWS" ... logged) or an E-714 ("GI", "1MA100.000",
// "1TS", "1GI8", the table commands). Axes reach their target at the next
// position query (the on-target model) unless the test holds them; the test
// injects silence, a line speed it alone answers at, or a stuck auto zero.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/testing/pty_peer.h"

namespace kestrola::hw::testing {

class PiPersona final : public PtyPeer {
public:
    enum class Kind { gcs, e714 };
    // `model` is the identification text's model ("E-725", "E-517", "E-709").
    explicit PiPersona(Kind kind, std::string model = "E-725");
    ~PiPersona() override { stop(); }

    void setAnswerBaud(int32_t baud);
    void setSilent(bool silent);
    // Axes stay where they are (a stage that never arrives).
    void setHold(bool hold);
    // Axes come to rest this far (controller µm) past their target.
    void setSettle(double offset);
    // "POS? A" is answered "A=" with no number after it.
    void setNumberless(bool numberless);
    // "1GI8" keeps bit 0x2000 set (auto zero never ends).
    void setAutoZeroStuck(bool stuck);
    // The text "1GI8" answers instead (empty: as set above).
    void setAutoZeroAnswer(std::string text);
    // The travel "TMX? %c" gives, as text.
    void setTravel(std::string text);
    // The answer to "%iDP0,4DR".
    void setZeroParameter(int value);
    // The answer to "%cDP0,130DR", as text; a "%cDP0,130DW<n>" write sets it to n.
    void setTableParameter(std::string text);
    // The value a GCS controller gives for its servo cycle time (parameter
    // 0x0E000200, in seconds), as text.
    void setServoCycle(std::string value);
    // The GCS error code "ERR?" answers, as text ("0": no error).
    void setErrorCode(std::string code);
    double position(char letter);

private:
    void received(const char* bytes, size_t n) override;
    void finish(const std::string& command);
    void answer(const std::string& line);

    const Kind kind_;
    const std::string model_;
    std::string pending_;
    std::map<char, double> position_, target_;
    int32_t answerBaud_ = 0;
    bool silent_ = false;
    bool hold_ = false;
    double settle_ = 0;
    bool numberless_ = false;
    bool autoZeroStuck_ = false;
    std::string autoZeroAnswer_;
    std::string travel_ = "200.000";
    int zeroParameter_ = 1;
    std::string tableParameter_ = "16";
    std::string servoCycle_ = "4.000000e-05";
    std::string errorCode_ = "0";
};

}  // namespace kestrola::hw::testing
