// The spectrofluorometer's motor, accessory and analog board tests.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/glowmark_params.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using qvglowmark::format;

// --- requests and sensors of the motor tests ---------------------------------------------------

HRESULT CQVGlowmarkUSB::MotorRequest(uint8_t request, uint16_t sub, uint16_t device, uint8_t* data,
                                     uint32_t length, uint8_t direction) {
    // The argument order changes here: Request takes the direction first, while the motor code
    // passes the group first and the direction last.
    return Request(direction, request, sub, device, data, length);
}

// Polls request 6 until the motor reports idle. It returns false on a failed transfer, on an abort
// or once m_MoveLimit has passed. With whileOne set, any first byte other than 1 ends the wait;
// without it only 0 does, so an answer of 2 ends the first kind of wait and prolongs the second.
bool CQVGlowmarkUSB::WaitMotorIdle(uint8_t group, uint16_t device, int32_t pollMs, bool whileOne) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + m_MoveLimit;
    for (;;) {
        uint8_t busy[4] = {};
        // The gratings and polarizers answer with four bytes and the other groups with one, yet
        // only the first byte decides.
        if (MotorRequest(group, 6, device, busy, group == kMono || group == kPolarizer ? 4 : 1, 1) != S_OK)
            return false;
        // The answer is tested before the abort flag and the deadline, so a motor that is already
        // idle counts as idle even when the time has just run out.
        if (whileOne ? busy[0] != 1 : busy[0] == 0) return true;
        if (Aborting() || clock.now() >= deadline) return false;
        Pause(pollMs);
    }
}

// Starts a relative move and blocks until it ends. Gratings take a 32-bit step count. The other
// groups take 16 bits in two's complement, so -5120 goes out as 0xEC00 and a count must stay
// within -32768 to 32767.
bool CQVGlowmarkUSB::MoveMotor(uint8_t group, uint16_t device, int32_t steps) {
    bool ok = true;
    if (group == kMono) {
        ok = WriteRequest32(kMono, 21, device, uint32_t(steps)) == S_OK;
        // The wait stands on the left of the && so that it runs even after a refused write;
        // swapping the operands would skip it.
        ok = WaitMotorIdle(kMono, device, 10) && ok;
        Pause(25);
        return ok;
    }
    const uint16_t sub = group == kSlit ? 21 : 20;
    ok = WriteRequest16(group, sub, device, uint16_t(int16_t(steps))) == S_OK;
    return WaitMotorIdle(group, device, group == kPolarizer || group == kFilterWheel ? 10 : 100) && ok;
}

// Starts the motor's own initialisation through request 128 and waits for it to finish. The result
// says only that the transfers and the wait succeeded. Whether the board logged an error is for
// the caller to ask through CheckErrorList.
bool CQVGlowmarkUSB::InitMotor(uint8_t group, uint16_t device) {
    uint8_t started = 0;
    bool ok = ReadRequest8(group, 128, device, &started) == S_OK;
    ok = WaitMotorIdle(group, device, 100) && ok;
    if (group == kMono) {
        bool sensed = true;
        // The sense level itself is dropped here; only whether it could be read counts towards the
        // result.
        ReadSense(device == 0 ? 0x8010 : 0x8020, 0x01, 5, true, 300, &sensed);
        ok = sensed && ok;
        uint8_t status = 0;
        ok = ReadRequest8(kMono, 15, device, &status) == S_OK && ok;
    }
    return ok;
}

// Reads one bit of board memory several times and returns the majority, so that a stray sample
// does not decide. Of 5 samples 3 must be set; of 6 it takes 4, since a tie counts as clear. The
// level alone cannot tell a clear bit from a failed read, which is why callers that care pass
// transferred.
bool CQVGlowmarkUSB::ReadSense(uint16_t address, uint8_t mask, int32_t samples, bool window,
                               int32_t windowMs, bool* transferred) {
    bool ok = true;
    if (window) {
        // Requests 252 and 253 bracket the sampling, with windowMs of waiting after the first. The
        // closing request is sent even when the opening one or a sample failed.
        ok = SendRequest(kSystem, 252, 0) == S_OK;
        Pause(windowMs);
    }
    int32_t set = 0;
    for (int32_t i = 0; i < samples; ++i) {
        uint8_t value = 0;
        ok = m_EzUsb.ReadMemory(address, 1, &value, true) == S_OK && ok;
        if (value & mask) ++set;
    }
    if (window) ok = SendRequest(kSystem, 253, 0) == S_OK && ok;
    if (transferred) *transferred = ok;
    return set > samples - set;
}

// Looks for a code and device pair in the board's list of up to 32 two-byte entries. False means
// either that the pair is absent or that the list could not be read, and unread tells the two
// apart. Unused entries stay zero, so code 0 with device 0 would match them.
bool CQVGlowmarkUSB::CheckErrorList(uint8_t code, uint8_t device, bool* unread) {
    std::array<uint8_t, 64> list{};
    const HRESULT read = Request(1, kSystem, 131, 0, list.data(), uint32_t(list.size()));
    if (unread) *unread = read != S_OK;
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == code && list[i + 1] == device) return true;
    return false;
}

// Steps the motor one step at a time, up to 48 times, and passes as soon as its bit of the
// expander word differs from the level at the start. The motor is left where the change was seen.
// Each motor in these tests has a bit of its own, from 0x01 for the excitation grating to 0x400
// for the emission polarizer.
HRESULT CQVGlowmarkUSB::CheckDriverHoming(uint8_t group, uint16_t device, uint16_t bit) {
    Status("Verify Motor Driver Homing");
    // A multiplexer or expander transfer the board refuses fails the check:
    // the zeros of a failed read would pass for a changed output.
    bool read = SelectI2CChannel(0x70, 0, 10);
    auto expander = [&] {
        uint8_t first = 0, second = 0;
        read = ReadI2CPair(0x21, &first, &second) && read;
        // The first byte is the low half, so bit 0x200 of the excitation polarizer is bit 1 of the
        // second byte.
        return uint16_t(first | (second << 8));
    };
    const bool kept = (expander() & bit) != 0;
    HRESULT result = E_FAIL;
    for (int i = 0; i < 48 && read && !Aborting(); ++i) {
        // The value of this reading is dropped, but a failed transfer still clears read and so
        // ends the loop after this pass.
        expander();
        MoveMotor(group, device, 1);
        // The reading has to come before read is tested, because the lambda updates read. The
        // other way round, a failure in this very reading would go unnoticed.
        if (((expander() & bit) != 0) != kept && read) {
            StatusLine("Driver Homing  - Passed", "Driver Homing  - Passed", 1);
            result = S_OK;
            break;
        }
    }
    // Every path through the loop ends here, so the multiplexer channel is released after a pass,
    // a failure or an abort.
    SelectI2CChannel(0x70, -1, 10);
    if (result != S_OK) Status("Driver Homing  +++ Failed");
    return result;
}

// --- gratings and slits --------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::TestMonoMotors() {
    // Takes each grating through driver homing, initialisation, a search for the fine sense and
    // eight homing sequences. A failure in the first two moves on to the next grating, because the
    // later steps need a known home.
    ReportTaggedText("Grating Motor Test");
    FramedStatus("Grating Motor Test");
    HRESULT result = S_OK;
    const char* names[2] = {"EXCITATION MONO", "EMISSION MONO"};
    const uint16_t bits[2] = {0x01, 0x08};
    for (uint16_t mono = 0; mono < 2 && !Aborting(); ++mono) {
        SendRequest(kSystem, 254, 0);
        SendRequest(kSystem, 252, 0);
        FramedStatus(format("**************** %s ***************", names[mono]));
        if (CheckDriverHoming(kMono, mono, bits[mono]) != S_OK) {
            result = E_FAIL;
            continue;
        }
        // An initialisation the board did not take, or an error list it did not
        // give, is no found home: this grating goes no further.
        bool ran = SendRequest(kSystem, 132, 0) == S_OK;
        ran = InitMotor(kMono, mono) && ran;
        // Request 18 sets the position that request 17 later reports.
        ran = WriteRequest32(kMono, 18, mono, 0) == S_OK && ran;
        bool unread = false;
        const bool coarse = CheckErrorList(1, uint8_t(mono), &unread);
        // The second lookup is skipped when the first could not read the list. Otherwise a
        // successful second read would set unread back to false and hide the failure.
        const bool fine = !unread && CheckErrorList(2, uint8_t(mono), &unread);
        if (coarse) Status("Failed to Find the Motor Coarse Transition");
        if (fine) Status("Failed to Find the Motor Fine Position");
        if (coarse || fine || !ran || unread) {
            result = E_FAIL;
            continue;
        }
        const uint16_t sense = mono == 0 ? 0x8010 : 0x8020;
        SendRequest(kMono, 13, mono);
        bool found = false;
        // The fine sense should lie within 20 single steps of the initialised position; each look
        // needs 4 of its 6 samples set.
        for (int i = 0; i < 20 && !found; ++i) {
            found = ReadSense(sense, 0x02, 6, false);
            if (!found) MoveMotor(kMono, mono, 1);
        }
        if (!found) {
            Status("Fine Sense Not Found +++ Failed");
            result = E_FAIL;
            break;
        }
        const bool home = true;
        for (int32_t s = 1; s <= 8 && !Aborting(); ++s) {
            Status(format("Grating Motor Homing Sequence: %i", s));
            // The distance grows and the direction alternates: -3200, 6400, -9600 and so on up to
            // 25600. Each is a multiple of 3200, where the fine sense is expected again.
            const int32_t d = 3200 * s * (s % 2 ? -1 : 1);
            // The position is zeroed at the start of each sequence, so that the reading at its end
            // can be compared directly with d.
            bool ok = WriteRequest32(kMono, 18, mono, 0) == S_OK;
            // The move stops 10 steps short of the target on the low side, and single steps upward
            // then look for the sense. For d = -3200 it goes to -3210; a sense met at -3198 gives
            // a deviation of 2 and passes.
            ok = MoveMotor(kMono, mono, d - 10) && ok;
            uint32_t raw = 0;
            ok = ReadRequest32(kMono, 17, mono, &raw) == S_OK && ok;
            // Without a sense, 40 steps end at d + 30, a deviation of 30 that fails the limit of
            // 8.
            for (int i = 0; i < 40; ++i) {
                if (ReadSense(sense, 0x02, 3, false) == home) break;
                ok = MoveMotor(kMono, mono, 1) && ok;
            }
            ok = ReadRequest32(kMono, 17, mono, &raw) == S_OK && ok;
            // Any position the board answers, however far, gives a step count.
            const int64_t off = std::llabs(int64_t(int32_t(raw)) - d);
            // The difference is taken in 64 bits and clamped because it can exceed an int32_t: a
            // position of -2147483648 against d = 25600 is 2147509248 steps away.
            const int32_t steps = off > INT32_MAX ? INT32_MAX : int32_t(off);
            Status(format("Steps to Find Home Position: %i", steps));
            if (steps < 9 && ok) {
                Status(format("Sequence %i - PASSED", s));
            } else {
                Status(format("Exceeds Max Steps ( %i )", 8));
                Status(format("Sequence %i +++ Failed", s));
                result = E_FAIL;
            }
        }
        // The result covers both gratings, so a failure on the first also skips this closing
        // initialisation of the second.
        if (result == S_OK) {
            Status("Initialize Grating Motor");
            if (InitMotor(kMono, mono)) {
                Status("Initialization - PASSED");
            } else {
                Status("Initialization +++ Failed");
                result = E_FAIL;
            }
        }
    }
    SendRequest(kSystem, 253, 0);
    SendRequest(kSystem, 255, 0);
    return result;
}

// Unlike the gratings, a slit is initialised even after its driver homing has failed, so that one
// run reports on both steps for all four slits.
HRESULT CQVGlowmarkUSB::TestSlitMotors() {
    ReportTaggedText("Slit Motor Test");
    FramedStatus("Slit Motor Test");
    HRESULT result = S_OK;
    const char* names[4] = {"EXCITATION ENTRANCE SLIT", "EXCITATION EXIT SLIT", "EMISSION ENTRANCE SLIT",
                            "EMISSION EXIT SLIT"};
    const uint16_t bits[4] = {0x02, 0x04, 0x10, 0x20};
    for (uint16_t slit = 0; slit < 4 && !Aborting(); ++slit) {
        FramedStatus(format("**************** %s ***************", names[slit]));
        if (CheckDriverHoming(kSlit, slit, bits[slit]) != S_OK) result = E_FAIL;
        Status(format("Initialize Slit %i", slit));
        // An initialisation the board did not take, or an error list it did
        // not give, is no pass either.
        if (!InitAccessory(kSlit, slit, 1, 9)) {
            Status("Initialization  +++ Failed");
            result = E_FAIL;
        } else {
            Status("Initialization  - Passed");
        }
    }
    return result;
}

// --- polarizers, filter wheels and the sample changer ---------------------------------------------

bool CQVGlowmarkUSB::InitAccessory(uint8_t group, uint16_t device, int32_t times, uint8_t code) {
    SendRequest(kSystem, 132, 0);
    bool ran = true;
    // InitMotor stands on the left so that every requested run takes place, even after one has
    // failed. The error list is read once, after the last run.
    for (int32_t i = 0; i < times; ++i) ran = InitMotor(group, device) && ran;
    bool unread = false;
    const bool logged = CheckErrorList(code, uint8_t(device), &unread);
    return ran && !unread && !logged;
}

// Checks that the sense flips over a long move and flips back on return. After 50 steps clear of
// the start the motor goes 3 x 5120 = 15360 steps forward and the same distance back, with a
// reading at each of the three stops. Each reading is a majority of 25 samples.
bool CQVGlowmarkUSB::AccessoryHoming(uint8_t group, uint16_t device, uint16_t sense) {
    // A move the board refuses, or a sense it does not give, is no pass: an
    // unread sense would otherwise count as a change of the sense.
    bool ok = MoveMotor(group, device, 50);
    bool read = true;
    const bool s1 = ReadSense(sense, 0x01, 25, true, 2000, &read);
    ok = read && ok;
    // MoveMotor comes first in the condition so that all three moves are made whatever the earlier
    // ones returned. Skipping some would leave the motor away from the point it must return to.
    for (int i = 0; i < 3; ++i) ok = MoveMotor(group, device, 5120) && ok;
    const bool s2 = ReadSense(sense, 0x01, 25, true, 2000, &read);
    ok = read && ok;
    for (int i = 0; i < 3; ++i) ok = MoveMotor(group, device, -5120) && ok;
    const bool s3 = ReadSense(sense, 0x01, 25, true, 2000, &read);
    ok = read && ok;
    const bool passed = ok && s1 != s2 && s2 != s3 && s1 == s3;
    StatusLine(passed ? "Homing Tests  - Passed" : "Homing Tests  - Failed",
               passed ? "Homing Tests  - Passed" : "Homing Tests  - Failed", passed ? 1 : 0);
    return passed;
}

// For each polarizer a step runs only if the ones before it passed. A failure does not keep the
// other polarizer from being tested.
HRESULT CQVGlowmarkUSB::TestPolarizerMotors() {
    ReportTaggedText("Polarizer Motor Test");
    FramedStatus("Polarizer Motor Test");
    HRESULT result = S_OK;
    const char* names[2] = {"EXCITATION", "EMISSION"};
    const uint16_t bits[2] = {0x200, 0x400};
    for (uint16_t p = 0; p < 2 && !Aborting(); ++p) {
        FramedStatus(format("**************** %s POLARIZER ***************", names[p]));
        // This starts at zero so that a detection request that writes no answer counts as no
        // polarizer.
        uint8_t present = 0;
        ReadRequest8(kPolarizer, 11, p, &present);
        if (!present) {
            Status(format("%s  Polarizer Not Detected  +++ Failed", names[p]));
            result = E_FAIL;
            continue;
        }
        bool ok = true;
        for (const auto& [sub, looking, found, missing] :
             {std::tuple{uint16_t(8), "Looking For the IN Position", "IN Position Found  - Passed",
                         "IN Position NOT Found  +++ Failed"},
              std::tuple{uint16_t(9), "Looking For the OUT Position", "OUT Position Found  - Passed",
                         "OUT Position NOT Found  +++ Failed"}}) {
            if (!ok) break;
            Status(looking);
            // A move the board refuses, a poll it stops answering or a move
            // still running at the limit finds no position.
            bool moved = SendRequest(kPolarizer, sub, p) == S_OK;
            moved = WaitMotorIdle(kPolarizer, p, 10, /*whileOne=*/true) && moved;
            uint8_t state = 0;
            moved = ReadRequest8(kPolarizer, 10, p, &state) == S_OK && moved;
            Pause(100);
            // Bit 0x02 is the mark of success for both positions; which one it stands for depends
            // on the request sent just before.
            ok = moved && (state & 0x02) != 0;
            Status(ok ? found : missing);
        }
        if (ok) ok = CheckDriverHoming(kPolarizer, p, bits[p]) == S_OK;
        if (ok) {
            Status(format("Initialize the %s Polarizer", names[p]));
            ok = InitAccessory(kPolarizer, p, 2, 27);
            Status(ok ? "Initialization  - Passed" : "Initialization  +++ Failed");
        }
        if (ok) ok = AccessoryHoming(kPolarizer, p, p == 0 ? 0x8050 : 0x8058);
        if (!ok) result = E_FAIL;
    }
    return result;
}

HRESULT CQVGlowmarkUSB::TestFilterWheelMotors() {
    ReportTaggedText("Filter Wheel Motor Test");
    FramedStatus("Filter Wheel Motor Test");
    HRESULT result = S_OK;
    const char* names[2] = {"EXCITATION", "EMISSION"};
    const uint16_t bits[2] = {0x40, 0x80};
    for (uint16_t w = 0; w < 2 && !Aborting(); ++w) {
        FramedStatus(format("**************** %s FILTER WHEEL ***************", names[w]));
        uint8_t present = 0;
        ReadRequest8(kFilterWheel, 11, w, &present);
        // From here ok carries the outcome along: each step runs only while it is true, and the
        // last test turns any failure into the overall result.
        bool ok = present != 0;
        if (!ok) Status(format("%s  Filter Wheel Not Detected  +++ Failed", names[w]));
        if (ok) ok = CheckDriverHoming(kFilterWheel, w, bits[w]) == S_OK;
        if (ok) {
            Status(format("Initialize the %s Filter Wheel", names[w]));
            ok = InitAccessory(kFilterWheel, w, 2, 8);
            Status(ok ? "Initialization  - Passed" : "Initialization  +++ Failed");
        }
        if (ok) ok = AccessoryHoming(kFilterWheel, w, w == 0 ? 0x8060 : 0x8068);
        if (!ok) result = E_FAIL;
    }
    return result;
}

HRESULT CQVGlowmarkUSB::TestSampleChangerMotor() {
    ReportTaggedText("Sample Changer Motor Test");
    FramedStatus("Sample Changer Motor Test");
    SendRequest(kSystem, 254, 0);
    Pause(100);
    HRESULT result = S_OK;
    uint8_t present = 0;
    ReadRequest8(kSampleChanger, 11, 0, &present);
    if (!present) {
        Status("Sample Changer Not Detected  +++ Failed");
        result = E_FAIL;
    }
    // The driver homing and the initialisation run whatever came before;
    // only the homing tests need every earlier step passed.
    if (CheckDriverHoming(kSampleChanger, 0, 0x100) != S_OK) result = E_FAIL;
    Status("Initialize the Sample Changer");
    if (!InitAccessory(kSampleChanger, 0, 1, 30)) {
        Status("Initialization  +++ Failed");
        result = E_FAIL;
    } else {
        Status("Initialization  - Passed");
    }
    if (result == S_OK) {
        // The 35 steps shift the motor off its initialised position before the first reading. If
        // this move fails, all three homing tests below fail with it.
        const bool started = MoveMotor(kSampleChanger, 0, 35);
        for (int32_t i : {1, 3, 5}) {
            // The distances are -1600, 4800 and 8000 steps, all odd multiples of 1600. One such
            // move must flip the sense, and a second in the same direction must restore it.
            const int32_t distance = 1600 * i * (i == 1 ? -1 : 1);
            // A refused move or an unread sense fails this homing test.
            bool ok = started, read = true;
            const bool s1 = ReadSense(0x8070, 0x01, 25, true, 2000, &read);
            ok = read && ok;
            ok = MoveMotor(kSampleChanger, 0, distance) && ok;
            const bool s2 = ReadSense(0x8070, 0x01, 25, true, 2000, &read);
            ok = read && ok;
            ok = MoveMotor(kSampleChanger, 0, distance) && ok;
            const bool s3 = ReadSense(0x8070, 0x01, 25, true, 2000, &read);
            ok = read && ok;
            if (ok && s1 != s2 && s2 != s3 && s1 == s3) {
                Status(format("Homing Test %i  - Passed", i));
            } else {
                Status(format("Homing Tests %i - Failed", i));
                result = E_FAIL;
            }
        }
    }
    SendRequest(kSystem, 255, 0);
    return result;
}

// --- analog channels ------------------------------------------------------------------------------

bool CQVGlowmarkUSB::ReadDataFrame(uint8_t frame[16]) {
    // Starting at 1 means only an explicit 0 from the board lets the frame be requested. There is
    // no wait here: any other status returns false at once.
    uint8_t status = 1;
    if (ReadRequest8(kAcquisition, 26, 0, &status) != S_OK || status != 0) return false;
    if (SendRequest(kAcquisition, 1, 0) != S_OK) return false;
    uint8_t pipe[4] = {0, 0, 0, 0};
    uint32_t read = 0;
    HRESULT io = S_OK;
    // Callers take little-endian counts from the frame: the A channel from bytes 0 to 3, R from 4
    // to 7 and S from 8 to 11. The low four bits of byte 14 give the R range.
    std::memset(frame, 0, 16);
    if (FAILED(m_pBoardPort->ReadDeviceWithResult(0x22204E, pipe, 4, frame, 16, &read, &io)) || FAILED(io))
        return false;
    // A short transfer is refused, since the bytes not received would read as zero counts.
    return read == 16;
}

bool CQVGlowmarkUSB::ReadMuxVoltage(int32_t channel, uint32_t* count, double* volts, int32_t samples,
                                    bool reference) {
    // Volts per count, so 32768 counts make 0.01 V.
    constexpr double kFactor = 3.0517578125e-7;
    // A failed transfer clears ok for good but does not stop the averaging. Zero samples give 0.0
    // rather than a division by zero.
    auto average = [&](int32_t ch, bool* ok) {
        double sum = 0;
        for (int32_t i = 0; i < samples; ++i) {
            uint8_t reply[6] = {};
            *ok = Request(1, 0xBB, 3, uint16_t(ch), reply, 6) == S_OK && *ok;
            sum += double(uint32_t(reply[0]) | (uint32_t(reply[1]) << 8) | (uint32_t(reply[2]) << 16) |
                          (uint32_t(reply[3]) << 24)) * kFactor;
        }
        return samples > 0 ? sum / samples : 0.0;
    };
    bool ok = true;
    if (reference || channel == 6 || channel == 7) {
        // Channels 6 and 7 are the two ground references. With reference set, their mean is taken
        // off the reading: 0.020 V against grounds of 0.004 V and 0.006 V gives 0.015 V. The
        // result is held at zero or above, which also keeps the conversion back to an unsigned
        // count valid.
        const double g7 = average(6, &ok), g8 = average(7, &ok);
        if (channel == 6) *volts = g7;
        else if (channel == 7) *volts = g8;
        else *volts = std::max(0.0, average(channel, &ok) - (g7 + g8) / 2);
    } else {
        *volts = average(channel, &ok);
    }
    *count = uint32_t(*volts / kFactor);
    return ok;
}

// Tests the R, A and S channels in turn, prompting for a new setup before each measuring stage.
// Failures are collected in result and the run goes on. There is no early return, and none should
// be added, because the offset and the discriminator value saved on the way are written back
// further down.
HRESULT CQVGlowmarkUSB::TestAnalog() {
    ReportTaggedText("Analog Tests");
    HRESULT result = S_OK;
    auto ok = [&](const std::u16string& text) {
        QVErrorPrompt().Ask({text, u"Analog Testing", MB_OK});
    };
    auto check = [&](double measured, double expected, double lower, double upper, const char* label = "NULL",
                     const char* quantity = "NULL") {
        // Outcomes are merged with a bitwise OR: S_OK is zero, so any failure sticks. The merged
        // bits need not form a meaningful code, which is why the last line reduces them to S_OK or
        // E_FAIL.
        result |= CheckMeasuredValue(measured, expected, lower, upper, label, quantity, 1, 5, 5);
    };
    // Every transfer counts: a request that fails fails the test, also where
    // the zero it leaves would lie within a check's limits.
    auto transfer = [&](HRESULT hr) {
        if (hr != S_OK) result = E_FAIL;
    };
    uint32_t count = 0;
    auto mux = [&](int32_t channel, double* volts, int32_t samples, bool reference) {
        if (!ReadMuxVoltage(channel, &count, volts, samples, reference)) result = E_FAIL;
    };
    // The integration time is in microseconds: 1000000 is one second and 10000 is ten
    // milliseconds.
    auto timing = [&](uint32_t integration, uint32_t v19, uint32_t v17) {
        transfer(WriteRequest32(kAcquisition, 15, 0, integration));
        transfer(WriteRequest32(kAcquisition, 19, 0, v19));
        transfer(WriteRequest32(kAcquisition, 17, 0, v17));
    };
    // R channel.
    Status("Testing R Channel");
    uint16_t offset = 0;
    // The offset has to be read before the next line overwrites it with zero; it is restored after
    // the last R reading.
    transfer(ReadRequest16(0xBB, 2, 0, &offset));
    transfer(WriteRequest16(0xBB, 2, 0, 0));
    Pause(1500);
    ok(u"Setup For the R Channel Dynamic Test\rClick OK When Done");
    timing(10000, 10000, 0);
    // Each range has a quarter of the factor of the one before it. With the 1e8 below, 2000 counts
    // are 5 uA on range 0 and 1.25 uA on range 1.
    static const double kRange[11] = {2.5e-11, 6.25e-12, 1.5625e-12, 3.90625e-13, 9.765625e-14,
                                      2.44140625e-14, 6.103515625e-15, 1.52587890625e-15, 3.814697265625e-16,
                                      9.5367431640625e-17, 2.384185791015625e-17};
    bool dynamic = true;
    for (int i = 0; i < 1000 && !Aborting(); ++i) {
        uint8_t frame[16];
        if (!ReadDataFrame(frame)) {
            dynamic = false;
            continue;
        }
        const uint32_t rCount = uint32_t(frame[4]) | (uint32_t(frame[5]) << 8) | (uint32_t(frame[6]) << 16) |
                                (uint32_t(frame[7]) << 24);
        const int range = frame[14] & 0x0F;
        const double r = rCount * (range < 11 ? kRange[range] : -1.0) * 1e8;
        Status(format("RVoltage: %9.5f uA", r));
        if (r > 8) dynamic = false;
    }
    Status(dynamic ? "R Channel Dynamic Test  - Passed" : "R Channel Dynamic Test  +++ Failed");
    if (!dynamic) result = E_FAIL;
    ok(u"Setup For the R Channel Steady State Test\rClick OK When Done");
    Status("Read and Validate the R Channel Offset Using the");
    Status("Ground Reference on MUX Channels S7 and S8");
    double s7 = 0, s8 = 0, v = 0;
    ReadOut("MUX Channel S7");
    mux(6, &s7, 1, false);
    Pause(250);
    check(s7, 0, 0, 0.015);
    ReadOut("MUX Channel S8");
    mux(7, &s8, 1, false);
    Pause(250);
    check(s8, 0, 0, 0.015);
    // The offset DAC is tried only when both grounds read under 0.5 mV and S1 shows at least 25
    // mV. Otherwise the step is left out without counting as a failure.
    if (s7 < 0.0005 && s8 < 0.0005) {
        ReadOut("MUX Channel S1");
        mux(0, &v, 1, true);
        if (v >= 0.025) {
            Status("Testing R Offset DAC");
            const double start = v;
            // Tries 0, 256 and so on up to 3840 until S1 has moved by 0.015 V from its first
            // reading. If all 16 settings fail to move it, the next value, 4096, ends the loop as
            // an error.
            for (uint32_t dac = 0;; dac += 256) {
                if (dac > 4095) {
                    Status("R Offset DAC Error");
                    result = E_FAIL;
                    break;
                }
                transfer(WriteRequest16(0xBB, 2, 0, uint16_t(dac)));
                Pause(1500);
                mux(0, &v, 1, true);
                // The count shown comes from the shared variable that mux has just filled, so this
                // line must follow the reading.
                Status(format("Ch: %u   Offset: %u   R Counts: %#x  ", 1u, dac, count));
                if (std::fabs(v - start) >= 0.015) break;
            }
        }
    }
    Status("Adjust Signal Using the R - Offset DAC");
    ReadOut("Verify DAC Adjust - Read MUX Channel S2");
    mux(1, &v, 1, true);
    check(v, 0.017, 0.015, 0.019);
    ReadOut("Verify DAC Adjust - Read MUX Channel S3");
    mux(2, &v, 10, true);
    check(v, 0.017, 0.015, 0.019);
    // Channel numbers start at zero while the labels start at S1, so channel 8 is shown as S9. The
    // gain test below compares expected with the literal 4.096 exactly, so a gain entry must be
    // written with that same value.
    const struct {
        int32_t channel;
        double expected, lower, upper;
    } channels[4] = {{3, 0.025, 0.02, 0.03}, {4, 4.096, 3.9, 4.292}, {5, 4.096, 3.946, 4.246}, {8, 0, 0, 0.01}};
    for (const auto& c : channels) {
        ReadOut(format("Read MUX Channel S%u", unsigned(c.channel + 1)));
        mux(c.channel, &v, 1, true);
        Status(format("Ch: S%u   R %0.5fV  Counts: %#x  ", unsigned(c.channel + 1), v, count));
        // The two 4.096 V levels check the channel's gain.
        if (c.expected == 4.096)
            check(v, c.expected, c.lower, c.upper, "Limits", "Measured Gain");
        else
            check(v, c.expected, c.lower, c.upper);
        Pause(1500);
    }
    transfer(WriteRequest16(0xBB, 2, 0, offset));
    // A channel.
    Status("Testing A Channel");
    Pause(300);
    Status("Read a Frame");
    timing(1000000, 1000000, 0);
    ok(u"Setup For the A Channel Test\rClick OK When Done");
    // The limits start crossed over, so largest >= smallest holds only once a frame has been read.
    // The range check after the loop relies on this when every read failed or the run was aborted.
    uint32_t smallest = UINT32_MAX, largest = 0;
    for (int i = 1; i <= 10 && !Aborting(); ++i) {
        uint8_t frame[16];
        if (!ReadDataFrame(frame)) {
            result = E_FAIL;
            continue;
        }
        const uint32_t a = uint32_t(frame[0]) | (uint32_t(frame[1]) << 8) | (uint32_t(frame[2]) << 16) |
                           (uint32_t(frame[3]) << 24);
        // Both limits are updated before the range is printed, so the unsigned difference cannot
        // wrap; the first frame gives 0.
        smallest = std::min(smallest, a);
        largest = std::max(largest, a);
        Status(format("Loop Count: %i   Count Range: %u", i, largest - smallest));
        // Counts from 600210 to 600270 are accepted.
        const HRESULT one = CheckMeasuredValue(a, 600240, 600240 - 30, 600240 + 30, "Counts Detected", "NULL", 1, 0, 0);
        result |= one;
        if (one != S_OK) Pause(100);
    }
    if (largest >= smallest)
        result |= CheckMeasuredValue(largest - smallest, 0, 0, 1, "Range", "Count Range Determined By 10 Acquistions", 1, 0, 0);
    // S channel.
    Status("Testing S Channel");
    ok(u"Setup For the S Channel Test\rClick OK When Done");
    Status("Backup the Current Descriminator Value");
    uint16_t discriminator = 0;
    // The current value is saved before 1900 replaces it for the S channel test.
    transfer(ReadRequest16(0xBB, 0, 0, &discriminator));
    Status(format("Write the Descriminator Value to %u", 1900u));
    transfer(WriteRequest16(0xBB, 0, 0, 1900));
    Pause(1500);
    Status("Set a 1 Second Integration Time");
    // Only the integration time is written again; the other two timing values stay as the A
    // channel test set them.
    transfer(WriteRequest32(kAcquisition, 15, 0, 1000000));
    // The limits are reused from the A channel and must start afresh, or its counts of about
    // 600000 would widen the S range.
    smallest = UINT32_MAX;
    largest = 0;
    for (int i = 1; i <= 10 && !Aborting(); ++i) {
        Status("Read the S Channel");
        uint8_t frame[16];
        if (!ReadDataFrame(frame)) {
            result = E_FAIL;
            continue;
        }
        const uint32_t s = uint32_t(frame[8]) | (uint32_t(frame[9]) << 8) | (uint32_t(frame[10]) << 16) |
                           (uint32_t(frame[11]) << 24);
        smallest = std::min(smallest, s);
        largest = std::max(largest, s);
        Status(format("S Channel Pulse Count: %u", s));
        Status(format("Min: %u   Max: %u   Range: %u    Loop: %i", smallest, largest, largest - smallest, i));
        // Twenty million counts in one second correspond to a 20 MHz signal, accepted to within
        // 1000 counts.
        result |= CheckMeasuredValue(s, 20000000, 19999000, 20001000, "Counts Detected:", "NULL", 1, 0, 0);
    }
    if (largest >= smallest) {
        Status(format("Min: %u  Max: %u  Range: %u", smallest, largest, largest - smallest));
        // The S counts may spread by 2 over the loop, where the A channel allows 1.
        result |= CheckMeasuredValue(largest - smallest, 0, 0, 2, "Range", "Count Range Determined By 10 Acquistions", 1, 0, 0);
    }
    Status("Restore Original Descriminator Value");
    transfer(WriteRequest16(0xBB, 0, 0, discriminator));
    return result == S_OK ? S_OK : E_FAIL;
}
