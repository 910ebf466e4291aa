#pragma once
// Per-widget settings of the configuration tree, found by the declaring
// module's key and the widget's identity key so they survive layout changes:
// the rights of the current user level, a colour scheme of the widget's own,
// and the stable control identifier of input recording.

#include <cstdint>

class CVQWidger;
class CVQWidgetTable;
struct CVQStatus;

// The rights bit of a user level: four bits a level (hide, disable, no
// layout, ...), offset within them. Bit numbers wrap modulo 32 for any level a
// module logs in with; the product is taken unsigned so it wraps, not overflows.
uint32_t VQUserLevelBit(int32_t level, int32_t offset);

class CVQWidgetRights {
public:
    explicit CVQWidgetRights(CVQWidger& widger);

    // Hides or disables the widget by the rights word of the current user level.
    void ApplyRights(int32_t index, CVQStatus* ctx);
    // While a skin is selected: the widget's own colour scheme, when it has one.
    void ApplyWidgetScheme(int32_t index, CVQStatus* ctx);
    // The key input recording names the widget by; -1 for index 0 or out of range.
    int32_t RecorderKey(int32_t index) const;

    int32_t UserLevel() const { return m_nUserLevel; }
    // The current user level; toDefault restores the default level instead.
    void SetUserLevel(int32_t level, bool toDefault);
    void SetDefaultUserLevel(int32_t level) { m_nDefaultUserLevel = level; }

private:
    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    int32_t m_nUserLevel = 1;
    int32_t m_nDefaultUserLevel = 1;
};
