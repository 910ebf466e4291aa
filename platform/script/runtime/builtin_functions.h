#pragma once
// Every built-in function group of the script language, for the engine's
// binding table. Each header documents what its functions expect:
//   strings        string_functions.h, escape_functions.h
//   conversions    number_text.h (CStr of numbers, numeric text, IsNumeric),
//                  conversion_functions.h (CInt, CLng, CByte, CCur, CSng, Hex, Oct),
//                  math_functions.h, random_generator.h (Rnd, Randomize)
//   dates          date_calendar.h (DateSerial, TimeSerial, CDate of numbers),
//                  date_functions.h (Now .. DatePart), date_text.h (CStr of
//                  dates, FormatDateTime, CDate and IsDate of texts)
//   formatting     number_format.h
//   RegExp         regexp_object.h
// Arguments arrive already coerced from Variants, with Null handled by the
// engine; failures come back as Result errors carrying the run-time error number.

#include "platform/script/runtime/conversion_functions.h"
#include "platform/script/runtime/date_calendar.h"
#include "platform/script/runtime/date_functions.h"
#include "platform/script/runtime/date_text.h"
#include "platform/script/runtime/escape_functions.h"
#include "platform/script/runtime/math_functions.h"
#include "platform/script/runtime/number_format.h"
#include "platform/script/runtime/number_text.h"
#include "platform/script/runtime/random_generator.h"
#include "platform/script/runtime/regexp_object.h"
#include "platform/script/runtime/runtime_result.h"
#include "platform/script/runtime/string_functions.h"
