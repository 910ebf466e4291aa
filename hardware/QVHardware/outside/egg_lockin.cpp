#include "hardware/QVHardware/outside/egg_lockin.h"

#include "hardware/support/com_error_status.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPost = "CEGGLockin::PostCommandEx";
const std::u16string kNames[] = {u"X", u"Y", u"Magnitude (R)", u"Phase (Theta)"};
}  // namespace

CEGGLockin::CEGGLockin(const qvstream& stream, int32_t commMode)
    : CQVGenericLockinCtrlr(stream, commMode) {
    nameChannels(kNames, kChannels);
    m_strVersion = u"EG&G Lockin V1.0";
}

CEGGLockin::~CEGGLockin() = default;

bool CEGGLockin::sendCommand(const char* text) {
    if (m_nCommMode == kGpib) {
        drain();
        m_Stream << text << qvsendRaw;
        return true;
    }
    if (m_nCommMode != kSerial) return false;
    drain();
    for (const char* c = text; *c; ++c) {
        const char one[2] = {*c, 0};
        m_Stream << one << qvsendRaw;
        char echo = 0;
        try {
            m_Stream >> echo;
        } catch (const _com_error&) {
            return false;
        }
        if (echo != *c) return false;
    }
    m_Stream << "\r" << qvsendRaw;
    try {
        char skip = 0;
        m_Stream >> skip;
        m_Stream >> skip;
    } catch (const _com_error&) {
    }
    return true;
}

bool CEGGLockin::readReply(std::string* text) {
    if (m_nCommMode != kGpib && m_nCommMode != kSerial) return false;
    if (FAILED(m_Stream.Read())) return false;
    std::string reply = m_Stream.GetReply();
    if (m_nCommMode == kSerial) {
        const size_t cr = reply.find('\r');
        if (cr == std::string::npos) return false;
        reply.resize(cr);
    }
    *text = TrimEnd(reply);
    return !text->empty();
}

bool CEGGLockin::IsHardwarePresent() {
    try {
        std::string reply;
        for (int attempt = 0; attempt < 2 && reply.empty(); ++attempt)
            if (!sendCommand("ID") || !readReply(&reply)) reply.clear();
        return namesModel(reply, {"7225", "7265", "7260"});
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CEGGLockin::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_set_gain:
        case qv_std_detector_read_gain:
        case qv_std_detector_get_result:
            return S_OK;
        case qv_std_detector_set_exposure_time:
            m_Cache.Invalidate();
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
        case qv_std_detector_set_display_parameter:
            return selectChannel(in, "CEGGLockin::PreCommandEx");
        default:
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
    }
}

HRESULT CEGGLockin::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_status:
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            return ComErrorStatus([&] {
                Pause(TruncInt32(m_dIntegrationMs));
                const size_t i = static_cast<size_t>(m_nChannel - 1);
                if (m_Cache.NeedsReading(i)) {
                    m_Cache.Invalidate();
                    sendCommand(m_nChannel >= 3 ? "MP." : "XY.");
                }
            });
        }
        default:
            return CQVGenericLockinCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CEGGLockin::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            return S_OK;
        case qv_std_detector_get_display_parameter:
            answerChannel(out);
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            if (!hasResults(in)) return S_OK;
            const size_t i = static_cast<size_t>(m_nChannel - 1);
            if (m_Cache.NeedsReading(i)) {
                std::string reply;
                if (!readReply(&reply)) return noReply(kPost);
                const size_t first = i >= 2 ? 2 : 0;
                double pair[2];
                ParseValues(reply, pair, 2);
                for (size_t k = 0; k < 2; ++k) {
                    m_Cache.values[first + k] = pair[k];
                    m_Cache.states[first + k] = 0;
                }
            }
            return deliver(in, out, m_Cache.Take(i), &kNames[i]);
        }
        default:
            return CQVGenericLockinCtrlr::PostCommandEx(cmd, in, out);
    }
}
