#pragma once
// Reading a data object through its interface, as the results object and its
// data sets do: they never reach into a data object's storage.

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib {

// The object's Description (empty when it has none).
std::u16string descriptionOf(QVSYSTEMLIBLib::IQVDataObject* object);
// The object's cycle (0 when it does not answer).
int32_t cycleOf(QVSYSTEMLIBLib::IQVDataObject* object);
// A copy of a data-item property (VT_EMPTY when not set).
kestrola::com::Variant propertyOf(QVSYSTEMLIBLib::IQVDataObject* object,
                                  QVSYSTEMLIBLib::qvDataItemProperty property);
// Converted values of a property, or `fallback` when it is missing or
// cannot be converted.
int32_t intPropertyOf(QVSYSTEMLIBLib::IQVDataObject* object,
                      QVSYSTEMLIBLib::qvDataItemProperty property, int32_t fallback = 0);
bool boolPropertyOf(QVSYSTEMLIBLib::IQVDataObject* object,
                    QVSYSTEMLIBLib::qvDataItemProperty property);
std::u16string textPropertyOf(QVSYSTEMLIBLib::IQVDataObject* object,
                              QVSYSTEMLIBLib::qvDataItemProperty property);

// The first and last value of the object's first axis; false when it has no
// axis or no values.
bool firstAxisEnds(QVSYSTEMLIBLib::IQVDataObject* object, double* first, double* last);

// Another result's objects in its store order, read by index so that none
// of its enumeration cursors moves.
std::vector<kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject>> objectsOfResult(
    QVSYSTEMLIBLib::IQVResultsObject* result);

// A VARIANT as text; false when it cannot be made one.
bool variantText(const kestrola::com::VARIANT& value, std::u16string* text);
// True for a left-out optional argument.
bool isMissing(const kestrola::com::VARIANT& value);

}  // namespace QVCOMMONOBJECTSLib
