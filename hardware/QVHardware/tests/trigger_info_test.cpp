// The trigger capability records: a line with its events and their signal
// types, duplicates, enabling and the cursors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVHardware/trigger_info.h"

namespace {

using namespace QVSYSTEMLIBLib;

// Refused additions return 0 just like accepted ones, so the test proves what was kept by looking
// the records up afterwards.
TEST(TriggerInfoTest, ALineKeepsItsFirstEventPerIdAndSignalsOnlyForEventsItHas) {
    CQVLogger logger;
    CQVSupportedTriggerInfo line(&logger);
    line.SetAddress(qvTriggerTypeInput1);
    line.SetName(u"CCD In 1");
    EXPECT_EQ(line.AddSupportedEvent(qvTrigEventOnStart, u"On Start"), 0);
    EXPECT_EQ(line.AddSupportedSignal(qvTrigEventOnStart, qvTrigSigTypeTTLHigh, u"TTL High"), 0);
    EXPECT_EQ(line.AddSupportedEvent(qvTrigEventOnStart, u"Duplicate"), 0);
    // The line has no On End event; the signal is dropped and, as the lookup below shows, no event
    // is created for it.
    EXPECT_EQ(line.AddSupportedSignal(qvTrigEventOnEnd, qvTrigSigTypeTTLLow, u"TTL Low"), 0);
    line.AddSupportedEvent(qvTrigEventPerAcquisition, u"Per Acquisition");

    EXPECT_EQ(line.FindEvent(qvTrigEventOnStart)->GetName(), u"On Start");
    EXPECT_EQ(line.FindEvent(qvTrigEventOnEnd), nullptr);
    EXPECT_TRUE(line.IsSignalSupported(qvTrigEventOnStart, qvTrigSigTypeTTLHigh));
    EXPECT_FALSE(line.IsSignalSupported(qvTrigEventOnStart, qvTrigSigTypeTTLLow));

    std::vector<int32_t> ids;
    for (CQVTriggerEvent* e = line.GetFirstEvent(); e; e = line.GetNextEvent())
        ids.push_back(e->GetId());
    // On Start is 0 and Per Acquisition is 4; the duplicate has not added a second 0.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 4}));
    // The loop has already met the end once, so this checks that the cursor stays there instead of
    // starting over.
    EXPECT_EQ(line.GetNextEvent(), nullptr);
    // This pointer is used again after the signal additions below, so adding signals must not move
    // or replace the event's record.
    CQVTriggerEvent* fresh = line.FindEvent(qvTrigEventPerAcquisition);
    EXPECT_FALSE(fresh->IsEnabled());
    EXPECT_EQ(fresh->GetEnabledSignalType(), qvTrigSigTypeUndefined);
    EXPECT_EQ(fresh->GetFirstSignal(), nullptr);

    // A signal type added again keeps its first name; the signals go in
    // type order, whatever order they were added in.
    line.AddSupportedSignal(qvTrigEventPerAcquisition, qvTrigSigTypeTTLLow, u"TTL Low");
    line.AddSupportedSignal(qvTrigEventPerAcquisition, qvTrigSigTypeTTLHigh, u"TTL High");
    line.AddSupportedSignal(qvTrigEventPerAcquisition, qvTrigSigTypeTTLLow, u"Other");
    std::vector<std::u16string> signals;
    for (CQVTriggerSignal* s = fresh->GetFirstSignal(); s; s = fresh->GetNextSignal())
        signals.push_back(s->GetName());
    // Three additions leave two names: TTL High comes first although it was added second, and
    // "Other" neither adds an entry nor renames one.
    EXPECT_EQ(signals, (std::vector<std::u16string>{u"TTL High", u"TTL Low"}));
    EXPECT_EQ(fresh->GetNextSignal(), nullptr);
    EXPECT_EQ(fresh->FindSignal(qvTrigSigTypeTTLLow)->GetType(), qvTrigSigTypeTTLLow);
}

// Switching off through the line keeps the last signal type, while switching off through the event
// resets it to undefined.
TEST(TriggerInfoTest, EnableDisableAndDisableAllKeepTheirOwnSignalTypeRules) {
    // No logger here: the line must work without one, even when it is asked for an event it lacks.
    CQVSupportedTriggerInfo line(nullptr);
    line.AddSupportedEvent(qvTrigEventOnStart, u"On Start");
    line.AddSupportedSignal(qvTrigEventOnStart, qvTrigSigTypeTTLHigh, u"TTL High");
    // The event has to be added before this, as the lookup gives null for an unknown id.
    CQVTriggerEvent& event = *line.FindEvent(qvTrigEventOnStart);

    EXPECT_EQ(event.Enable(qvTrigSigTypeTTLHigh), 0);
    EXPECT_EQ(event.Enable(qvTrigSigTypeTTLLow), -1);  // unsupported: the enabled type stays
    EXPECT_TRUE(event.IsEnabled());
    EXPECT_EQ(event.GetEnabledSignalType(), qvTrigSigTypeTTLHigh);

    line.DisableAllEvents();
    EXPECT_FALSE(line.IsEventEnabled(qvTrigEventOnStart));
    EXPECT_EQ(event.GetEnabledSignalType(), qvTrigSigTypeTTLHigh);

    // Enabled again so that the refused Disable has an enabled state to preserve.
    line.EnableEvent(qvTrigEventOnStart, qvTrigSigTypeTTLHigh);
    // Disabling by a type the event lacks changes nothing.
    EXPECT_EQ(event.Disable(qvTrigSigTypeTTLLow), -1);
    EXPECT_TRUE(event.IsEnabled());
    EXPECT_EQ(event.GetEnabledSignalType(), qvTrigSigTypeTTLHigh);
    EXPECT_EQ(event.Disable(qvTrigSigTypeTTLHigh), 0);
    EXPECT_EQ(event.GetEnabledSignalType(), qvTrigSigTypeUndefined);
    // The line returns 0 here, whereas the event itself gives -1 for a type it lacks, so only the
    // query below shows that nothing was enabled.
    EXPECT_EQ(line.EnableEvent(qvTrigEventOnEnd, qvTrigSigTypeTTLHigh), 0);  // no such event
    EXPECT_FALSE(line.IsEventEnabled(qvTrigEventOnEnd));
}

}  // namespace
