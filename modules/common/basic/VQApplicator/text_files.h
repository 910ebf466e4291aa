#pragma once
// A data's numbers as plain text and back: the writer serves the clipboard's
// text copy and "LoadSave" saves (tab-separated text or CSV), the reader the
// clipboard's text paste and "LoadSave" loads.

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Bits of the "LoadSave" mode.
inline constexpr int32_t kTextSave = 0x1;
inline constexpr int32_t kTextWithAxes = 0x2;    // save; on load: do not show
inline constexpr int32_t kTextAscending = 0x4;   // save; on load: read as spectral data
inline constexpr int32_t kTextParameters = 0x8;  // save; on load: comma as decimal point
inline constexpr int32_t kTextDecimalComma = 0x10;

struct VQTextOptions {
    bool withAxes = true;
    bool ascending = false;
    bool csv = false;
    bool decimalComma = false;
};

// Receives the text in pieces as it is written; false stops the writer.
using VQTextSink = std::function<bool(const std::string& piece)>;

// Writes the data at dataPath; 0, or E_FAIL when a value block cannot be opened.
int32_t WriteDataText(const VQTextSink& sink, const CVQVar& dataPath, const VQTextOptions& options,
                      CVQStatus* ctx);
// The lines "#<Name>=\t<Value>\n" of a parameter table; with comma, doubles
// are written with a decimal comma.
void WriteParameterTable(std::string& out, const CVQVar& table, bool comma = false);

// Reads text (changed in place) into a new data whose ID goes to *newID
// (0 when none was made). 0, or E_FAIL. In CSV text (csv) the empty header
// cells the writer leads a map with are commas, counted as leading tabs are.
int32_t ReadDataText(std::string& text, bool spectral, bool show, bool commaDecimal, bool csv,
                     int32_t* newID, CVQStatus* ctx);

// The "LoadSave" service.
int32_t LoadSaveText(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx);
