#pragma once
// A configuration component that keeps its items in memory: GetItem answers
// what was stored (E_NOTIMPL for an item never stored), SetItem records the
// call and stores the value, WriteToController counts and records whether
// the dialog's buttons were enabled while it ran.

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hardware/QVHardware/config/config_component_base.h"

namespace kestrola::hw::testing {

class StandInConfigComponent : public CQVConfigComponentBase {
public:
    struct Call {
        int32_t item, index, sub;
        com::Variant value;
    };

    StandInConfigComponent();

    HRESULT GetItem(int32_t item, int32_t index, int32_t sub, com::VARIANT* value) override;
    HRESULT SetItem(int32_t item, int32_t index, int32_t sub, com::VARIANT value) override;
    HRESULT ReadFromController() override;
    HRESULT WriteToController() override;

    void Store(int32_t item, int32_t index, int32_t sub, com::Variant value);
    void SetFirmware(int32_t major, int32_t minor) {
        m_nFirmwareMajor = major;
        m_nFirmwareMinor = minor;
    }

    std::vector<Call> calls;
    int reads = 0;
    int writes = 0;
    // Asked at each WriteToController (for the dialog's button state).
    std::function<void()> onWrite;
    // What WriteToController answers.
    HRESULT writeAnswer = S_OK;

private:
    std::map<std::tuple<int32_t, int32_t, int32_t>, com::Variant> m_Items;
};

}  // namespace kestrola::hw::testing
