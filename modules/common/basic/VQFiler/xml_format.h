#pragma once
// XML data files: one data document's node tree and its matrix row by row.

#include <cstdint>

#include "sdk/vq_status.h"

// Writes the data over the file whole; the status, whose code says why a
// save failed (the caller tells the user).
int32_t XmlExport(int32_t dataID, const char16_t* fileName, CVQStatus* ctx);
// Reads the file into a new data, whose ID goes to *dataID (-1 on failure).
int32_t XmlImport(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx);
