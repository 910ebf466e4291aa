#pragma once
// The monochromator's own pages:
//   CMonoTypePage (209)  the model, from the monochromator database
//   CMonoAccPage (210)   gratings, slits and their types, shutters, mirrors;
//                        for a double monochromator the second half's mirrors,
//                        applied to the child after Finish

#include <array>
#include <map>

#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CMonoTypePage final : public CDevicePage {
public:
    static constexpr int32_t kList = 270;
    explicit CMonoTypePage(QVSYSTEMLIBLib::IQVSystemReqd* mono);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    int32_t GetSelectedDBId() const { return m_SelectedId; }
    // A click on a column's header: ascending after descending or none,
    // descending after ascending (one direction for all columns).
    void OnColumnClick(int column);

private:
    void OnHeaderClick(int32_t id, int32_t column) override;
    void SortBy(int column);

    int32_t m_SelectedId = 0;
    int m_Direction = 0;
};

class CMonoAccPage final : public CDevicePage {
public:
    // Per port (front entrance, front exit, side entrance, side exit, first
    // and second intermediate): its check box and its slit-type list.
    static constexpr std::array<int32_t, 6> kSlitChecks{222, 226, 224, 228, 258, 285};
    static constexpr std::array<int32_t, 6> kSlitLists{223, 227, 225, 229, 287, 286};
    static constexpr std::array<int32_t, 3> kGrooves{238, 232, 235}, kBlazes{230, 233, 236},
        kDescriptions{231, 234, 237};
    static constexpr int32_t kFrontShutter = 239, kSideShutter = 240;
    // Mirrors: entrance, exit, second-half entrance, second-half exit.
    static constexpr std::array<int32_t, 4> kMirrorChecks{241, 242, 243, 244};
    static constexpr std::array<int32_t, 4> kMirrorTypes{288, 284, 291, 290};
    static constexpr std::array<int32_t, 4> kMirrorDefaults{454, 289, 459, 292};
    static constexpr int32_t kGratingsGroup = 463, kSecondGroup = 452;

    explicit CMonoAccPage(QVSYSTEMLIBLib::IQVSystemReqd* mono);

    void SetChildMono(QVSYSTEMLIBLib::IQVSystemReqd* child) { m_Child = child; }
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void ApplyToChildMono(QVSYSTEMLIBLib::IQVSystemReqd* child);

    static bool IsDoubleMono(int32_t databaseId);
    // The slit types of "qvAllSlits.ini" in `folder`: number to name.
    static std::map<int32_t, std::u16string> LoadSlitDatabase(const std::u16string& folder);

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void ReadGratings();
    void ReadSlits();
    void ReadMirrorsAndShutters();
    void ApplyPortExistence();
    void LockFixedEquipment();
    void OnMirrorCheck(size_t mirror);
    void OnMirrorTypeChange(size_t mirror);
    void ValidateGrooveDensity(size_t grating);
    bool Installed(int32_t item, bool previous);
    // The settings, in the order the component takes them.
    void SendSettings(QVSYSTEMLIBLib::IQVSystemReqd* target, bool child);

    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> m_Mono;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> m_Child;
    std::array<double, 3> m_ReadDensities{1200, 1200, 1200};
    std::array<int32_t, 6> m_StoredSlitTypes{};
    std::array<int32_t, 4> m_SecondHalf{-1, -1, -1, -1};
    std::map<int32_t, std::u16string> m_Slits;
    int32_t m_DatabaseId = 0;
    bool m_Double = false;
};
