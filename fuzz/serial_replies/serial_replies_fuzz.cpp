// Replies of the serial controllers of outside instruments: the Julabo bath,
// the "!101" Peltier controller and the NKT laser, each answering one of its
// read or write commands. The first byte chooses the controller, the second
// the command; the rest is what the instrument sends: lines split at '\n'
// for the text instruments (each line one reply to a line read), the bytes
// one by one for the laser (nothing left: the port times out).
//
// Whatever comes, nothing escapes but a command's result, and a command
// answers S_OK only for a reply that is the reply: a reading that is one
// number, an answer frame whose check value holds, a laser message of the
// request's type and register with a good check value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/outside/julabo_controller.h"
#include "hardware/QVHardware/outside/nkt_laser_controller.h"
#include "hardware/QVHardware/outside/peltier_controller.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "platform/com/object.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;
using qvhardware_testing::FakePort;
using qvhardware_testing::PortLog;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

// What the instrument sends, handed out as the port's reads ask for it.
struct Wire {
    std::vector<std::string> lines;  // text instruments
    std::string bytes;               // the laser
    size_t line = 0, byte = 0;
    std::vector<std::string> linesTaken;
    std::string bytesTaken;

    std::string next(int32_t count) {
        if (count == 1) {
            if (byte >= bytes.size()) return {};
            bytesTaken += bytes[byte];
            return std::string(1, bytes[byte++]);
        }
        if (line >= lines.size()) return {};
        linesTaken.push_back(lines[line]);
        return lines[line++];
    }
};

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

// As the controller interface runs a command; a thrown error is its result.
template <class Controller>
HRESULT Run(Controller& controller, qvStdCmdSet cmd, const com::Variant& value,
            com::ComPtr<CQVParameterList>* out) {
    auto in = com::makeObject<CQVParameterList>();
    *out = com::makeObject<CQVParameterList>();
    in->AddParameter(value, qv_pid_parameter_value);
    try {
        const HRESULT hr = controller.PreCommandEx(cmd, in.get());
        if (FAILED(hr)) return hr;
        controller.SendCommandEx(cmd, in.get());
        return controller.PostCommandEx(cmd, in.get(), out->get());
    } catch (const _com_error& error) {
        return error.Error();
    }
}

// Bytes as a text reply carries them (through the port's code page).
std::string AsThePortGivesIt(const std::string& bytes) {
    std::string text;
    for (char c : bytes)
        text += kestrola::os::utf16ToCp1252(kestrola::os::cp1252ToUtf16(std::string(1, c)));
    return text;
}

size_t Outputs(CQVParameterList* out) {
    size_t n = 0;
    com::Variant v;
    for (HRESULT hr = out->GetFirstParameter(v.put()); hr == S_OK;
         hr = out->GetNextParameter(v.put()))
        ++n;
    return n;
}

template <class Controller>
void TemperatureCommand(Controller& controller, qvStdCmdSet cmd, Wire& wire, bool frames) {
    auto device = com::makeObject<kestrola::hw::testing::StandInMono>(0, qvDevClassAccessory,
                                                                      qvDevTypeTempControl);
    device->UseDefaultUnits(qvuDegreesCelcius);
    controller.AddControlledDevice(device.get());
    com::ComPtr<CQVParameterList> out;
    Run(controller, qv_std_init, com::Variant(), &out);
    const size_t before = wire.linesTaken.size();
    const HRESULT hr = Run(controller, cmd, com::Variant(25.0), &out);
    const bool read = wire.linesTaken.size() > before;
    if (hr != S_OK || !read) return;
    const std::string reply = AsThePortGivesIt(wire.linesTaken.back());
    if (frames)
        Require(CQVPeltierDevice::IsAnswer(reply), "a Peltier answer that passed is a frame");
    else
        Require(CJulaboHD4::IsReading(reply), "a bath reply that passed is a reading");
    Require(Outputs(out.get()) <= 1, "one value at most");
}

void Julabo(uint8_t command, Wire& wire, const qvstream& stream) {
    static const qvStdCmdSet commands[] = {
        qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
        qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit, qv_std_tc_get_enable};
    CJulaboHD4 controller(stream);
    controller.IsHardwarePresent();
    TemperatureCommand(controller, commands[command % std::size(commands)], wire, false);
}

void Peltier(uint8_t command, Wire& wire, const qvstream& stream) {
    static const qvStdCmdSet commands[] = {
        qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
        qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit, qv_std_tc_set_temp_set_point};
    CQVPeltierDevice controller(stream);
    controller.IsHardwarePresent();
    TemperatureCommand(controller, commands[command % std::size(commands)], wire, true);
}

void Laser(uint8_t command, Wire& wire, const qvstream& stream) {
    static const struct {
        qvStdCmdSet cmd;
        uint8_t type, reg;
        size_t data;
    } commands[] = {
        {qv_std_laser_get_power_rate, CNKTLaserCtrlr::kDatagram, CNKTLaserCtrlr::kPower, 2},
        {qv_std_laser_version, CNKTLaserCtrlr::kDatagram, CNKTLaserCtrlr::kVersion,
         CNKTLaserCtrlr::kVersionCode},
        {qv_std_laser_power_emission, CNKTLaserCtrlr::kAck, CNKTLaserCtrlr::kEmission, 0},
        {qv_std_laser_set_power_rate, CNKTLaserCtrlr::kAck, CNKTLaserCtrlr::kPower, 0},
    };
    const auto& c = commands[command % std::size(commands)];
    CNKTLaserCtrlr controller(stream);
    com::ComPtr<CQVParameterList> out;
    const HRESULT hr = Run(controller, c.cmd, com::Variant(int16_t{55}), &out);
    Require(wire.bytesTaken.size() <= CNKTLaserCtrlr::kMaxReply, "a reply is kMaxReply at most");
    if (hr != S_OK) {
        Require(Outputs(out.get()) == 0, "a failed command adds nothing");
        return;
    }
    const std::string taken = AsThePortGivesIt(wire.bytesTaken);
    const std::vector<uint8_t> frame(taken.begin(), taken.end());
    Require(CNKTLaserCtrlr::ReplyOf(frame, c.type, c.reg, c.data).has_value(),
            "a laser reply that passed is the request's reply");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrola::os::TestClock clock;  // the controllers' pauses pass at once
    kestrola::os::installClockForTests(&clock);
    if (size < 2) return 0;
    auto wire = std::make_shared<Wire>();
    wire->lines = Lines(data + 2, size - 2);
    wire->bytes.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    auto log = std::make_shared<PortLog>();
    log->reply = [wire](const std::string&, int32_t count) { return wire->next(count); };
    com::ComPtr<FakePort> port = com::makeObject<FakePort>(log);
    qvstream stream;
    stream.SetCommInterface(port.get());
    switch (data[0] % 3) {
        case 0:
            Julabo(data[1], *wire, stream);
            break;
        case 1:
            Peltier(data[1], *wire, stream);
            break;
        default:
            Laser(data[1], *wire, stream);
            break;
    }
    return 0;
}
