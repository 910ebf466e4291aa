// CQVAccessory and CQVIndexedAccessory: accessory values, their registry
// values and configuration properties, the ready query and the extended
// position information.

#include "hardware/devicebase/qv_accessory.h"

#include <utility>

#include "hardware/devicebase/qv_variant_convert.h"
#include "platform/com/safe_array.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
using com::Variant;
using com::VARIANT;

namespace {

// The accessory's kind by device type, for property 172; null for types the
// device base describes.
const char16_t* AccessoryKindText(qvDeviceType type) {
    // The texts are literals with static lifetime, so the returned pointer stays valid and is not
    // freed. For example, qvDevTypeXY gives "XY Stage".
    static constexpr std::pair<qvDeviceType, const char16_t*> kKinds[] = {
        {qvDevTypeFW, u"Filter Wheel"},
        {qvDevTypePolarizer, u"Polarizer"},
        {qvDevTypeTempControl, u"Temperature Controller"},
        {qvDevTypeXY, u"XY Stage"},
        {qvDevTypeXYZ, u"XYZ Stage"},
        {qvDevTypeSC, u"Sample Changer"},
        {qvDevTypeChopper, u"Chopper"},
        {qvDevTypePhos, u"Phos"},
        {qvDevTypeTitrator, u"Titrator"},
        {qvDevTypeMicroscope, u"Microscope"},
        {qvDevTypeHVController, u"HV Controller"},
        {qvDevTypeTCSPC, u"TCSPC"},
        {qvDevTypeStirrer, u"Stirrer"},
        {qvDevTypeFocusMount, u"Focus Mount"},
    };
    for (const auto& [listed, text] : kKinds)
        if (listed == type) return text;
    return nullptr;
}

// The value as a 32-bit integer; a value that does not convert keeps `current`.
int32_t ToLong(const VARIANT& value, int32_t current) {
    // The conversion works on a copy, which leaves the caller's VARIANT as it was. With `current`
    // 5, a value that converts to 7 gives 7 and one that fails to convert gives 5.
    Variant converted(value);
    if (FAILED(converted.changeType(VT_I4))) return current;
    return converted.lVal;
}

}  // namespace

// ---- CQVAccessory ----

CQVAccessory::CQVAccessory(CQVEventWindow* eventWindow) : CQVDevice(eventWindow) {
    SetDeviceClass(qvDevClassAccessory);
}

HRESULT CQVAccessory::GetAccessoryClass(int32_t* accessoryClass) {
    if (!accessoryClass) return E_POINTER;
    *accessoryClass = m_AccessoryClass;
    return S_OK;
}

HRESULT CQVAccessory::GetAccessoryType(int32_t* accessoryType) {
    if (!accessoryType) return E_POINTER;
    *accessoryType = m_AccessoryType;
    return S_OK;
}

HRESULT CQVAccessory::GetAccessorySubType(int32_t* accessorySubType) {
    if (!accessorySubType) return E_POINTER;
    *accessorySubType = m_AccessorySubType;
    return S_OK;
}

// The pointer is not looked at, so even null gets S_OK. A caller has to preset its variable to get
// a defined answer.
HRESULT CQVAccessory::GetAccessoryBusy(VARIANT_BOOL*) {
    return S_OK;
}

HRESULT CQVAccessory::GetAccessoryReady(VARIANT_BOOL* isReady) {
    if (!isReady) return E_POINTER;
    Reporting("CQVAccessory::GetAccessoryReady", [&] {
        // Inputs of an earlier command are cleared because this query sets none of its own. The
        // output is read after the command has run and is stored last, so an error raised on the
        // way leaves `isReady` as passed.
        ClearInputs();
        ExecuteCommand(qv_std_moves_all_done_check);
        *isReady = GetOutputAs(qv_pid_mono_busy_status, VT_BOOL).boolVal;
    });
    return S_OK;
}

HRESULT CQVAccessory::SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                              const VARIANT& newVal, const VARIANT& newVal2,
                                              const VARIANT& newVal3, const VARIANT& newVal4) {
    // The two accessory values change only in memory until Save writes them. They use `newVal`
    // alone, and a value that does not convert still answers S_OK with the old number kept.
    switch (property) {
    case qvDevConfigAccType:
        m_AccessoryType = ToLong(newVal, m_AccessoryType);
        return S_OK;
    case qvDevConfigAccSubType:
        m_AccessorySubType = ToLong(newVal, m_AccessorySubType);
        return S_OK;
    default:
        return CQVDevice::SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
    }
}

HRESULT CQVAccessory::GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* pVal) {
    // A null `pVal` skips this branch, which leaves the answer for it to the device base.
    if (property == qvDevConfigToString && pVal) {
        qvDeviceType type = qvDevTypeUndefined;
        GetDeviceType(&type);
        if (const char16_t* kind = AccessoryKindText(type)) {
            // The old content is released before the new text is handed over by detach, so the
            // caller must pass an initialised VARIANT and owns the result.
            com::VariantClear(pVal);
            Variant(kind).detach(pVal);
            return S_OK;
        }
    }
    return CQVDevice::GetDeviceConfigProperty(property, pVal);
}

HRESULT CQVAccessory::Load() {
    CQVRegKey key;
    OpenComponentKeyOrReport(key, "CQVAccessory::Load");
    // Each value is optional: one missing from the key keeps the member's present value. Save's
    // cast is reversed here, so a stored 0xFFFFFFFF is read as -1.
    if (auto type = QueryRegistryDword(key.Get(), u"dwAccType"))
        m_AccessoryType = static_cast<int32_t>(*type);
    if (auto subType = QueryRegistryDword(key.Get(), u"dwAccSubType"))
        m_AccessorySubType = static_cast<int32_t>(*subType);
    key.Close();
    return CQVDevice::Load();
}

HRESULT CQVAccessory::Save() {
    CQVRegKey key;
    CreateComponentRegistryKey(key.Put());
    // Both values are tried and the device base saves its own; one the store
    // did not keep then fails the save, as the device base's own values do.
    LSTATUS failed = ERROR_SUCCESS;
    if (key) {
        for (const auto& [name, value] :
             {std::pair{u"dwAccType", m_AccessoryType}, {u"dwAccSubType", m_AccessorySubType}}) {
            const LSTATUS written = WriteRegistryDword(key.Get(), name, static_cast<uint32_t>(value));
            // Only the first failure is kept, so a later one does not hide it, and the loop still
            // goes on to the second value.
            if (written != ERROR_SUCCESS && failed == ERROR_SUCCESS) failed = written;
        }
    }
    key.Close();
    const HRESULT saved = CQVDevice::Save();
    ReportSaveFailure(failed, "CQVAccessory::Save");
    return saved;
}

// ---- CQVIndexedAccessory ----

CQVIndexedAccessory::CQVIndexedAccessory(CQVEventWindow* eventWindow)
    : CQVAccessory(eventWindow) {
    // The member belongs to the base class, so it is assigned in the body and not in the
    // initialiser list.
    m_AccessoryClass = qvAccClassIndexed;
}

// The second argument is ignored: one pair of limits serves the whole device. Both limits are 0
// until the configuration properties set them.
HRESULT CQVIndexedAccessory::GetIndexMinPosition(int32_t* position, const VARIANT&) {
    if (!position) return E_POINTER;
    *position = m_MinPosition;
    return S_OK;
}

HRESULT CQVIndexedAccessory::GetIndexMaxPosition(int32_t* position, const VARIANT&) {
    if (!position) return E_POINTER;
    *position = m_MaxPosition;
    return S_OK;
}

HRESULT CQVIndexedAccessory::GetExtendedPositionInfo(int32_t position, VARIANT* info) {
    if (!info) return E_POINTER;
    // Clearing first makes a miss return an empty VARIANT and releases what the caller held, so
    // `info` must be initialised.
    com::VariantClear(info);
    // find is used because operator[] would add an entry for an unknown position, and the table's
    // size is the array length that GetDeviceConfigProperty reports.
    const auto found = m_ExtendedPositionInfo.find(position);
    if (found != m_ExtendedPositionInfo.end()) return com::VariantCopy(info, &found->second);
    return S_OK;
}

HRESULT CQVIndexedAccessory::SetExtendedPositionInfo(int32_t position, const VARIANT& info) {
    // An existing entry for the position is replaced. The position is not compared with the lowest
    // and highest position here.
    m_ExtendedPositionInfo[position] = Variant(info);
    return S_OK;
}

HRESULT CQVIndexedAccessory::SetDeviceConfigProperty(qvDeviceConfigProperty property,
                                                     const VARIANT& newVal, const VARIANT& newVal2,
                                                     const VARIANT& newVal3,
                                                     const VARIANT& newVal4) {
    switch (property) {
    case qvDevConfigMinPosition:
        m_MinPosition = ToLong(newVal, m_MinPosition);
        return S_OK;
    case qvDevConfigMaxPosition:
        m_MaxPosition = ToLong(newVal, m_MaxPosition);
        return S_OK;
    // `newVal` carries the position and `newVal2` the information. A position that does not
    // convert to an integer is ignored, still with S_OK.
    case qvDevConfigExtendedPositionInfo: {
        Variant position(newVal);
        if (SUCCEEDED(position.changeType(VT_I4))) SetExtendedPositionInfo(position.lVal, newVal2);
        return S_OK;
    }
    default:
        return CQVAccessory::SetDeviceConfigProperty(property, newVal, newVal2, newVal3, newVal4);
    }
}

// Property 128: positions 1 to the table's size, in a one-based array. The
// table is only read: positions without information come back empty.
HRESULT CQVIndexedAccessory::GetDeviceConfigProperty(qvDeviceConfigProperty property,
                                                     VARIANT* pVal) {
    if (property != qvDevConfigExtendedPositionInfo)
        return CQVAccessory::GetDeviceConfigProperty(property, pVal);
    if (!pVal) return E_POINTER;
    // With an empty table `pVal` stays as passed, so S_OK alone does not tell a caller that an
    // array came back.
    if (m_ExtendedPositionInfo.empty()) return S_OK;
    const auto count = static_cast<uint32_t>(m_ExtendedPositionInfo.size());
    // The lower bound is 1 so that `position` can serve both as table key and as array index.
    // Entries at 1, 2 and 3 give a count of 3 and indexes 1 to 3.
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_VARIANT, 1, count);
    if (!array) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (int32_t position = 1; position <= static_cast<int32_t>(count); ++position) {
        Variant element;
        GetExtendedPositionInfo(position, &element);
        hr = com::SafeArrayPutElement(array, &position, &element);
    }
    // The caller's old value is released only once the array exists, so running out of memory
    // leaves it untouched. The array then belongs to the caller.
    com::VariantClear(pVal);
    pVal->vt = VT_ARRAY | VT_VARIANT;
    pVal->parray = array;
    return hr;
}
