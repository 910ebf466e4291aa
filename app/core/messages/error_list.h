#pragma once
// The error list that the status line and the error panel show. It lives
// under "Info"/"Temp" of a data root:
//   "ErrCount"      reports since start
//   "Error"/n       source of entry n with its "Error : " or "Warning : " prefix
//   "ErrFull"/n     the full line "%i. %s %s ID=%i (%s)"
//   "ErrNumb"       index of the newest entry
//   "ErrType"       bit 0 an error, bit 1 a warning was reported; bit 2 the
//                   newest is an error, bit 3 the newest is a warning
// The list never holds more than 33 entries: past 32 the 3 oldest go.
//
// No lock of its own: each node access holds the tree lock, and callers may
// report while they hold it.

#include <cstdint>
#include <string>

#include "sdk/vq_tree.h"

// Adds one report to the list below `temp`, or with VQE_REMOVE in flags
// removes every entry of that source. Null texts stand as "?".
void VQAddErrorReport(const CVQVar& temp, const char* source, int32_t id, const char* message,
                      uint32_t flags);

// The source as the list keeps it: "?" when absent, and "Warning : " or
// "Error : " in front unless the text already holds that word.
std::string VQPrefixedErrorSource(const char* source, bool warning);

// One full line of the list.
std::string VQErrorLine(int32_t number, const char* source, const char* message, int32_t id,
                        bool warning);

// A report with no error list to take it (no data root yet) goes to the log,
// as an error or with VQE_WARNING a warning; a removal has nothing to say.
void VQLogErrorReport(const char* source, int32_t id, const char* message, uint32_t flags);
