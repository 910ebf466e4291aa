#pragma once
// XML data files: one data document's node tree and its matrix row by row.

#include <cstdint>

#include "sdk/vq_status.h"

// Writes the data to the file; the status, with "Cannot create <%s> file."
// shown when the file cannot be created.
int32_t XmlExport(int32_t dataID, const char16_t* fileName, CVQStatus* ctx);
// Reads the file into a new data, whose ID goes to *dataID (-1 on failure).
int32_t XmlImport(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx);
