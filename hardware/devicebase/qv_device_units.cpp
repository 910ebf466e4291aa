// CQVDevice: the supported units per units type, the default units, the
// units converter and the controller channel index.

#include "hardware/devicebase/qv_device.h"
#include "hardware/devicebase/qv_source_names.h"
#include "platform/com/class_registry.h"

namespace {

void clearOutputs(int32_t* units, VARIANT* text) {
    if (units) *units = 0;
    if (text) {
        com::VariantClear(text);
        text->vt = VT_BSTR;
        text->bstrVal = com::SysAllocString(u"");
    }
}

}  // namespace

CQVSupportedUnitsEntry* CQVDevice::FindUnitsEntry(qvUnitsType type, const char* function) {
    for (const auto& entry : m_SupportedUnits) {
        if (!entry) ReportError(E_POINTER, nullptr, function);
        if (entry->unitsType == type) return entry.get();
    }
    return nullptr;
}

Variant CQVDevice::UnitsName(qvUnits units) {
    // Without a converter the units have no name to give.
    if (!m_pConverter) return Variant(u"");
    BSTR name = nullptr;
    Check(m_pConverter->GetStringFromUnits(units, &name));
    Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = name ? name : com::SysAllocString(u"");
    return text;
}

HRESULT CQVDevice::EnumerateUnits(qvUnitsType type, bool first, int32_t* units, VARIANT* text,
                                  const char* function) {
    clearOutputs(units, text);
    if (m_SupportedUnits.empty()) return S_OK;
    try {
        CQVSupportedUnitsEntry* entry = FindUnitsEntry(type, function);
        if (!entry || entry->units.empty()) return S_OK;
        if (first) {
            entry->cursor = 0;
        } else if (entry->cursor < entry->units.size()) {
            ++entry->cursor;
        }
        if (entry->cursor >= entry->units.size()) return S_OK;
        const qvUnits found = entry->units[entry->cursor];
        if (units) *units = found;
        if (text) {
            Variant name = UnitsName(found);
            com::VariantClear(text);
            name.detach(text);
        }
    } catch (const _com_error& error) {
        ReportComError(error, function);
    }
    return S_OK;
}

HRESULT CQVDevice::GetFirstSupportedUnits(qvUnitsType type, int32_t* units, VARIANT* text) {
    return EnumerateUnits(type, true, units, text, "CQVDevice::GetFirstSupportedUnits");
}

HRESULT CQVDevice::GetNextSupportedUnits(qvUnitsType type, int32_t* units, VARIANT* text) {
    return EnumerateUnits(type, false, units, text, "CQVDevice::GetNextSupportedUnits");
}

HRESULT CQVDevice::GetDefaultUnits(qvUnitsType type, int32_t* units, VARIANT* text) {
    clearOutputs(units, text);
    if (m_SupportedUnits.empty()) return S_OK;
    try {
        CQVSupportedUnitsEntry* entry = FindUnitsEntry(type, "CQVDevice::GetDefaultUnits");
        if (!entry) return S_OK;
        // The lookup leaves the enumeration cursor on the default units.
        entry->cursor = 0;
        while (entry->cursor < entry->units.size() &&
               entry->units[entry->cursor] != entry->defaultUnits)
            ++entry->cursor;
        if (entry->cursor >= entry->units.size()) return S_OK;
        if (units) *units = entry->defaultUnits;
        if (text) {
            Variant name = UnitsName(entry->defaultUnits);
            com::VariantClear(text);
            name.detach(text);
        }
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDevice::GetDefaultUnits");
    }
    return S_OK;
}

HRESULT CQVDevice::SetDefaultUnits(qvUnitsType type, qvUnits units) {
    try {
        CQVSupportedUnitsEntry* entry = FindUnitsEntry(type, "CQVDevice::SetDefaultUnits");
        if (!entry) return S_OK;
        if (IsUnitSupportedByType(type, units)) {
            entry->defaultUnits = units;
            const Variant name = UnitsName(units);
            m_Log.Log(kQVTraceLevel, "%s ***** Default units set to %s ***** for [%s]",
                      "CQVDevice::SetDefaultUnits", name, m_UniqueId);
        } else {
            m_Log.Log(kQVTraceLevel, "[%s] Default units [%d] not supported.\n", m_Name, units);
        }
    } catch (const _com_error& error) {
        ReportComError(error, "CQVDevice::SetDefaultUnits");
    }
    return S_OK;
}

bool CQVDevice::IsUnitSupportedByType(qvUnitsType type, qvUnits units) const {
    for (const auto& entry : m_SupportedUnits) {
        if (!entry || entry->unitsType != type) continue;
        if (entry->units.empty()) return false;
        for (const qvUnits listed : entry->units)
            if (listed == units) return true;
    }
    return false;
}

HRESULT CQVDevice::GetConverterReference(IQVConverter** converter) {
    if (!converter) return E_POINTER;
    *converter = nullptr;
    if (!m_pConverter) return E_POINTER;
    return m_pConverter.copyTo(converter);
}

HRESULT CQVDevice::SetConverter() {
    com::CLSID clsid;
    const HRESULT found = com::CLSIDFromProgID(kQVConverterProgId, &clsid);
    if (FAILED(found)) ReportError(found, nullptr, "CQVDevice::SetConverter");
    kestrola::com::ComPtr<IQVConverter> converter;
    const HRESULT created = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL,
                                                  IQVConverter::iid, converter.putVoid());
    if (FAILED(created)) ReportError(created, nullptr, "CQVDevice::SetConverter");
    m_pConverter = converter;
    return S_OK;
}

HRESULT CQVDevice::GetControllerChannelIndex(VARIANT* index) {
    if (!index) ReportError(E_POINTER, nullptr, "CQVDevice::GetControllerChannelIndex");
    int32_t number = 0;
    GetDeviceNumber(&number);
    com::VariantClear(index);
    index->vt = VT_I4;
    index->lVal = number;
    return S_OK;
}

HRESULT CQVDevice::SetControllerChannelIndex(const VARIANT& index) {
    Variant value(index);
    const HRESULT hr = value.changeType(VT_INT);
    if (FAILED(hr)) ReportError(hr, nullptr, "CQVDevice::SetControllerChannelIndex");
    SetDeviceNumber(value.intVal);
    return S_OK;
}
