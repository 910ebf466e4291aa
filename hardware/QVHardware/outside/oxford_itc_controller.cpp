/*
 * Drives the two Oxford controllers through short request and reply exchanges. Status replies
 * refresh four cached flags, and the switching methods need them because one command digit sets
 * two switches at once. Readings and set points pass through two virtual methods that hold the
 * models' text formats, while the base class does the kelvin conversion and range check. Setting
 * commands talk to the instrument in SendCommandEx; temperature and set-point readings do so in
 * PostCommandEx. A line the port did not take is remembered during a command and turned into its
 * failure at the end.
 */
#include "hardware/QVHardware/outside/oxford_itc_controller.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "hardware/PortLink/crt_text.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

CQVOxfordTempControl::CQVOxfordTempControl(const qvstream& stream, const char* name)
    : CQVGenericTempCtrlr(stream), m_strName(name) {}

CQVOxfordTempControl::~CQVOxfordTempControl() {
    // Back to local and unlocked ("C2"), when the probe found an instrument.
    if (!m_bFound) return;
    try {
        // Each call changes one switch and keeps the other: from "C3" the first sends "C2" (local,
        // still unlocked) and the second sends "C2" again. The derived object is already gone
        // here, so nothing called from the destructor may reach parseKelvin or setPointText, which
        // are pure virtual in this class.
        SetRemote(false);
        SetLocked(false);
    } catch (...) {
    }
}

std::string CQVOxfordTempControl::function(const char* step) const {
    return m_strName + "::" + step;
}

void CQVOxfordTempControl::send(const char* text) {
    // Leftover input is dropped before each request, so the next read cannot take an older reply
    // for the answer to this one.
    m_Stream.FlushInput();
    try {
        m_Stream << text << qvsendCR;
    } catch (const _com_error& error) {
        // The status is stored before rethrowing because the callers turn the exception into false
        // or nullopt, which would lose the code.
        m_hrSendFailure = error.Error();
        throw;
    }
}

HRESULT CQVOxfordTempControl::failUnsent() {
    // The stored status stays until a command resets it; a later line that goes out does not clear
    // it. A status request that failed on the way to a heater switch therefore fails the command
    // too.
    if (SUCCEEDED(m_hrSendFailure)) return S_OK;
    const std::string send = function("SendCommandEx");
    m_Trace.Trace(m_Logger, 1, "[%s] Send failed [0x%08X]", send.c_str(),
                  static_cast<uint32_t>(m_hrSendFailure));
    return PostFailure(m_ErrHandler, m_hrSendFailure, "The instrument did not take the command",
                       send.c_str(), m_strControllerName);
}

bool CQVOxfordTempControl::ReadStatus() {
    try {
        send("X");
    } catch (const _com_error&) {
        return false;
    }
    if (FAILED(m_Stream.Read())) return false;
    const std::string reply = TrimEnd(m_Stream.GetReply());
    if (reply.empty()) return false;
    // Gives the digit behind a letter: 3 for 'C' in "X0A1C3". A letter at the very end counts as
    // '0', and anything but a digit gives 0. Without the letter the first character of the reply
    // is used, which for a reply starting with "X" also gives 0.
    auto digitAfter = [&](char letter) {
        const size_t at = reply.find(letter);
        const char c = at == std::string::npos ? reply[0]
                       : at + 1 < reply.size() ? reply[at + 1]
                                               : '0';
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : 0;
    };
    const bool hasControl = reply.find('C') != std::string::npos;
    // The digit holds two switches: 1 is added for remote and 2 for unlocked, so 3 is remote and
    // unlocked and 0 local and locked. Digits from 4 up leave both flags as they were.
    switch (digitAfter('C')) {
        case 0:
            m_bRemote = false, m_bLocked = true;
            break;
        case 1:
            m_bRemote = true, m_bLocked = true;
            break;
        case 2:
            m_bRemote = false, m_bLocked = false;
            break;
        case 3:
            m_bRemote = true, m_bLocked = false;
            break;
        default:
            break;
    }
    // Built like the control digit: 1 is added for heater auto and 2 for gas auto, so "A2" means
    // gas auto with the heater on manual.
    switch (digitAfter('A')) {
        case 0:
            m_bGasAuto = false, m_bHeaterAuto = false;
            break;
        case 1:
            m_bGasAuto = false, m_bHeaterAuto = true;
            break;
        case 2:
            m_bGasAuto = true, m_bHeaterAuto = false;
            break;
        case 3:
            m_bGasAuto = true, m_bHeaterAuto = true;
            break;
        default:
            break;
    }
    // The flags are written even when the reply had no 'C', so the result, not the flags, tells
    // whether a control digit came.
    return hasControl;
}

bool CQVOxfordTempControl::SetRemote(bool on) {
    // The command sets remote and lock together, so the present lock state is read first and sent
    // back unchanged: turning remote on while locked sends "C1", while unlocked "C3".
    ReadStatus();
    try {
        send(m_bLocked ? (on ? "C1" : "C0") : (on ? "C3" : "C2"));
    } catch (const _com_error&) {
        return false;
    }
    m_Stream.Read();
    // The second status read updates the flags to what the instrument really did. The true that
    // follows says only that the command went out; IsRemote holds the outcome.
    ReadStatus();
    return true;
}

bool CQVOxfordTempControl::SetLocked(bool on) {
    ReadStatus();
    try {
        send(m_bRemote ? (on ? "C1" : "C3") : (on ? "C0" : "C2"));
    } catch (const _com_error&) {
        return false;
    }
    // The echo is read, so a late one cannot pass for the status reply.
    m_Stream.Read();
    ReadStatus();
    return true;
}

bool CQVOxfordTempControl::SetHeaterAuto(bool on) {
    // The gas setting shares the digit with the heater and must be known before sending. With gas
    // on auto, heater on is "A3" and off "A2"; with gas on manual they are "A1" and "A0".
    ReadStatus();
    try {
        send(m_bGasAuto ? (on ? "A3" : "A2") : (on ? "A1" : "A0"));
    } catch (const _com_error&) {
        return false;
    }
    m_Stream.Read();
    ReadStatus();
    return true;
}

std::optional<double> CQVOxfordTempControl::readCelsius(const char* command) {
    try {
        send(command);
    } catch (const _com_error&) {
        return std::nullopt;
    }
    if (FAILED(m_Stream.Read())) return std::nullopt;
    const auto kelvin = parseKelvin(TrimEnd(m_Stream.GetReply()));
    if (!kelvin) return std::nullopt;
    // A reading of 280.15 K comes back as 7.0 degrees Celsius. Every failure above gives nullopt,
    // so a missing reply cannot pass for a temperature.
    return *kelvin - kKelvinOffset;
}

bool CQVOxfordTempControl::WriteSetPoint(double celsius) {
    const double k = celsius + kKelvinOffset;
    // The bounds are inclusive and correspond to -196.15 and 26.85 degrees Celsius: 20 becomes
    // 293.15 K and passes, 30 becomes 303.15 K and is refused before anything is sent. The
    // comparison is written in the positive so that NaN, which fails both tests, is refused.
    if (!(k >= kLowestKelvin && k <= kHighestKelvin)) return false;  // a value that is no number too
    if (!m_bRemote) SetRemote(true);
    try {
        send(("T" + setPointText(k)).c_str());
    } catch (const _com_error&) {
        return false;
    }
    m_Stream.Read();
    const std::string& reply = m_Stream.GetReply();
    // A reply beginning with '?' is a refusal. An empty reply counts as accepted.
    return reply.empty() || reply[0] != '?';
}

bool CQVOxfordTempControl::IsHardwarePresent() {
    // Only an instrument that answers its status is put in remote.
    if (!ReadStatus()) return false;
    // The lock is touched only when the remote command went out. The result is kept because the
    // destructor returns the instrument to local only if it was found.
    m_bFound = SetRemote(true) && SetLocked(false);
    return m_bFound;
}

HRESULT CQVOxfordTempControl::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVGenericTempCtrlr::PreCommandEx(cmd, in);
}

HRESULT CQVOxfordTempControl::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        switch (cmd) {
            case qv_std_tc_set_enable:
                // Cleared for each command, so a failure left from an earlier command or from the
                // probe is not reported again.
                m_hrSendFailure = S_OK;
                SetHeaterAuto(ParamBool(in, qv_pid_parameter_value));
                return failUnsent();
            case qv_std_tc_set_temp_set_point:
                m_hrSendFailure = S_OK;
                // False can mean a refusal or a port failure. Only a refusal is traced here, and
                // failUnsent then answers S_OK; a port failure is traced and posted by failUnsent
                // itself.
                if (!WriteSetPoint(ParamDouble(in, qv_pid_parameter_value)) &&
                    SUCCEEDED(m_hrSendFailure))
                    m_Trace.Trace(m_Logger, 1, "[%s] Set point refused",
                                  function("SendCommandEx").c_str());
                return failUnsent();
            case qv_std_tc_set_temp_hi_limit:
                // The limits live in this object alone: they are not sent to the instrument, and
                // WriteSetPoint does not consult them. The old limit is the fallback, so a missing
                // parameter changes nothing.
                m_dHighLimit = ParamDouble(in, qv_pid_parameter_value, m_dHighLimit);
                return S_OK;
            case qv_std_tc_set_temp_lo_limit:
                m_dLowLimit = ParamDouble(in, qv_pid_parameter_value, m_dLowLimit);
                return S_OK;
            default:
                return CQVGenericTempCtrlr::SendCommandEx(cmd, in);
        }
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, function("SendCommandEx").c_str(),
                            m_strControllerName);
    }
}

HRESULT CQVOxfordTempControl::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                            IQVParameterList* out) {
    const std::string post = function("PostCommandEx");
    // Turns a reading into the command's result: a value is added to the output under the given
    // id, none becomes a posted kNoReply.
    auto reading = [&](std::optional<double> value, qvParamId id) {
        if (!value) {
            m_Trace.Trace(m_Logger, 1, "[%s] No reading from the instrument", post.c_str());
            return PostFailure(m_ErrHandler, kNoReply, "No reading from the instrument",
                               post.c_str(), m_strControllerName);
        }
        AddOutput(out, id, Variant(*value));
        return S_OK;
    };
    try {
        switch (cmd) {
            case qv_std_tc_get_current_temperature:
                return reading(ReadTemperature(), qv_pid_temperature);
            case qv_std_tc_get_temp_set_point:
                return reading(ReadSetPoint(), qv_pid_parameter_value);
            case qv_std_tc_get_enable:
                // Answers from the last status reply without asking the instrument again.
                AddOutput(out, qv_pid_parameter_value, Variant(m_bHeaterAuto));
                return S_OK;
            case qv_std_tc_get_temp_hi_limit:
                AddOutput(out, qv_pid_parameter_value, Variant(m_dHighLimit));
                return S_OK;
            case qv_std_tc_get_temp_lo_limit:
                AddOutput(out, qv_pid_parameter_value, Variant(m_dLowLimit));
                return S_OK;
            default:
                return CQVGenericTempCtrlr::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        // When the record throws, the missing reading above arrives here already posted. It is
        // passed on as it is, so it is not reported twice.
        if (error.Error() == kNoReply) throw;
        return PostComError(m_ErrHandler, error, post.c_str(), m_strControllerName);
    }
}

CQVOxfordTempControl_ITC502::CQVOxfordTempControl_ITC502(const qvstream& stream)
    : CQVOxfordTempControl(stream, "CQVOxfordTempControl_ITC502") {}

std::optional<double> CQVOxfordTempControl_ITC502::parseKelvin(const std::string& reply) const {
    // The length check covers both substr calls below. "R+02981" has "0298" at positions 2 to 5
    // and "1" at position 6, giving 298.1 K; the first two characters are not examined.
    if (reply.size() < 7) return std::nullopt;
    const std::string text = reply.substr(2, 4) + "." + reply.substr(6, 1);
    for (char c : text)
        if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return kestrola::hw::crtAtof(text);
}

std::string CQVOxfordTempControl_ITC502::setPointText(double kelvin) const {
    // The instrument's text has no decimal point: 280.0 K is sent as "T2800".
    return std::to_string(std::lround(kelvin * 10.0));
}

CQVOxfordTempControl_ITC503::CQVOxfordTempControl_ITC503(const qvstream& stream)
    : CQVOxfordTempControl(stream, "CQVOxfordTempControl_ITC503") {}

std::optional<double> CQVOxfordTempControl_ITC503::parseKelvin(const std::string& reply) const {
    if (reply.size() < 2) return std::nullopt;
    const std::string text = reply.substr(1);
    // The first character of the value must be able to start a number. An error reply such as
    // "?R1" leaves "R1" and gives no reading, while "R298.15" leaves "298.15".
    if (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '+' && text[0] != '-' &&
        text[0] != '.')
        return std::nullopt;
    return kestrola::hw::crtAtof(text);
}

std::string CQVOxfordTempControl_ITC503::setPointText(double kelvin) const {
    return Format("%.2f", kelvin);
}
