#include "hardware/QVCommonObjects/data_object_access.h"

#include "hardware/QVCommonObjects/array_elements.h"
#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

std::u16string descriptionOf(IQVDataObject* object) {
    if (!object) return {};
    BStr description;
    object->get_Description(description.put());
    return description.str();
}

int32_t cycleOf(IQVDataObject* object) {
    int32_t cycle = 0;
    if (object) object->GetCycle(&cycle);
    return cycle;
}

Variant propertyOf(IQVDataObject* object, qvDataItemProperty property) {
    Variant value;
    if (object && FAILED(object->GetPropertyValue(property, value.put()))) value.clear();
    return value;
}

int32_t intPropertyOf(IQVDataObject* object, qvDataItemProperty property, int32_t fallback) {
    const Variant value = propertyOf(object, property);
    int32_t number = 0;
    if (value.isEmpty() || FAILED(value.toInt32(&number))) return fallback;
    return number;
}

bool boolPropertyOf(IQVDataObject* object, qvDataItemProperty property) {
    const Variant value = propertyOf(object, property);
    bool flag = false;
    if (value.isEmpty() || FAILED(value.toBool(&flag))) return false;
    return flag;
}

std::u16string textPropertyOf(IQVDataObject* object, qvDataItemProperty property) {
    std::u16string text;
    if (!variantText(propertyOf(object, property), &text)) text.clear();
    return text;
}

bool firstAxisEnds(IQVDataObject* object, double* first, double* last) {
    ComPtr<IQVAxis> axis;
    if (!object || FAILED(object->GetAxis(1, axis.put())) || !axis) return false;
    Variant values;
    if (FAILED(axis->GetValuesByArray(values.put())) || !(values.vt & VT_ARRAY) || !values.parray)
        return false;
    const uint64_t count = safeArrayElementCount(values.parray);
    return count > 0 && SUCCEEDED(safeArrayElementAsDouble(values.parray, 0, first)) &&
           SUCCEEDED(safeArrayElementAsDouble(values.parray, count - 1, last));
}

std::vector<ComPtr<IQVDataObject>> objectsOfResult(IQVResultsObject* result) {
    std::vector<ComPtr<IQVDataObject>> objects;
    int32_t count = 0;
    if (!result || FAILED(result->get_DataObjectCount(&count))) return objects;
    for (int32_t index = 1; index <= count; ++index) {
        ComPtr<IQVDataObject> object;
        result->GetDataObjectByIndex(index, object.put());
        if (object) objects.push_back(std::move(object));
    }
    return objects;
}

bool variantText(const VARIANT& value, std::u16string* text) {
    return SUCCEEDED(Variant(value).toText(text));
}

bool isMissing(const VARIANT& value) {
    return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

}  // namespace QVCOMMONOBJECTSLib
