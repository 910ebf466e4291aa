/*
 * Moves numbers, texts and arrays between a caller's VARIANTs and plain C++ values. Readers first
 * strip a reference level, then either test the type themselves and fall back to a default, or
 * convert through a scratch VARIANT and throw CVQAutomationError on failure. The two array classes
 * lock a SAFEARRAY while they live, so element pointers taken from them end with the object. The
 * Set functions free what a VARIANT held before filling it, so it must be initialised beforehand.
 */
#include "automation/automation_values.h"

#include "platform/os/text.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

std::string Narrow(BSTR text) {
    return text ? kestrola::os::utf16ToCp1252(bstrView(text)) : std::string();
}
std::string Narrow(std::u16string_view text) {
    return kestrola::os::utf16ToCp1252(text);
}
std::u16string Wide(std::string_view narrow) {
    return kestrola::os::cp1252ToUtf16(narrow);
}

// Strips one level at most. A reference to nothing comes back unchanged, so its type matches none
// of the tests in the callers and they give their default.
const VARIANT& Deref(const VARIANT& value) {
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) return *value.pvarVal;
    return value;
}

VARIANT* ReferencedVariable(VARIANT* argument) {
    while (argument->vt == (VT_BYREF | VT_VARIANT) && argument->pvarVal)
        argument = argument->pvarVal;
    return argument;
}

int32_t CVQVariantReader::AsLong() {
    const HRESULT hr = VariantChangeType(&m_Scratch, m_pValue, 0, VT_I4);
    if (FAILED(hr)) throw CVQAutomationError{hr};
    return m_Scratch.lVal;
}
double CVQVariantReader::AsDouble() {
    const HRESULT hr = VariantChangeType(&m_Scratch, m_pValue, 0, VT_R8);
    if (FAILED(hr)) throw CVQAutomationError{hr};
    return m_Scratch.dblVal;
}
std::string CVQVariantReader::AsString() {
    const HRESULT hr = VariantChangeType(&m_Scratch, m_pValue, 0, VT_BSTR);
    if (FAILED(hr)) throw CVQAutomationError{hr};
    return Narrow(m_Scratch.bstrVal);
}

// Nothing is converted: a VT_R8 holding 3.0 gives 0, while a VT_I2 or VT_I4 counts directly or by
// reference.
int32_t StatusInteger(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_I2) return v.iVal;
    if (v.vt == VT_I4) return v.lVal;
    if (v.vt == (VT_BYREF | VT_I2) && v.piVal) return *v.piVal;
    if (v.vt == (VT_BYREF | VT_I4) && v.plVal) return *v.plVal;
    return 0;
}

// On false the caller's text is left as it was; a null BSTR succeeds with an empty text.
bool StringOf(const VARIANT& value, std::string* text) {
    const VARIANT& v = Deref(value);
    BSTR b = nullptr;
    if (v.vt == VT_BSTR)
        b = v.bstrVal;
    else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal)
        b = *v.pbstrVal;
    else
        return false;
    *text = Narrow(b);
    return true;
}

// The array is borrowed and stays with the VARIANT. Other element types, such as VT_ARRAY | VT_R8,
// give null.
SAFEARRAY* VariantArrayOf(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == (VT_ARRAY | VT_VARIANT)) return v.parray;
    if (v.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT) && v.pparray) return *v.pparray;
    return nullptr;
}

// A null array, another element type or a failed lock leaves the count at 0, so At gives null and
// Double gives 0.0.
CVQArrayElements::CVQArrayElements(SAFEARRAY* array) : m_pArray(array) {
    if (!array || array->vt != VT_VARIANT) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return;
    m_bAccessed = true;
    m_pData = static_cast<VARIANT*>(data);
    m_nCount = m_pData ? safeArrayElementCount(array) : 0;
}
CVQArrayElements::~CVQArrayElements() {
    if (m_bAccessed) SafeArrayUnaccessData(m_pArray);
}
double CVQArrayElements::Double(uint64_t index) const {
    const VARIANT* v = At(index);
    if (!v) return 0.0;
    if (v->vt == VT_R8) return v->dblVal;
    return CVQVariantReader(v).AsDouble();
}

CVQSafeArray::CVQSafeArray(VARIANT* out, uint32_t count) {
    Make(out, SafeArrayCreateVector(VT_VARIANT, 0, count));
}
CVQSafeArray::CVQSafeArray(VARIANT* out, uint32_t columns, uint32_t rows) {
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = columns;
    bounds[1].cElements = rows;
    Make(out, SafeArrayCreate(VT_VARIANT, 2, bounds));
}
// A failed allocation throws before out is cleared, so its old value survives. Afterwards out owns
// the array and this object just holds the lock; out must not be cleared until the lock is
// released, because a locked array cannot be destroyed.
void CVQSafeArray::Make(VARIANT* out, SAFEARRAY* array) {
    if (!array) throw CVQAutomationError{E_OUTOFMEMORY};
    VariantClear(out);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    m_pArray = array;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        m_bAccessed = true;
        m_pData = static_cast<VARIANT*>(data);
        m_nCount = m_pData ? safeArrayElementCount(array) : 0;
    }
}
CVQSafeArray::~CVQSafeArray() {
    if (m_bAccessed) SafeArrayUnaccessData(m_pArray);
}

// VariantClear, with a value that owns nothing cleared here: the scalar
// names fill a value on every call.
namespace {
void ClearForScalar(VARIANT& v) {
    if (!clearPlainScalar(&v)) VariantClear(&v);
}
}  // namespace

void SetDouble(VARIANT& v, double value) {
    ClearForScalar(v);
    v.vt = VT_R8;
    v.dblVal = value;
}
void SetLong(VARIANT& v, int32_t value) {
    ClearForScalar(v);
    v.vt = VT_I4;
    v.lVal = value;
}
// Keeps the low 16 bits: 40000 is stored as -25536.
void SetShort(VARIANT& v, int32_t value) {
    ClearForScalar(v);
    v.vt = VT_I2;
    v.iVal = static_cast<int16_t>(value);
}
void SetText(VARIANT& v, std::string_view narrow) {
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = allocBstr(Wide(narrow));
}

}  // namespace VQAUTOMATIONLib
