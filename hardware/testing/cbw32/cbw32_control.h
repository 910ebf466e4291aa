#pragma once
// The test side of the "cbw32" stand-in: a test opens the library the module
// under test loads (dlopen hands out the one loaded copy) and sets it up
// with these exports.

#include <cstdint>

namespace kestrola::os {
class Clock;
}

extern "C" {
// Boards 0-3 all absent, every input at 0 V, nothing logged, the clock the
// system clock.
void CbStandInReset();
// Bit b of mask set: board b answers.
void CbStandInSetBoards(int32_t mask);
// The voltage on one input of every board.
void CbStandInSetVoltage(int32_t channel, double volts);
// The clock the background scans advance on (the test's clock).
void CbStandInSetClock(kestrola::os::Clock* clock);

// With instant 1 a scan's samples are all there when it starts (what the
// time the board takes is not part of a measurement).
void CbStandInSetInstant(int32_t instant);

// With a ramp, channel scan p of a background scan reads every input p x
// voltsPerScan above its voltage at the scan's start, so a read of the wrong
// samples shows; 0 (after a reset) makes every channel scan alike.
void CbStandInSetRamp(double voltsPerScan);

// What the last cbAInScan was asked for (and the queue loaded before it).
struct CbStandInScan {
    int32_t board, low, high, count, rate, range, options;
    int32_t queueCount;
    int16_t queueChannels[16], queueRanges[16];
    int32_t scans;  // cbAInScan calls so far
};
void CbStandInLastScan(CbStandInScan* scan);

// The switch box's digital outputs (cbDBitOut on board 0, port type 1):
// bit b of the answer is output bit b's level; the log lists each call as
// "bit=level", separated by blanks, into text (at most size bytes).
uint64_t CbStandInBitLevels();
int32_t CbStandInBitLog(char* text, int32_t size);
void CbStandInResetBits();
}
