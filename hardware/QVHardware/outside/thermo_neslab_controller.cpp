#include "hardware/QVHardware/outside/thermo_neslab_controller.h"

#include <string>

#include "hardware/QVHardware/outside/neslab_frame.h"
#include "platform/com/safe_array.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "CThermoNESLabBath::SendCommandEx";
constexpr const char* kPost = "CThermoNESLabBath::PostCommandEx";
}  // namespace

CThermoNESLabBath::CThermoNESLabBath(const qvstream& stream) : CQVGenericTempCtrlr(stream) {
    m_strDescription = u"Thermo NES Labs Temperature Control Ver 1.0";
}

CThermoNESLabBath::~CThermoNESLabBath() = default;

int32_t CThermoNESLabBath::FactorOf(uint8_t qualifier) {
    switch (qualifier) {
        case 0x10:
        case 0x11:
            return 10;
        case 0x20:
        case 0x21:
            return 100;
        default:
            return 1;
    }
}

void CThermoNESLabBath::transmit(const std::vector<uint8_t>& frame) {
    m_Stream.FlushInput();
    m_Stream.WriteBinary(frame.data(), static_cast<uint32_t>(frame.size()));
    Pause(kSettleMs);
}

bool CThermoNESLabBath::readReply(std::vector<uint8_t>* reply, int32_t count) {
    kestrola::com::SAFEARRAY* array = nullptr;
    if (FAILED(m_Stream.ReadBinaryArray(&array, count)) || !array) return false;
    const auto* bytes = static_cast<const uint8_t*>(array->pvData);
    reply->assign(bytes, bytes + count);
    kestrola::com::SafeArrayDestroy(array);
    return true;
}

bool CThermoNESLabBath::IsHardwarePresent() {
    try {
        m_Stream.FlushInput();
        const auto frame = qvneslab::Frame(0x20);
        m_Stream.WriteBinary(frame.data(), static_cast<uint32_t>(frame.size()));
        Pause(kProbePauseMs);
        std::vector<uint8_t> reply;
        return readReply(&reply, 9) && reply[3] == 0x20 && reply[4] != 0;
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CThermoNESLabBath::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return requireConvertibleSettings(cmd, in, m_nBathUnits, kSend);
}

HRESULT CThermoNESLabBath::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    traceCommand(kSend, cmd);
    // The converted value in the bath's precision; empty when its count does
    // not fit the two bytes (it would go out as the nearest end).
    auto valueFrame = [&](uint8_t command) -> std::vector<uint8_t> {
        double value = 0.0;
        ConvertTemperature(Variant(ParamDouble(in, qv_pid_parameter_value)), m_nBathUnits, true)
            .toDouble(&value);
        if (!qvneslab::Fits(value, m_nFactor)) return {};
        uint8_t high = 0, low = 0;
        qvneslab::Encode(value, m_nFactor, &high, &low);
        return qvneslab::Frame(command, {high, low});
    };
    std::vector<uint8_t> frame;
    switch (cmd) {
        case qv_std_tc_get_current_temperature: {
            const int32_t sensor = ParamLong(in, qv_pid_index_device_position);
            m_Trace.Trace(m_Logger, 3400,
                          "Received Current Temperature Read Command for Sensor [%d]\n", sensor);
            frame = qvneslab::Frame(sensor == 1 ? 0x21 : 0x20);
            break;
        }
        case qv_std_tc_set_active_sensor:
            frame = qvneslab::Frame(0x00);
            break;
        case qv_std_tc_set_enable: {
            std::vector<uint8_t> data(8, 0x02);
            data[0] = ParamBool(in, qv_pid_parameter_value) ? 0x01 : 0x00;
            frame = qvneslab::Frame(0x81, data);
            break;
        }
        case qv_std_tc_get_enable:
            frame = qvneslab::Frame(0x81, std::vector<uint8_t>(8, 0x02));
            break;
        case qv_std_tc_set_temp_set_point:
            frame = valueFrame(0xF0);
            break;
        case qv_std_tc_get_temp_set_point:
            frame = qvneslab::Frame(0x70);
            break;
        case qv_std_tc_set_temp_hi_limit:
            frame = valueFrame(0xE0);
            break;
        case qv_std_tc_get_temp_hi_limit:
            frame = qvneslab::Frame(0x60);
            break;
        case qv_std_tc_set_temp_lo_limit:
            frame = valueFrame(0xC0);
            break;
        case qv_std_tc_get_temp_lo_limit:
            frame = qvneslab::Frame(0x40);
            break;
        default:
            return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
    }
    if (frame.empty()) return refuseOutOfRange(kSend);
    return guardedSend([&] { transmit(frame); }, kSend);
}

// A reply whose frame does not hold (count, checksum) is no answer: the
// command fails with nothing added.
HRESULT CThermoNESLabBath::badReply() {
    return notTheReply((std::string("[") + kPost + "] Bad reply frame from the bath").c_str());
}

// A reply to another command confirms nothing and holds no value of this
// one: the command fails, without a reading of 0.
HRESULT CThermoNESLabBath::notTheReply(const char* failure) {
    m_Trace.Trace(m_Logger, 1, "%s", failure);
    return PostFailure(m_ErrHandler, kNoReply, "No valid reply from the bath", kPost,
                       m_strControllerName);
}

HRESULT CThermoNESLabBath::valueReply(uint8_t expected, qvParamId id, bool isRead,
                                      const char* failure, IQVParameterList* out) {
    std::vector<uint8_t> reply;
    if (!readReply(&reply, 9)) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the bath", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                           m_strControllerName);
    }
    // A count above 3 would reach past the nine bytes read.
    const size_t n = reply[4];
    if (n > 3 || qvneslab::Checksum(reply.data() + 1, 4 + n) != reply[5 + n]) return badReply();
    const uint8_t qualifier = n >= 1 ? reply[5] : 0;
    const uint8_t high = n >= 2 ? reply[6] : 0;
    const uint8_t low = n >= 3 ? reply[7] : 0;
    m_nFactor = FactorOf(qualifier);
    const double value = qvneslab::Decode(high, low, m_nFactor);
    const bool accepted = reply[3] == expected || (expected == 0x20 && reply[3] == 0x21);
    if (!accepted) return notTheReply(failure);
    return isRead ? addConverted(out, id, Variant(value), m_nBathUnits, kPost) : S_OK;
}

HRESULT CThermoNESLabBath::switchReply(bool isRead, IQVParameterList* out) {
    std::vector<uint8_t> reply;
    if (!readReply(&reply, 14)) {
        m_Trace.Trace(m_Logger, 1, "[%s] No reply from the bath", kPost);
        return PostFailure(m_ErrHandler, kNoReply, "No reply from the bath", kPost,
                           m_strControllerName);
    }
    // Eight data bytes: a count above 8 would reach past the fourteen read.
    const size_t n = reply[4];
    if (n > 8 || qvneslab::Checksum(reply.data() + 1, 4 + n) != reply[5 + n]) return badReply();
    if (reply[3] != 0x81)
        return notTheReply(isRead ? "Temperature Contoller failed to get power status."
                                  : "Temperature Contoller failed to set the power status.");
    if (isRead && reply[5] <= 1) AddOutput(out, qv_pid_parameter_value, Variant(reply[5]));
    return S_OK;
}

HRESULT CThermoNESLabBath::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                         IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init: {
            m_nBathUnits = qvuDegreesCelcius;
            m_pCmdIn->Clear();
            m_pCmdOut->Clear();
            m_pCmdIn->AddParameter(Variant(int32_t{0}), qv_pid_index_device_position);
            return ExecuteCommandExLocal(qv_std_tc_get_current_temperature, m_pCmdIn.get(),
                                         m_pCmdOut.get());
        }
        case qv_std_tc_get_current_temperature:
            return valueReply(0x20, qv_pid_temperature, true,
                              "Temperature Contoller failed to get current temp.", out);
        case qv_std_tc_set_enable:
            return switchReply(false, out);
        case qv_std_tc_get_enable:
            return switchReply(true, out);
        case qv_std_tc_set_temp_set_point:
            return valueReply(0xF0, qv_pid_parameter_value, false,
                              "Temperature Contoller failed to set the set point.", out);
        case qv_std_tc_get_temp_set_point:
            return valueReply(0x70, qv_pid_parameter_value, true,
                              "Temperature Contoller failed to get set point.", out);
        case qv_std_tc_set_temp_hi_limit:
            return valueReply(0xE0, qv_pid_parameter_value, false,
                              "Temperature Contoller failed to set the temp hi limit.", out);
        case qv_std_tc_get_temp_hi_limit:
            return valueReply(0x60, qv_pid_parameter_value, true,
                              "Temperature Contoller failed to get temp hi limit.", out);
        case qv_std_tc_set_temp_lo_limit:
            return valueReply(0xC0, qv_pid_parameter_value, false,
                              "Temperature Contoller failed to set the temp lo limit.", out);
        case qv_std_tc_get_temp_lo_limit:
            return valueReply(0x40, qv_pid_parameter_value, true,
                              "Temperature Contoller failed to get temp lo limit.", out);
        case qv_std_tc_set_active_sensor:
            return S_OK;
        default:
            return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
    }
}
