/*
 * Serves configuration items from a map keyed by item, index and sub, where SetItem both logs the
 * call and stores the value while Store fills the map without a log entry, so `calls` holds only
 * what came through the interface.
 */
#include "hardware/testing/config/stand_in_config_component.h"

namespace kestrola::hw::testing {

namespace {
const qvstream& noStream() {
    static const qvstream stream;
    return stream;
}
}  // namespace

StandInConfigComponent::StandInConfigComponent() : CQVConfigComponentBase(noStream(), nullptr) {}

HRESULT StandInConfigComponent::GetItem(int32_t item, int32_t index, int32_t sub,
                                        com::VARIANT* value) {
    const auto it = m_Items.find({item, index, sub});
    if (it == m_Items.end()) return E_NOTIMPL;
    return com::VariantCopy(value, &it->second);
}

HRESULT StandInConfigComponent::SetItem(int32_t item, int32_t index, int32_t sub,
                                        com::VARIANT value) {
    com::Variant copy(value);
    calls.push_back({item, index, sub, copy});
    m_Items[{item, index, sub}] = copy;
    return S_OK;
}

HRESULT StandInConfigComponent::ReadFromController() {
    ++reads;
    return S_OK;
}

HRESULT StandInConfigComponent::WriteToController() {
    ++writes;
    // Runs after the count has gone up and before `writeAnswer` is read, so the hook can still
    // choose this call's answer.
    if (onWrite) onWrite();
    return writeAnswer;
}

void StandInConfigComponent::Store(int32_t item, int32_t index, int32_t sub, com::Variant value) {
    m_Items[{item, index, sub}] = std::move(value);
}

}  // namespace kestrola::hw::testing
