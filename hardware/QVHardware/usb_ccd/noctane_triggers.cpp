// The trigger lines the CCD controller board reports: each input or output
// address with its events and, per event, its signal types, read through
// the board's enumeration requests into the controller's trigger maps.

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// The enumeration commands of one direction.
struct TriggerCommands {
    // The members are filled by position, a first/next pair for each of line, event and signal, so
    // kInput and kOutput below must list their commands in this same order.
    qvStdCmdSet firstLine, nextLine, firstEvent, nextEvent, firstSignal, nextSignal;
};

constexpr TriggerCommands kInput{qv_std_get_first_supported_input_trigger,
                                 qv_std_get_next_supported_input_trigger,
                                 qv_std_get_first_supported_input_trigger_event,
                                 qv_std_get_next_supported_input_trigger_event,
                                 qv_std_get_first_supported_input_trigger_signal,
                                 qv_std_get_next_supported_input_trigger_signal};
constexpr TriggerCommands kOutput{qv_std_get_first_supported_output_trigger,
                                  qv_std_get_next_supported_output_trigger,
                                  qv_std_get_first_supported_output_trigger_event,
                                  qv_std_get_next_supported_output_trigger_event,
                                  qv_std_get_first_supported_output_trigger_signal,
                                  qv_std_get_next_supported_output_trigger_signal};

// A board that never ends its lists is cut after this many entries in all.
constexpr int kMaxEntries = 1024;

// Both range tests rely on the six commands of a direction being consecutive values.
// BuildTriggerRequest and PostTrigger subtract the first one and use the difference, 0 to 5, to
// index their arrays, so a command placed inside the range would shift the answers.
bool isInputEnumeration(qvStdCmdSet cmd) {
    return cmd >= qv_std_get_first_supported_input_trigger &&
           cmd <= qv_std_get_next_supported_input_trigger_signal;
}

bool isOutputEnumeration(qvStdCmdSet cmd) {
    return cmd >= qv_std_get_first_supported_output_trigger &&
           cmd <= qv_std_get_next_supported_output_trigger_signal;
}

}  // namespace

// Splits a reply into its token, the first byte read as signed, and the text after it. A byte of
// 0xFF therefore becomes -1, the value that readCatalogue takes as the end of a list.
void CQVNoctane::ParseTriggerReply(int32_t* token, std::u16string* name) const {
    // A reply without its token byte names no entry: the list ends there
    // (the zeroed buffer would read as token 0 on every request).
    if (m_replyLength == 0) {
        *token = -1;
        name->clear();
        return;
    }
    *token = static_cast<int8_t>(m_reply[0]);
    *name = ReplyText(1);
}

// Returns true for each trigger command it knows, even when nothing has to go to the board:
// r->send carries that decision. False means the command is no trigger command and the request is
// left untouched.
bool CQVNoctane::BuildTriggerRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r) {
    const bool need = CanAskHardware();
    // Packs address, event and signal as three little-endian 16-bit words, always six bytes:
    // address 2, event 1 and signal 3 give 02 00 01 00 03 00. Larger tokens keep only their low 16
    // bits.
    const auto tokens = [&](uint16_t index) {
        CQVByteWriter w(QVByteOrder::little);
        w.U16(static_cast<uint16_t>(QVParamLong(in, qv_pid_trig_address_token)))
            .U16(static_cast<uint16_t>(QVParamLong(in, qv_pid_trig_event_token)))
            .U16(static_cast<uint16_t>(QVParamLong(in, qv_pid_trig_signal_token)));
        r->direction = 0;
        r->index = index;
        r->data = w.Bytes();
    };
    static constexpr uint16_t kInputIndexes[] = {81, 83, 84, 85, 86, 87};
    static constexpr uint16_t kOutputIndexes[] = {92, 93, 94, 95, 96, 97};
    if (isInputEnumeration(cmd)) {
        // The position in the command range picks the request index: the first-event command is
        // two past the first, so it takes 84. Only the index is set here; tokens in the parameter
        // list are not put into an enumeration request.
        r->index = kInputIndexes[cmd - qv_std_get_first_supported_input_trigger];
        // Once the list has been taken from the hardware nothing is sent, and PostTrigger lets the
        // base class answer instead.
        r->send = !m_inputTriggersFromHardware;
        return true;
    }
    if (isOutputEnumeration(cmd)) {
        r->index = kOutputIndexes[cmd - qv_std_get_first_supported_output_trigger];
        r->send = !m_outputTriggersFromHardware;
        return true;
    }
    switch (cmd) {
        case qv_std_mcd_trigger_enable:
        case qv_std_enable_input_trigger:
            tokens(88);
            r->send = need;
            // The event is remembered only when the enable is really sent, so a suppressed command
            // does not disturb the last one.
            if (need) m_lastTriggerEvent = QVParamLong(in, qv_pid_trig_event_token);
            return true;
        case qv_std_disable_input_trigger:
            tokens(90);
            r->send = need;
            return true;
        case qv_std_disable_all_input_triggers:
            r->index = 91;
            r->send = need;
            return true;
        case qv_std_enable_output_trigger:
            tokens(98);
            r->send = need;
            return true;
        case qv_std_disable_output_trigger:
            tokens(100);
            // The two output disables are held back while a smart scan is active and do not look
            // at CanAskHardware, unlike the other switching commands.
            r->send = !m_smartScan.m_active;
            return true;
        case qv_std_disable_all_output_triggers:
            r->index = 101;
            r->send = !m_smartScan.m_active;
            return true;
        default:
            return false;
    }
}

// Only the enumerations produce output here. For the enable and disable commands it returns false
// and adds nothing to the list.
bool CQVNoctane::PostTrigger(qvStdCmdSet cmd, IQVParameterList* out) {
    const bool input = isInputEnumeration(cmd);
    if (!input && !isOutputEnumeration(cmd)) return false;
    if (input ? m_inputTriggersFromHardware : m_outputTriggersFromHardware) {
        // The lists built at initialisation answer.
        CQVBrindleCtrlr::PostCommandEx(cmd, nullptr, out);
        return true;
    }
    // Halving the offset drops the difference between first and next: offsets 0 and 1 give level 0
    // (address), 2 and 3 give 1 (event), 4 and 5 give 2 (signal). The level then picks the token
    // and name parameters.
    const int level = static_cast<int>(cmd - (input ? qv_std_get_first_supported_input_trigger
                                                    : qv_std_get_first_supported_output_trigger)) / 2;
    static constexpr qvParamId kTokens[] = {qv_pid_trig_address_token, qv_pid_trig_event_token,
                                            qv_pid_trig_signal_token};
    static constexpr qvParamId kNames[] = {qv_pid_trig_address_string, qv_pid_trig_event_string,
                                           qv_pid_trig_signal_string};
    int32_t token = -1;
    std::u16string name;
    ParseTriggerReply(&token, &name);
    if (out) {
        out->AddParameter(Variant(token), kTokens[level]);
        out->AddParameter(Variant(name), kNames[level]);
    }
    return true;
}

namespace {

// A value that does not convert to a number comes back as -1, the same as an end-of-list token, so
// the walk stops there.
int32_t localToken(CQVParameterList& out, qvParamId id) {
    Variant v;
    out.GetParameterById(id, v.put());
    int32_t token = -1;
    return VariantValueToLong(v, &token) ? token : -1;
}

std::u16string localText(CQVParameterList& out, qvParamId id) {
    Variant v;
    out.GetParameterById(id, v.put());
    std::u16string text;
    v.toText(&text);
    return text;
}

// Walks the board's catalogue of one direction into `lines`.
void readCatalogue(CQVNoctane& controller, CQVParameterList& in, CQVParameterList& out,
                   const TriggerCommands& c, CQVLogger* logger,
                   std::map<int32_t, std::unique_ptr<CQVSupportedTriggerInfo>>& lines) {
    // The same two lists serve every command of the walk and are emptied each time, so anything
    // needed from an answer must be copied out before the next run.
    const auto run = [&](qvStdCmdSet cmd, std::initializer_list<std::pair<qvParamId, int32_t>> tokens) {
        in.Clear();
        out.Clear();
        for (auto [id, value] : tokens) in.AddParameter(Variant(value), id);
        controller.ExecuteCommandExLocal(cmd, &in, &out);
    };
    // One budget is shared by the three nested loops, so endless repetition at any level uses it
    // up. The line in hand is still stored with the events and signals it has by then.
    int budget = kMaxEntries;
    run(c.firstLine, {});
    int32_t address = localToken(out, qv_pid_trig_address_token);
    for (; address >= 0 && --budget > 0;) {
        auto line = std::make_unique<CQVSupportedTriggerInfo>(logger);
        line->SetAddress(static_cast<qvTriggerType>(address));
        line->SetName(localText(out, qv_pid_trig_address_string));
        run(c.firstEvent, {{qv_pid_trig_address_token, address}});
        int32_t event = localToken(out, qv_pid_trig_event_token);
        for (; event >= 0 && --budget > 0;) {
            // Taken before the signal request, which clears the list that holds this name.
            const std::u16string eventName = localText(out, qv_pid_trig_event_string);
            run(c.firstSignal, {{qv_pid_trig_address_token, address}, {qv_pid_trig_event_token, event}});
            // The event goes in ahead of its signals, because each signal is added under the event
            // it belongs to.
            line->AddSupportedEvent(static_cast<qvTriggerEvent>(event), eventName);
            int32_t signal = localToken(out, qv_pid_trig_signal_token);
            for (; signal >= 0 && --budget > 0;) {
                line->AddSupportedSignal(static_cast<qvTriggerEvent>(event),
                                         static_cast<qvTriggerSignalType>(signal),
                                         localText(out, qv_pid_trig_signal_string));
                run(c.nextSignal, {{qv_pid_trig_address_token, address}, {qv_pid_trig_event_token, event}});
                signal = localToken(out, qv_pid_trig_signal_token);
            }
            run(c.nextEvent, {{qv_pid_trig_address_token, address}});
            event = localToken(out, qv_pid_trig_event_token);
        }
        // An address reported twice keeps only its later entry; the assignment destroys the
        // earlier one.
        lines[address] = std::move(line);
        run(c.nextLine, {});
        address = localToken(out, qv_pid_trig_address_token);
    }
}

}  // namespace

int32_t CQVNoctane::BuildInputTriggerListFromController() {
    // The flag must be 0 during the walk, or BuildTriggerRequest would send nothing.
    m_inputTriggersFromHardware = 0;
    m_InputTriggers.clear();
    // The clear destroys the entries, so the cursor and the current event are reset before
    // anything can use them again.
    m_InputCursor = m_InputTriggers.end();
    m_pInputEvent = nullptr;
    readCatalogue(*this, *m_pCmdIn, *m_pCmdOut, kInput, &m_Logger, m_InputTriggers);
    m_inputTriggersFromHardware = 0;
    return 0;
}

int32_t CQVNoctane::BuildOutputTriggerListFromController() {
    // As for the inputs, the walk has to reach the board. With the flag still set, the base class
    // would answer from the map that is being refilled.
    m_outputTriggersFromHardware = 0;
    m_OutputTriggers.clear();
    m_OutputCursor = m_OutputTriggers.end();
    m_pOutputEvent = nullptr;
    readCatalogue(*this, *m_pCmdIn, *m_pCmdOut, kOutput, &m_Logger, m_OutputTriggers);
    // From now on the built list answers the output enumerations.
    m_outputTriggersFromHardware = 1;
    return 0;
}
