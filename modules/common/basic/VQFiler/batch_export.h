#pragma once
// Batch export: the data of the active area, or every file below a folder,
// written into one folder in one format without a name asked per data.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_status.h"

// 0 "KR6 format", 1 "KR5 format", 2 "SPC format", 3 "TXT format".
std::u16string BatchExtension(int32_t format, bool singleSpectrum);

// Writes one data under its title; the path written, empty when skipped.
std::u16string ExportDocument(int32_t dataID, const std::u16string& folder, int32_t format,
                              CVQStatus* ctx);
void ExportActiveArea(const std::u16string& folder, int32_t format, CVQStatus* ctx);
void ConvertFolderTree(const std::u16string& source, const std::u16string& destination,
                       int32_t format, CVQStatus* ctx);

// Every file below the folder, sub-folders included, whose extension is the
// filter (any case; every file without one); names beginning with "." are
// skipped.
void ListFiles(const std::u16string& folder, const char16_t* extension,
               std::vector<std::u16string>* files);

// The batch command: on the GUI thread it chooses the folder, on a call
// thread it exports. source 0 active area, 1 folder tree.
int32_t BatchCommand(int32_t source, int32_t format, CVQStatus* ctx);
