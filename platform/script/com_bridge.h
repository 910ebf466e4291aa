// Objects of platform/com reached from scripts: a dispatch interface wrapped
// as a script object, variants converted both ways, and CreateObject through
// the class registry.
#pragma once

#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/script/value.h"

namespace kestrola::script {

// A script object calling through `dispatch` (takes a reference of its own).
Value wrapDispatch(com::IDispatch* dispatch);
// The dispatch interface behind a script object made by wrapDispatch, else null.
com::IDispatch* dispatchOf(const Value& v);

// Converts a script value to a variant `out` (cleared first). Script objects
// that are not dispatch wrappers cannot cross and give Type mismatch; arrays
// nested deeper than any real data give Out of stack space. `depth` is the
// nesting reached so far.
void toVariant(const Value& v, com::VARIANT* out, int32_t depth = 0);
Value fromVariant(const com::VARIANT& v, int32_t depth = 0);

// An instance of a registered class by its ProgID, asked for IDispatch.
// A class that is not registered or does not start: error 429; one without
// IDispatch: error 430.
Value createComObject(const std::u16string& progId);

}  // namespace kestrola::script
