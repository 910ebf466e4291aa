// The trigger input and output of VQQV: the component's lists of trigger
// addresses, events and signal types read into the instance's parameters,
// the entries the module uses chosen from them, and the trigger enabled or
// disabled on the component.

#include <string>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "sdk/module_utils.h"

namespace vqqv {

namespace {

// The last listed output event that mentions a shutter; shared by every instance.
int32_t g_nShutterEvent = 3;

// The search is case-sensitive, so callers pass both spellings. A match anywhere in the text
// counts, also inside a longer word.
bool Mentions(const std::string& text, const char* a, const char* b) {
    return text.find(a) != std::string::npos || text.find(b) != std::string::npos;
}

}  // namespace

// Acts only when the request differs from the last one. Zero disables the input triggers. Any
// other value arms one, from an address, an event and a signal type that must all come from the
// component's own lists.
void CVQDetector::SetExtTrigger(int32_t request, CVQStatus* ctx) {
    if (request == m_nTrigInState) return;
    CVQDebugEntry trace(m_nTrace, "ExtTrig", request);
    m_nTrigInState = request;
    if (!m_qvCCD) return;
    if (request == 0) {
        m_qvCCD->DisableAllInputTriggers();
        return;
    }
    const int32_t index = SelectorIndex(ctx);
    const CVQVar par = index >= 0 ? Par(ctx, index) : CVQVar();
    // -1 marks an address that has not been looked up yet.
    if (m_nInTrigAddress == -1) {
        // The lists are read at the first arming only; later armings reuse what was found.
        int32_t address = 0;
        {
            com::BSTR text = nullptr;
            m_qvCCD->GetFirstSupportedInputTriggerAddress(&address, &text);
            TakeText(text);
        }
        m_nInTrigAddress = address;
        // This event stays in use when no listed text mentions "Each" or "each".
        m_nInTrigEvent = 2;
        qvTriggerEvent event{};
        com::BSTR text = nullptr;
        HRESULT hr = m_qvCCD->GetFirstSupportedInputTriggerEvent(address, &event, &text);
        // The list ends at a failed call or a negative event. The guard stops the loop after 256
        // entries if the component signals neither.
        for (int32_t guard = 0; SUCCEEDED(hr) && static_cast<int32_t>(event) >= 0 && guard < 256;
             ++guard) {
            if (Mentions(TakeText(text), "Each", "each")) {
                m_nInTrigEvent = static_cast<int32_t>(event);
                // Cleared because the TakeText after the loop would otherwise be handed the same
                // string a second time.
                text = nullptr;
                break;
            }
            text = nullptr;
            hr = m_qvCCD->GetNextSupportedInputTriggerEvent(address, &event, &text);
        }
        TakeText(text);
        qvTriggerSignalType signal{};
        text = nullptr;
        // Signal types are listed per address and event, so this has to follow the choice of the
        // event above.
        hr = m_qvCCD->GetFirstSupportedInputTriggerSignalType(
            address, static_cast<qvTriggerEvent>(m_nInTrigEvent), &signal, &text);
        for (int32_t i = 0; SUCCEEDED(hr) && static_cast<int32_t>(signal) >= 0 && i < 8; ++i) {
            par["TrigSignalName"][i] = TakeText(text).c_str();
            par["TrigSignalItem"][i] = static_cast<int32_t>(signal);
            par["TrigSignals"] = i + 1;
            text = nullptr;
            hr = m_qvCCD->GetNextSupportedInputTriggerSignalType(
                address, static_cast<qvTriggerEvent>(m_nInTrigEvent), &signal, &text);
        }
        TakeText(text);
    }
    int32_t s = par["TrigSignal"];
    // "TrigSignal" is a position in the list just stored, not a component code. With two signals
    // listed, a stored 2 or -1 falls back to entry 0.
    if (s < 0 || s >= static_cast<int32_t>(par["TrigSignals"])) s = 0;
    m_qvCCD->EnableInputTrigger(
        m_nInTrigAddress, static_cast<qvTriggerEvent>(m_nInTrigEvent),
        static_cast<qvTriggerSignalType>(static_cast<int32_t>(par["TrigSignalItem"][s])));
}

// A nonzero list reads the component's output events and signal types into the parameters. A zero
// list applies the selection made from them, and fails until an address has been read.
HRESULT CVQDetector::SetTriggerOut(int32_t list, const CVQVar& par, CVQStatus*) {
    if (!m_qvCCD) {
        // Forgetting the address makes calls with a zero list fail until a listing call has read
        // it again.
        m_nOutTrigAddress = -1;
        return E_FAIL;
    }
    if (list != 0) {
        int32_t address = 9;
        com::BSTR text = nullptr;
        m_qvCCD->GetFirstSupportedOutputTriggerAddress(&address, &text);
        TakeText(text);
        m_nOutTrigAddress = address;
        qvTriggerEvent event{};
        text = nullptr;
        HRESULT hr = m_qvCCD->GetFirstSupportedOutputTriggerEvent(address, &event, &text);
        int32_t stored = 0;
        for (; SUCCEEDED(hr) && static_cast<int32_t>(event) >= 0 && stored < 10; ++stored) {
            const std::string name = TakeText(text);
            par["TrigOutEventName"][stored] = name.c_str();
            par["TrigOutEventItem"][stored] = static_cast<int32_t>(event);
            // Keeps the position in the list, not the event code, because it is written to
            // "TrigOutEvent" below.
            if (Mentions(name, "Shutter", "shutter")) g_nShutterEvent = stored;
            text = nullptr;
            hr = m_qvCCD->GetNextSupportedOutputTriggerEvent(address, &event, &text);
        }
        TakeText(text);
        par["TrigOutEvents"] = stored;
        // Listed event codes are never negative, so -1 differs from each of them and the signal
        // types are read again below.
        m_nOutTrigEvent = -1;
    } else if (m_nOutTrigAddress == -1) {
        return E_FAIL;
    }
    // With bit 0 of "TrigOut" clear, the stored selection is overwritten by the shutter event and
    // the first signal type.
    if ((static_cast<int32_t>(par["TrigOut"]) & 1) == 0) {
        par["TrigOutEvent"] = g_nShutterEvent;
        par["TrigOutSignal"] = 0;
    }
    // The selections are list positions. The "Item" lists turn them into the codes the component
    // expects.
    const int32_t e = par["TrigOutEventItem"][static_cast<int32_t>(par["TrigOutEvent"])];
    const int32_t g = par["TrigOutSignalItem"][static_cast<int32_t>(par["TrigOutSignal"])];
    if (e == m_nOutTrigEvent && g == m_nOutTrigSignal) return S_OK;
    m_nOutTrigEvent = e;
    qvTriggerSignalType signal{};
    com::BSTR text = nullptr;
    // The signal types depend on the event, so the list is filled anew for the event now selected.
    HRESULT hr = m_qvCCD->GetFirstSupportedOutputTriggerSignalType(
        m_nOutTrigAddress, static_cast<qvTriggerEvent>(e), &signal, &text);
    int32_t stored = 0;
    for (; SUCCEEDED(hr) && static_cast<int32_t>(signal) >= 0 && stored < 10; ++stored) {
        par["TrigOutSignalName"][stored] = TakeText(text).c_str();
        par["TrigOutSignalItem"][stored] = static_cast<int32_t>(signal);
        text = nullptr;
        hr = m_qvCCD->GetNextSupportedOutputTriggerSignalType(
            m_nOutTrigAddress, static_cast<qvTriggerEvent>(e), &signal, &text);
    }
    TakeText(text);
    par["TrigOutSignals"] = stored;
    // Read again instead of using g: the loop above may have put another code at the same
    // position.
    m_nOutTrigSignal = par["TrigOutSignalItem"][static_cast<int32_t>(par["TrigOutSignal"])];
    // A listing call stops short of this and leaves the component's output trigger as it was.
    if (list == 0)
        m_qvCCD->EnableOutputTrigger(m_nOutTrigAddress,
                                     static_cast<qvTriggerEvent>(m_nOutTrigEvent),
                                     static_cast<qvTriggerSignalType>(m_nOutTrigSignal));
    return S_OK;
}

}  // namespace vqqv
