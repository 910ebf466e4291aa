// Board tests of the uKT and 647KT motor-controller boards (board 10): code
// and data space SRAM, FPGA registers, the grating drive's sensors, turret
// and limits, filter wheels, slits, mirrors, shutters, the USB hub and the
// EEPROM programming. Every wait on the board goes through the clock and
// ends with an error at a limit; the images are measured against their
// EEPROM areas before the first write and every chunk is read back.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/mono/kt_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/usb_ccd/byte_record.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// These ids are what callers pass as the test number. InitializeDiagnostics lists them on the
// board, QueueBoardTest accepts them and RunTest maps them to methods, so a new id has to be
// entered in all three places or it will be refused.
enum Test : int32_t {
    kSram = 9,
    kFpga = 10,
    kEeprom = 11,
    kFilterInit = 13,
    kGratingInit = 14,
    kUsbHub = 15,
    kProgramLoad = 16,
    kSlitInit = 30,
    kMirrorInit = 31,
    kShutter = 32,
};

// Board commands. Moves carry their target through PrepareBoardWrite; homing the drive,
// identifying the turret and the shutter go through PrepareBoardRequest; the wheel, slit and
// mirror initialisations are issued as reads through ReadBlock. kSystem is the command of the
// status reads, where the argument picks the whole system or one device.
enum : uint16_t {
    kMoveDrive = 4,
    kMoveTurret = 17,
    kMoveMirror = 41,
    kOpenShutter = 48,
    kCloseShutter = 49,
    kHomeDrive = 128,
    kIdentifyTurret = 129,
    kInitWheels = 130,
    kInitSlit = 131,
    kInitMirrors = 132,
    kSystem = 0xFFFF,
};

// The loops step a block start while it is below kRamTo, so the last block starts at 0x7F00 and
// reaches 0x7FFF itself: 96 blocks of 256 bytes. The range must stay a whole number of blocks,
// because a pass transfers full blocks only.
constexpr uint32_t kRamFrom = 0x2000, kRamTo = 0x7FFF, kRamBlock = 256;
// The order matters to TestSram: code space runs it forwards and ends on 0xAA, data space runs it
// backwards and ends on 0x00. The final overlap check depends on these two ends being different.
constexpr uint8_t kPatterns[] = {0x00, 0xFF, 0x55, 0xAA};

constexpr auto format = qvboardtests::text<512>;

}  // namespace

// --- the protocol ----------------------------------------------------------------------

HRESULT CQVCindralCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    // Cleared before anything can fail, so an early return leaves the caller with VARIANT_FALSE.
    // The base call below gets a null pointer, which keeps this method the one that sets the
    // caller's flag.
    if (successful) *successful = VARIANT_FALSE;
    m_BoardTest.Attach(this, &m_EzUsb);
    const HRESULT started = CQVControllerBase::InitializeDiagnostics(nullptr);
    if (FAILED(started)) return started;
    // The board is entered once per controller, however often initialisation is called. The flag
    // is set last, so an exception while the board is being added leaves the next call free to try
    // again.
    if (!m_bKtDiagnosticsReady) {
        const CQVBoardTestName tests[] = {{kSram, u"SRAM Memory Test"},
                                          {kEeprom, u"EEPROM Test (aprox 10min)"},
                                          {kFpga, u"FPGA Test"},
                                          {kGratingInit, u"Grating Motor"},
                                          {kFilterInit, u"Filter Motor Homing"},
                                          {kSlitInit, u"Slit Motor Homing"},
                                          {kMirrorInit, u"Mirror Motor Homing"},
                                          {kShutter, u"Shutter (Internal/External)"},
                                          {kUsbHub, u"uKT USB Hub Test"},
                                          {kProgramLoad, u"Program EEPROM with Firmware"}};
        // The lock covers both the board table and its cursor. The cursor is put at the end after
        // the insertion, so it does not go on holding a position taken before the table changed.
        const auto lock = LockDiagnostics();
        PutBoard(kKtBoardToken, u"Motor Controller(QV ASSY#528317)", tests);
        m_BoardCursor = m_Boards.end();
        m_bKtDiagnosticsReady = true;
    }
    if (successful) *successful = VARIANT_TRUE;
    // Returns the base's own result instead of a plain S_OK, so a success code other than S_OK
    // still reaches the caller.
    return started;
}

// Accepts a test only if its id is known and the board is the motor controller; either mismatch
// gives E_FAIL before any state is touched.
HRESULT CQVCindralCtrlr::QueueBoardTest(int32_t board, int32_t test) {
    switch (test) {
        case kSram: case kFpga: case kEeprom: case kFilterInit: case kGratingInit:
        case kUsbHub: case kProgramLoad: case kSlitInit: case kMirrorInit: case kShutter:
            break;
        default:
            return E_FAIL;
    }
    if (board != kKtBoardToken) return E_FAIL;
    // Cleared only after both ids have passed, so a refused request does not cancel an abort meant
    // for a test already running.
    m_bDiagAbort = false;
    return CQVControllerBase::StartTest(board, test);
}

HRESULT CQVCindralCtrlr::RunTest(int32_t board, int32_t test) {
    return RunReportedTest([&]() -> HRESULT {
        // A foreign board is turned into test -1, which matches no case and ends in E_FAIL. The
        // test runs inside RunReportedTest, so its result passes through there on the way to the
        // caller.
        switch (board == kKtBoardToken ? test : -1) {
            case kSram: return TestSram();
            case kEeprom: return TestEeprom();
            case kFpga: return TestFpga();
            case kGratingInit: return TestGratingSensors();
            case kFilterInit: return TestFilterWheelInit();
            case kSlitInit: return TestSlitInit();
            case kMirrorInit: return TestMirrorInit();
            case kShutter: return TestShutter();
            case kUsbHub: return TestUsbHub();
            case kProgramLoad: return DownloadFirmware();
            default: return E_FAIL;
        }
    });
}

// --- board status and motion -----------------------------------------------------------

template <class Done>
void CQVCindralCtrlr::waitFor(Done done, const char* function) {
    // The condition is tried before the time limit, so a device that is already idle costs no
    // pause, and one that finishes during the last pause is still accepted. Done is called once
    // per round and may store the status it read, which the callers use to return the final state.
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    while (!done()) {
        if (clock.now() >= deadline)
            Fail(CQVMWBasedCtrl::kBusyTimeout, "The board stayed busy past its time limit.", function);
        Pause(kPollMs);
    }
}

// An answer without the four bytes a status reports is no status: read as
// one, it would say "not busy" with every register clear.
CQVCindralCtrlr::SystemStatus CQVCindralCtrlr::ReadSystemStatus() {
    uint8_t bytes[20] = {};
    if (ReadBlock(kSystem, 0xFD00, bytes, sizeof bytes) < 4)
        Fail(E_FAIL, "The board's status answer was incomplete.", "CQVCindralCtrlr::ReadSystemStatus");
    // The first four bytes are, in order, drive busy, turret busy, register 1 and register 2;
    // further bytes of the answer are ignored.
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Device numbers follow from the callers: 0 and 1 are the filter wheels, 2 to 5 the slits, 6 and 7
// the mirrors. The number is added to 0xFE00, so the second mirror is asked for with 0xFE07.
CQVCindralCtrlr::DeviceStatus CQVCindralCtrlr::ReadDeviceStatus(int32_t device) {
    uint8_t bytes[20] = {};
    if (ReadBlock(kSystem, static_cast<uint16_t>(0xFE00 + device), bytes, sizeof bytes) < 4)
        Fail(E_FAIL, "The board's status answer was incomplete.", "CQVCindralCtrlr::ReadDeviceStatus");
    // The step counter arrives low byte first: 0xA0 followed by 0x05 gives 0x05A0, which is 1440.
    return {bytes[0], bytes[1], static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

CQVCindralCtrlr::SystemStatus CQVCindralCtrlr::MoveMonoAndWait(float target) {
    // The fraction is cut towards zero before sending, so -1100.7 becomes -1100 and not -1101.
    PrepareBoardWrite(0, kMoveDrive, 0, Variant(std::trunc(target)));
    DispatchRequest();
    SystemStatus status;
    // The returned registers come from the same answer that reported the drive idle, so the limit
    // bits in them describe the drive at rest.
    waitFor([&] { return (status = ReadSystemStatus()).driveBusy == 0; }, "CQVCindralCtrlr::MoveMonoAndWait");
    return status;
}

CQVCindralCtrlr::SystemStatus CQVCindralCtrlr::IdentifyTurret() {
    PrepareBoardRequest(1, kIdentifyTurret, 1);
    DispatchRequest();
    SystemStatus status;
    waitFor([&] { return (status = ReadSystemStatus()).turretBusy == 0; }, "CQVCindralCtrlr::IdentifyTurret");
    return status;
}

// This is not a passive read: it makes the board identify the turret and waits for that to end.
// The position is the upper half of register 2, so 0x35 gives 3. Values from 0 to 15 can come
// back, and callers must check for 1 to 3 themselves.
int32_t CQVCindralCtrlr::ReadTurretPosition() { return IdentifyTurret().register2 >> 4 & 0x0F; }

void CQVCindralCtrlr::MoveTurretAndWait(int32_t position) {
    // Positions count from 1 here and from 0 on the board, so 3 is sent as 2. Zero and negative
    // positions are sent as 0, the first position.
    PrepareBoardWrite(0, kMoveTurret, 0, Variant(int32_t(position > 0 ? position - 1 : 0)));
    DispatchRequest();
    waitFor([&] { return ReadSystemStatus().turretBusy == 0; }, "CQVCindralCtrlr::MoveTurretAndWait");
}

std::pair<CQVCindralCtrlr::DeviceStatus, CQVCindralCtrlr::DeviceStatus>
CQVCindralCtrlr::initDevicePair(uint16_t request, int32_t device, const char* function) {
    uint8_t bytes[20] = {};
    // The read serves to start the homing, and its answer is dropped. The outcome is taken from
    // the status polls that follow.
    ReadBlock(request, 0, bytes, sizeof bytes);
    DeviceStatus first, second;
    waitFor([&] {
        // Both devices are read in every round, even while the first is still busy, so the
        // returned pair comes from one and the same round.
        first = ReadDeviceStatus(device);
        second = ReadDeviceStatus(device + 1);
        return first.busy == 0 && second.busy == 0;
    }, function);
    return {first, second};
}

std::pair<CQVCindralCtrlr::DeviceStatus, CQVCindralCtrlr::DeviceStatus>
CQVCindralCtrlr::InitFilterWheels() {
    return initDevicePair(kInitWheels, 0, "CQVCindralCtrlr::InitFilterWheels");
}

CQVCindralCtrlr::DeviceStatus CQVCindralCtrlr::InitSlit(int32_t slit) {
    uint8_t bytes[20] = {};
    // The slit counts from 0, but the request numbers slits from 1 and the status numbers devices
    // from 2. Slit 3 is therefore homed with argument 4 and polled as device 5.
    ReadBlock(kInitSlit, static_cast<uint16_t>(slit + 1), bytes, sizeof bytes);
    DeviceStatus status;
    waitFor([&] { return (status = ReadDeviceStatus(slit + 2)).busy == 0; }, "CQVCindralCtrlr::InitSlit");
    return status;
}

std::pair<CQVCindralCtrlr::DeviceStatus, CQVCindralCtrlr::DeviceStatus> CQVCindralCtrlr::InitMirrors() {
    return initDevicePair(kInitMirrors, 6, "CQVCindralCtrlr::InitMirrors");
}

CQVCindralCtrlr::DeviceStatus CQVCindralCtrlr::MoveMirror(int32_t mirror, int32_t position) {
    // The mirror index is sent unchanged as the argument, unlike the slit's, and only the status
    // device is offset, by 6. Position 1 is the side and 0 the front, as TestMirrorInit uses them.
    PrepareBoardWrite(0, kMoveMirror, static_cast<uint16_t>(mirror), Variant(int32_t(position)));
    DispatchRequest();
    DeviceStatus status;
    waitFor([&] { return (status = ReadDeviceStatus(mirror + 6)).busy == 0; }, "CQVCindralCtrlr::MoveMirror");
    return status;
}

HRESULT CQVCindralCtrlr::ShutterCycleStep(int32_t selector, int32_t mirrorPosition, bool open) {
    SelectParameterSet(10, 0);
    WriteBoardParameter(2, 0, false);
    SelectParameterSet(10, 0);
    // Selector 1 writes 0 and every other selector writes 1, so the value is the reverse of what
    // the 1 and 0 in TestShutter suggest.
    WriteBoardParameter(1, selector == 1 ? 0 : 1, false);
    // MoveMirror waits until the mirror is idle, so the shutter request below is not issued while
    // it is still travelling. The shutter request itself is dispatched without a wait.
    MoveMirror(0, mirrorPosition);
    PrepareBoardRequest(1, open ? kOpenShutter : kCloseShutter, 0);
    DispatchRequest();
    return S_OK;
}

// --- the tests -------------------------------------------------------------------------

bool CQVCindralCtrlr::ramPass(bool code, uint8_t pattern, bool increment, bool writeFirst) {
    // Builds the block that is both written and expected back, so the two cannot drift apart. With
    // increment set, the pattern is ignored and byte i holds i, which runs from 0 to 255 exactly
    // once because a block is 256 bytes long.
    const auto bytesFor = [&] {
        std::vector<uint8_t> data(kRamBlock, pattern);
        if (increment)
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        return data;
    };
    const auto write = [&](uint32_t start) {
        std::vector<uint8_t> data = bytesFor();
        const HRESULT hr = code ? m_EzUsb.WriteMemory(static_cast<uint16_t>(start), kRamBlock, data.data(), true)
                                : m_EzUsb.WriteMemory(static_cast<uint16_t>(start), kRamBlock, data.data(), false);
        if (FAILED(hr)) throw _com_error(hr);
    };
    const auto check = [&](uint32_t start) {
        const std::vector<uint8_t> expected = bytesFor();
        std::vector<uint8_t> back(kRamBlock);
        const HRESULT hr = m_EzUsb.ReadMemory(static_cast<uint16_t>(start), kRamBlock, back.data(), code);
        if (FAILED(hr)) throw _com_error(hr);
        bool same = true;
        for (uint32_t i = 0; i < kRamBlock; ++i) {
            if (back[i] == expected[i]) continue;
            // The comparison goes on after a mismatch, so every bad byte of the block is reported
            // with its own address, such as 0x2105 for index 5 of the block at 0x2100. The pass
            // itself then ends with this block.
            same = false;
            const unsigned address = start + i;
            ReportTestLine(format("ERROR! SRAM@0x%04X, Set to 0x%02X, Read 0x%02X ", address,
                                  unsigned(expected[i]), unsigned(back[i])),
                           format("SRAM_READ={ADDRESS:0x%x;ReadVal:0x%x;ExpVal:0x%x}", address,
                                  unsigned(back[i]), unsigned(expected[i])));
        }
        return same;
    };
    // The increment pass writes and checks one block at a time and does not look at writeFirst.
    // The pattern passes below fill the whole range first and read it afterwards.
    if (increment) {
        for (uint32_t start = kRamFrom; start < kRamTo && !isAborting(); start += kRamBlock) {
            write(start);
            if (!check(start)) return false;
        }
        return true;
    }
    // An abort stops a pass between blocks; what was read until then held.
    if (writeFirst)
        for (uint32_t start = kRamFrom; start < kRamTo && !isAborting(); start += kRamBlock)
            write(start);
    // True here means that no mismatch was found, not that the range was covered. The caller has
    // to ask isAborting to tell an aborted pass from a complete one.
    if (isAborting()) return true;
    ReportText(format("Reading RAM 0x%04X-0x%04X", kRamFrom, kRamTo));
    for (uint32_t start = kRamFrom; start < kRamTo && !isAborting(); start += kRamBlock)
        if (!check(start)) return false;
    return true;
}

HRESULT CQVCindralCtrlr::TestSram() {
    const auto header = [&](const std::string& text) {
        ReportText(text);
        ReportTaggedText(text);
    };
    m_EzUsb.LoadFirmwareImageB(5000, true);
    bool ok = true;
    header(format("SRAM (Code Space) Test 0x%04X-0x%04X Increment Bytes", kRamFrom, kRamTo));
    ok = ramPass(true, 0, true, true);
    for (uint8_t pattern : kPatterns) {
        if (!ok || isAborting()) break;
        header(format("SRAM Test (Code Space) 0x%04X-0x%04X [0x%04X]", kRamFrom, kRamTo, unsigned(pattern)));
        ok = ramPass(true, pattern, false, true);
    }
    header(format("SRAM (Data Space) Test 0x%04X-0x%04X Increment Bytes", kRamFrom, kRamTo));
    // The data space gets its increment pass even when code space has failed, so one run can
    // report on both. The result may turn to false here but never back to true, and an earlier
    // failure still skips the data patterns below.
    if (!ramPass(false, 0, true, true)) ok = false;
    for (auto it = std::rbegin(kPatterns); it != std::rend(kPatterns); ++it) {
        if (!ok || isAborting()) break;
        header(format("SRAM Test (Data Space) 0x%04X-0x%04X [0x%04X]", kRamFrom, kRamTo, unsigned(*it)));
        ok = ramPass(false, *it, false, true);
    }
    // After a full run code space was last filled with 0xAA and data space with 0x00. If both led
    // to the same memory, the data passes would have overwritten the code pattern and this read
    // would find 0x00.
    if (!isAborting()) {
        // The code space must still hold its last pattern.
        header(format("SRAM Test Code Space Overlap Check  0x%04X-0x%04X [0x%04X]", kRamFrom, kRamTo, 0xAAu));
        if (!ramPass(true, 0xAA, false, false)) ok = false;
    }
    // A failure found before the abort takes precedence and gives E_FAIL. E_ABORT is returned only
    // when everything read up to then was right.
    if (isAborting() && ok) return E_ABORT;
    return ok ? S_OK : E_FAIL;
}

HRESULT CQVCindralCtrlr::TestFpga() {
    return TestFpgaRegisters(0x807F);
}

HRESULT CQVCindralCtrlr::TestGratingSensors() {
    HRESULT result = S_OK;
    ReportTaggedText("Grating Motor Coarse/Fine Sensor Homing Test");
    PrepareBoardRequest(1, kHomeDrive, 1);
    DispatchRequest();
    SystemStatus status;
    waitFor([&] { return (status = ReadSystemStatus()).driveBusy == 0; }, "CQVCindralCtrlr::TestGratingSensors");
    // Homing must leave both bits set in register 1: 0x10 for the coarse sensor and 0x20 for the
    // fine one. They are tested separately so that both failures are reported; a value of 0x10
    // passes the coarse test and fails the fine one.
    const unsigned r1 = status.register1;
    if (!(r1 & 0x10)) {
        ReportTestLine(format("!Coarse Sensor Failure! SysStatusReg1 0x%02X ", r1),
                       format("SENSOR_READ={TYPE:'Coarse';SysReg1Val:0x%x;Mask:0x%x;ExpVal:0x%x}", r1, 0x10, 0x10));
        result = E_FAIL;
    }
    if (!(r1 & 0x20)) {
        ReportTestLine(format("!Fine Sensor Failure! SysStatusReg1 0x%02X ", r1),
                       format("SENSOR_READ={TYPE:'Fine';SysReg1Val:0x%x;Mask:0x%x;ExpVal:0x%x}", r1, 0x20, 0x20));
        result = E_FAIL;
    }
    if (result == S_OK)
        ReportTestLine(format("SysStatusReg1 0x%02X ", r1),
                       format("SENSOR_READ={SysReg1Val:0x%x;Mask:0x%x;ExpVal:0x%x}", r1, 0x30, 0x30));
    // The turret and limit stages move the mechanics further, so they are not started once a
    // sensor has failed.
    if (result != S_OK) return result;

    ReportTaggedText("Turret ID Sensor Test");
    int32_t p = ReadTurretPosition();
    if (p == 0 || p > 3) {
        ReportTestLine(format("Invalid Turret Position: %d", p),
                       format("TURRET_READ={VAL:%d;LO:%d;HI:%d;++FAILED}", p, 1, 3));
        return E_FAIL;
    }
    // Three steps take the turret through each position and back to where it began: from 2 it goes
    // to 3, 1 and 2. Each target is worked out from the position just read back, and the first
    // wrong reading ends the loop.
    for (int n = 0; n < 3 && result == S_OK; ++n) {
        const int32_t target = p % 3 + 1;
        ReportTestLine(format("Moving to Turret Position %d", target), format("TURRET_MOVE={VAL:%d}", target));
        MoveTurretAndWait(target);
        p = ReadTurretPosition();
        ReportTestLine(format("Read Current Turret Position %d", p), format("TURRET_READ={VAL:%d}", p));
        if (p < 1 || p > 3 || p != target) {
            ReportTestLine(format("Invalid Turret Position: %d", p),
                           format("TURRET_READ={VAL:%d;ExpVal:%d;++FAILED}", p, target));
            result = E_FAIL;
        }
    }
    if (result != S_OK) return result;

    struct Limit {
        const char* title;
        float target;
        unsigned bit;
        const char* failed;
    };
    // Each target sends the drive towards one end, and the stage passes if that end's limit bit is
    // set once the drive is idle. Bits 0x02 and 0x04 lie in the lower half of register 2, clear of
    // the turret position in the upper half.
    for (const Limit& l : {Limit{"Grating Motor Low Limit (Limit 1) Sensor Test", -1100.0f, 0x02,
                                 "!Low Limit Failed! SysStatusReg2 0x%02X "},
                           Limit{"Grating Motor High Limit (Limit 2) Sensor Test", 1600.0f, 0x04,
                                 "!High Limit Failed! SysStatusReg2 0x%02X "}}) {
        // A failed low limit leaves the high limit untried, so the drive is not sent to the other
        // end after a fault.
        if (result != S_OK) break;
        ReportTaggedText(l.title);
        ReportTestLine(format("Target Mono Position %f", double(l.target)), format("MONO_MOVE={POS:%f}", double(l.target)));
        const unsigned r2 = MoveMonoAndWait(l.target).register2;
        if (r2 & l.bit) {
            ReportTestLine(format("SysStatusReg2 0x%02X ", r2),
                           format("SENSOR_READ={SysReg2Val:0x%x;Mask:0x%x;ExpVal:0x%x}", r2, l.bit, l.bit));
        } else {
            ReportTestLine(format(l.failed, r2),
                           format("SENSOR_READ={SysReg2Val:0x%x;Mask:0x%x;ExpVal:0x%x;++FAILED}", r2, l.bit, l.bit));
            result = E_FAIL;
        }
    }
    if (result != S_OK) return result;
    // Reached only when both limits have responded; it brings the drive back from the high end to
    // 0.
    MoveMonoAndWait(0.0f);
    ReportTestLine(format("Target Mono Position %f", 0.0), format("MONO_MOVE={POS:%f}", 0.0));
    return result;
}

HRESULT CQVCindralCtrlr::TestFilterWheelInit() {
    HRESULT result = S_OK;
    auto [first, second] = InitFilterWheels();
    int wheel = 1;
    // The first homing is judged by bit 0x40 of register 3. A failed wheel does not stop the test,
    // so the other wheel and the step counts are still reported.
    for (const DeviceStatus& s : {first, second}) {
        const unsigned r3 = s.register3;
        const std::string key = format("FW%d_INIT", wheel);
        if (r3 & 0x40) {
            ReportTestLine(format("Filter Wheel %d Initialization SysStatusReg3 0x%02X ", wheel, r3),
                           format("%s={SysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x}", key.c_str(), r3, 0x40, 0x40));
        } else {
            ReportTestLine(format("!Filter Wheel %d Initialization Failed! SysStatusReg3 0x%02X ", wheel, r3),
                           format("%s={SysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x;++FAILED}", key.c_str(), r3, 0x40, 0x40));
            result = E_FAIL;
        }
        ++wheel;
    }
    // The wheels are homed again and the step counters are taken from this run, which starts from
    // where the first homing left them and not from wherever they happened to stand.
    std::tie(first, second) = InitFilterWheels();
    struct Count {
        int wheel;
        int steps, expected, tolerance;
    };
    for (const Count c : {Count{1, first.counter, 1440, 1}, Count{2, second.counter, 11523, 8}}) {
        const std::string key = format("FW%d_INIT", c.wheel);
        // Wheel 1 passes from 1439 to 1441 steps and wheel 2 from 11515 to 11531. The counters
        // were widened to int, so a count below the expected one gives a small negative difference
        // and does not wrap around.
        if (std::abs(c.steps - c.expected) <= c.tolerance) {
            ReportTestLine(format("Filter Wheel %d Init Step Counter = %d", c.wheel, c.steps),
                           format("%s={STEP_COUNT:%d;ExpVal:%d}", key.c_str(), c.steps, c.expected));
        } else {
            ReportTestLine(format("!Filter Wheel %d Init Failed! Step Counter = %d", c.wheel, c.steps),
                           format("%s={STEP_COUNT:%d;ExpVal:%d;++FAILED}", key.c_str(), c.steps, c.expected));
            result = E_FAIL;
        }
    }
    return result;
}

HRESULT CQVCindralCtrlr::TestSlitInit() {
    HRESULT result = S_OK;
    // All four slits are homed one after another, and a failure only marks the result, so one run
    // shows the state of each.
    for (int32_t slit = 0; slit < 4; ++slit) {
        const unsigned r3 = InitSlit(slit).register3;
        if (r3 & 0x40) {
            ReportTestLine(format("Slit %d Initialization SysStatusReg3 0x%02X ", slit, r3),
                           format("SLIT_INIT={DEV_IDX:%d;SysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x}", slit, r3, 0x40, 0x40));
        } else {
            ReportTestLine(format("!Slit %d Initialization Failed! SysStatusReg3 0x%02X ", slit, r3),
                           format("SLIT_INIT={DEV_IDX:%d;SysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x;++FAILED}", slit, r3,
                                  0x40, 0x40));
            result = E_FAIL;
        }
    }
    return result;
}

HRESULT CQVCindralCtrlr::TestMirrorInit() {
    HRESULT result = S_OK;
    // The key brings the opening brace and any leading fields, and this adds the register fields
    // and the closing brace. A key passed without its brace would give an unbalanced record.
    const auto check = [&](const std::string& what, const std::string& key, unsigned r3, unsigned bit) {
        if (r3 & bit) {
            ReportTestLine(format("%s SysStatusReg3 0x%02X ", what.c_str(), r3),
                           format("%sSysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x}", key.c_str(), r3, bit, bit));
        } else {
            ReportTestLine(format("!%s Failed! SysStatusReg3 0x%02X ", what.c_str(), r3),
                           format("%sSysReg3Val:0x%x;Mask:0x%x;ExpVal:0x%x;++FAILED}", key.c_str(), r3, bit, bit));
            result = E_FAIL;
        }
    };
    const auto [first, second] = InitMirrors();
    check("Mirror 1 Initialization", "MIRROR1_INIT={", first.register3, 0x10);
    check("Mirror 2 Initialization", "MIRROR2_INIT={", second.register3, 0x10);
    for (int32_t mirror = 0; mirror < 2; ++mirror) {
        const std::string name = format("Mirror %d Move", mirror + 1);
        const std::string key = format("MIRROR%d_MOVE=", mirror + 1);
        // The bit to expect depends on the position: 0x80 for the side and 0x40 for the front. For
        // wheels and slits 0x40 stands for a finished initialisation, while the mirrors show that
        // with 0x10. The front move comes last, so each mirror is left at position 0.
        check(name + " - Side Position", key + "{POS:Side;", MoveMirror(mirror, 1).register3, 0x80);
        check(name + " - Front Position", key + "{POS:Front;", MoveMirror(mirror, 0).register3, 0x40);
    }
    return result;
}

// Runs eight steps: for each mirror position, selector 1 and then 0, each opened and then closed.
// Nothing is measured, so S_OK says that the sequence ran to its end, not that a shutter moved.
HRESULT CQVCindralCtrlr::TestShutter() {
    InitMirrors();
    for (const int32_t position : {0, 1})
        for (const int32_t selector : {1, 0})
            for (const bool open : {true, false}) ShutterCycleStep(selector, position, open);
    return S_OK;
}

HRESULT CQVCindralCtrlr::DownloadFirmware() {
    constexpr uint32_t kFirmware = 0x2100;
    // Each entry gives the image, its start in the EEPROM and the room it may take. The boot
    // loader may fill 0x2100 - 16 = 8432 bytes, which keeps the 16 bytes below the firmware free;
    // the firmware may use everything from 0x2100 to the end.
    return ProgramFirmwareImages({{"usb_bootldr_l.iic", 0, kFirmware - 16},
                                  {"uKT.iic", kFirmware, kEepromSize - kFirmware}});
}
