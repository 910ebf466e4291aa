#pragma once
// The configuration browser as the wizard uses it: created by ProgID for
// each use, loaded, and asked for the stored devices of a kind, every stored
// id, the next free id of a kind, or to delete one device's key. Without the
// browser component every answer is empty (nothing stored, no free id).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "platform/com/com_ptr.h"

class CQVBrowserLink {
public:
    // Creates and loads the browser; Available() tells whether it exists.
    CQVBrowserLink();
    ~CQVBrowserLink();
    CQVBrowserLink(const CQVBrowserLink&) = delete;
    CQVBrowserLink& operator=(const CQVBrowserLink&) = delete;

    bool Available() const { return static_cast<bool>(m_Browser); }

    std::vector<std::u16string> Monos();
    std::vector<std::u16string> LightSources();
    std::vector<std::u16string> Detectors();
    std::vector<std::u16string> Accessories(int32_t accessoryType);
    // Every stored device's id.
    std::vector<std::u16string> AllDevices();
    // "<prefix><highest + 1>"; empty when the browser has no prefix for the kind.
    std::u16string NextAvailableId(int32_t deviceClass, int32_t deviceType);
    // True when a key was removed.
    bool DeleteDeviceById(std::u16string_view id);
    void Unload();

private:
    template <class First, class Next>
    std::vector<std::u16string> Collect(First first, Next next);

    kestrola::com::ComPtr<QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface> m_Browser;
};

// True when `id` equals one of `ids` without regard to case (registry keys
// ignore case).
bool QVContainsId(const std::vector<std::u16string>& ids, std::u16string_view id);
