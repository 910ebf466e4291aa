/*
 * Reads five channels of a lock-in amplifier with one snapshot and serves the data requests from a
 * cache. SendCommandEx asks for a snapshot when the selected channel needs a reading, running the
 * auto-gain first if gain 0 is chosen; PostCommandEx reads and parses the reply, then delivers the
 * selected channel. Both steps consult the same cache entry, so the channel must not change
 * between them. A timed-out auto-gain is carried from Send to Post by a flag.
 */
#include "hardware/QVHardware/outside/sr8xx_lockin.h"

#include <algorithm>

#include "hardware/PortLink/crt_text.h"
#include "hardware/support/com_error_status.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kSend = "CSRLockin8xx::SendCommandEx";
constexpr const char* kPost = "CSRLockin8xx::PostCommandEx";
// The order matches the parameters 1 to 5 of the SNAP query, because one index selects both the
// name and the cached value.
const std::u16string kNames[] = {u"X", u"Y", u"R", u"Theta", u"Aux In 1"};
}  // namespace

CSRLockin8xx::CSRLockin8xx(const qvstream& stream, int32_t commMode) : CSRLockin(stream, commMode) {
    nameChannels(kNames, kChannels);
    // The cursor needs a valid place in the map from the start: a request for the next gain may
    // come before one for the first, and it compares the cursor with end().
    m_GainCursor = m_Gains.begin();
}

CSRLockin8xx::~CSRLockin8xx() = default;

void CSRLockin8xx::sendText(const char* text) {
    if (m_nCommMode == kSerial)
        m_Stream << text << qvsendCR;
    else if (m_nCommMode == kGpib)
        m_Stream << text << qvsendRaw;
}

// Pending input is drained first, so that the text examined is the answer to "*IDN?". A reply of
// nothing but trimmed characters counts as none, and a _com_error means that no instrument is
// there.
bool CSRLockin8xx::IsHardwarePresent() {
    try {
        drain();
        sendText("*IDN?");
        if (FAILED(m_Stream.Read()) || TrimEnd(m_Stream.GetReply()).empty()) {
            m_Trace.Trace(m_Logger, 1, "[%s] Controller didn't respond to '*IDN?' command",
                          "CSRLockin8xx::IsHardwarePresent");
            return false;
        }
        const std::string identity = m_Stream.GetReply();
        m_Trace.Trace(m_Logger, 1, "[%s] Found string as result of *IDN? [%s]",
                      "CSRLockin8xx::IsHardwarePresent", identity.c_str());
        return namesModel(identity, {"SR830", "SR850", "SR810"});
    } catch (const _com_error&) {
        return false;
    }
}

HRESULT CSRLockin8xx::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_read_gain:
        case qv_std_detector_status:
        case qv_std_detector_get_result:
            return S_OK;
        case qv_std_detector_set_exposure_time:
            // Cached values were measured with the old exposure time, so they are discarded before
            // the base class handles the new one.
            m_Cache.Invalidate();
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
        case qv_std_detector_set_gain:
            // The gain is just stored here. Choosing 0 takes effect when the next snapshot is
            // requested, and values still in the cache are delivered as they are.
            m_nGain = static_cast<int16_t>(ParamLong(in, qv_pid_gain));
            return S_OK;
        case qv_std_detector_set_display_parameter:
            return selectChannel(in, "CSRLockin8xx::PreCommandEx");
        case qv_std_detector_get_data:
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
        default:
            return CQVGenericLockinCtrlr::PreCommandEx(cmd, in);
    }
}

HRESULT CSRLockin8xx::autoGain() {
    m_Stream.FlushInput();
    sendText("AGAN");
    auto& clock = kestrola::os::currentClock();
    // The deadline is tested after a poll, so the status is asked at least once. With 20 ms
    // between polls, 30000 ms leave room for at most about 1500 of them.
    const auto deadline = clock.now() + std::chrono::milliseconds(kAutoGainDeadlineMs);
    for (;;) {
        // Leftover input is dropped before each poll, so that an old reply is not taken for the
        // current status.
        m_Stream.FlushInput();
        m_Stream << "STB?1" << qvsendCR;
        const int32_t status =
            SUCCEEDED(m_Stream.Read()) ? kestrola::hw::crtAtoi(m_Stream.GetReply()) : 0;
        if (status == 0) return S_OK;
        if (clock.now() >= deadline) return kNoReply;
        Pause(kPollMs);
    }
}

HRESULT CSRLockin8xx::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_detector_status:
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            // Channels count from 1 and the cache from 0: channel 2 uses entry 1, which is "Y".
            const size_t i = static_cast<size_t>(m_nChannel - 1);
            // A value still waiting in the cache needs no traffic; PostCommandEx makes the same
            // test and then skips its read.
            if (!m_Cache.NeedsReading(i)) return S_OK;
            return ComErrorStatus([&]() -> HRESULT {
                // The wait for the integration time comes before the snapshot, so the values read
                // have had that time to settle.
                Pause(TruncInt32(m_dIntegrationMs));
                m_Cache.Invalidate();
                m_bGainTimedOut = false;
                if (m_nGain == 0 && FAILED(autoGain())) {
                    // The snapshot has not been requested at this point. The flag lets
                    // PostCommandEx report the timeout instead of waiting for a reply that cannot
                    // come.
                    m_bGainTimedOut = true;
                    m_Trace.Trace(m_Logger, 1, "[%s] The auto-gain did not end in time", kSend);
                    return kNoReply;
                }
                // Flushing after the auto-gain keeps a late status answer from being read as the
                // snapshot.
                m_Stream.FlushInput();
                sendText("SNAP?1,2,3,4,5");
                return S_OK;
            });
        }
        default:
            return CQVGenericLockinCtrlr::SendCommandEx(cmd, in);
    }
}

void CSRLockin8xx::gainAnswer(IQVParameterList* out) {
    out->Clear();
    // The end of the list is a successful answer with token -1 and the text "EOL". A full walk
    // gives 0 "Autogain", 1 "None", then -1 "EOL".
    if (m_GainCursor == m_Gains.end()) {
        AddOutput(out, qv_pid_value_token, Variant(int32_t{-1}));
        AddOutput(out, qv_pid_short_description, Variant(u"EOL"));
        return;
    }
    AddOutput(out, qv_pid_value_token, Variant(m_GainCursor->first));
    AddOutput(out, qv_pid_short_description, Variant(std::u16string_view(m_GainCursor->second)));
}

HRESULT CSRLockin8xx::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
            return S_OK;
        case qv_std_detector_read_gain:
            out->Clear();
            // This is the stored choice; the instrument is not asked.
            AddOutput(out, qv_pid_gain, Variant(m_nGain));
            return S_OK;
        case qv_std_detector_get_first_available_gain:
            m_GainCursor = m_Gains.begin();
            gainAnswer(out);
            return S_OK;
        case qv_std_detector_get_next_available_gain:
            // The cursor stays at the end once it is there, since advancing an end iterator is
            // undefined; further requests repeat "EOL".
            if (m_GainCursor != m_Gains.end()) ++m_GainCursor;
            gainAnswer(out);
            return S_OK;
        case qv_std_detector_get_display_parameter:
            answerChannel(out);
            return S_OK;
        case qv_std_detector_get_data:
        case qv_std_detector_get_result: {
            if (!hasResults(in)) return S_OK;
            if (m_bGainTimedOut) {
                // The flag is cleared as it is reported, so one timeout fails one request.
                m_bGainTimedOut = false;
                return PostFailure(m_ErrHandler, kNoReply, "The auto-gain did not end in time",
                                   kPost, m_strControllerName);
            }
            const size_t i = static_cast<size_t>(m_nChannel - 1);
            if (m_Cache.NeedsReading(i)) {
                // Nothing is sent on a network connection, so the read is not even tried there and
                // the request fails as unanswered.
                if (m_nCommMode == kNetwork || FAILED(m_Stream.Read()) ||
                    TrimEnd(m_Stream.GetReply()).empty())
                    return noReply(kPost);
                const std::string reply = TrimEnd(m_Stream.GetReply());
                // A reply cut short has no value for the channels it lacks:
                // nothing is delivered and the next request asks again.
                if (std::count(reply.begin(), reply.end(), ',') < kChannels - 1)
                    return PostFailure(m_ErrHandler, kBadReply,
                                       "The snapshot reply holds fewer than five values", kPost,
                                       m_strControllerName);
                ParseValues(reply, m_Cache.values.data(), kChannels);
                // The states are reset after the parse has filled the values, so a failed read or
                // a short reply leaves the entries still needing a reading.
                m_Cache.states.fill(0);
            }
            return deliver(in, out, m_Cache.Take(i), &kNames[i]);
        }
        default:
            return CQVGenericLockinCtrlr::PostCommandEx(cmd, in, out);
    }
}
