#pragma once
// Conversions between a data item's tree matrix and arrays of VARIANTs, in
// both directions, and the small node readers of the value names. Arrays
// handed out are SAFEARRAYs of VARIANTs with lower bound 0; elements never
// written stay VT_EMPTY. A failed conversion of an element throws
// CVQAutomationError.
//
// Large maps are read without paging the block in, line by line; the result
// is allocated once from a size pass and filled in one copy pass, and never
// grows past what the size pass found even when the data changes between
// the passes.

#include <cstdint>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "sdk/vq_root.h"

namespace VQAUTOMATIONLib {

using kestrola::com::SAFEARRAY;
using kestrola::com::VARIANT;

// Node readers (never fail).
void VariantArrayFromChildDoubles(VARIANT* out, const CVQVar& node, int32_t n);
void VariantArrayFromThreeNodes(VARIANT* out, const CVQVar& node0, const CVQVar& node1,
                                const CVQVar& node2, int32_t n);
void VariantArrayFromMaskedInt(VARIANT* out, const CVQVar& node, int32_t n, int32_t mask);

// Data item conversions; D is current-data path / "Datas" / ID.
HRESULT AxisValueToIndex(IVQRoot* root, const CVQVar& data, double position, int32_t* index);
HRESULT VariantArrayFromAxisAndLine(IVQRoot* root, const CVQVar& data, VARIANT* out);
HRESULT VariantArrayFromDataValues(IVQRoot* root, const CVQVar& data, VARIANT* out);
// size -1 (or more than is left): up to the last line.
HRESULT VariantArrayFromDataValuesPart(IVQRoot* root, const CVQVar& data, VARIANT* out,
                                       int32_t start, int32_t size);
HRESULT VariantArrayFromAxisTexts(IVQRoot* root, const CVQVar& data, VARIANT* out,
                                  const char* attribute);
HRESULT VariantArrayFromAxisRanges(IVQRoot* root, const CVQVar& data, VARIANT* out);
HRESULT VariantArrayFromAxisValues(IVQRoot* root, const CVQVar& data, VARIANT* out);
HRESULT VariantArrayFromAxisIndices(IVQRoot* root, const CVQVar& data, VARIANT* out);
HRESULT VariantArrayFromAxisSizes(IVQRoot* root, const CVQVar& data, VARIANT* out);
HRESULT VariantArrayFromInfoTable(const CVQVar& data, VARIANT* out, const char* table,
                                  int32_t columns, const char* third);
// One line of the data as n doubles; false (out untouched) when the point is
// outside the lines or its line cannot be read; E_FAIL through *status when
// a block is missing.
bool VariantArrayFromLine(IVQRoot* root, const CVQVar& data, int32_t line, VARIANT* out,
                          HRESULT* status);

// The reverse conversions; elements are read in memory order as one list.
// The axis texts, ranges and values need their whole count of elements (one
// text per axis, two limits per axis, every axis value): a shorter array
// gives E_FAIL and writes nothing; the cursor limits need twelve and raise
// DISP_E_BADINDEX for fewer.
HRESULT AxisAndLineFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array);
HRESULT DataValuesFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array);
HRESULT AxisTextsFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array,
                                  const char* attribute);
void CursorLimitsFromVariantArray(const CVQVar& currentData, SAFEARRAY* array);
HRESULT AxisRangesFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array);
HRESULT AxisValuesFromVariantArray(IVQRoot* root, const CVQVar& data, SAFEARRAY* array);

// The highest axis with more than one value (0 when none).
int32_t HighestAxis(IVQRoot* root, const CVQVar& data);

}  // namespace VQAUTOMATIONLib
