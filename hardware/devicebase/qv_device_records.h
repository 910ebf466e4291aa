#pragma once
// The small records a device engine keeps in its tables: operating modes,
// supported units per units type, and overload parameters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/QVSystemLib/qv_units_enums.h"
#include "platform/com/variant.h"

// One operating mode: its name, its qvDeviceOperatingMode token and its
// value (empty until set). Derived engines may extend it.
class CQVOperatingModeEntry {
public:
    CQVOperatingModeEntry(std::u16string_view name, int32_t token) : m_Name(name), m_Token(token) {}
    virtual ~CQVOperatingModeEntry() = default;

    const std::u16string& GetName() const { return m_Name; }
    void SetName(std::u16string_view name) { m_Name = name; }
    int32_t GetToken() const { return m_Token; }
    const kestrola::com::Variant& GetValue() const { return m_Value; }
    void SetValue(const kestrola::com::VARIANT& value) { m_Value = kestrola::com::Variant(value); }

private:
    std::u16string m_Name;
    int32_t m_Token;
    kestrola::com::Variant m_Value;
};

// The units a device supports for one units type, its default units and the
// enumeration cursor that GetFirst/GetNextSupportedUnits and GetDefaultUnits
// move (an index into the list; the list's size means the end).
struct CQVSupportedUnitsEntry {
    QVSYSTEMLIBLib::qvUnitsType unitsType = QVSYSTEMLIBLib::qvutUndefined;
    QVSYSTEMLIBLib::qvUnits defaultUnits = QVSYSTEMLIBLib::qvuUndefined;
    std::vector<QVSYSTEMLIBLib::qvUnits> units;
    size_t cursor = 0;
};

// A named value that replaces a default of the device's model record; saved
// in the subkey "DefaultOverloads". `registryType` is REG_SZ or REG_DWORD;
// with `decimalPoint` set a text value's decimal separator is written as '.'.
struct CQVOverloadEntry {
    std::u16string name;
    int32_t registryType = 0;
    kestrola::com::Variant value;
    bool decimalPoint = false;
};
