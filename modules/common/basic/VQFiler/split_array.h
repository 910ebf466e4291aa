#pragma once
// Saving every line of a multi-line data as a file of its own.

#include <cstdint>
#include <functional>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

struct CVQSplitState {
    int32_t partID = 0;  // 0 until the part document exists
    CVQVar part;
    int32_t line = 0;
    int32_t flags = 0;  // bit 0: the user agreed to replace existing files
};

// Prepares the part document for the next line and names its file; E_FAIL
// when no line is left, the line cannot be copied or replacing is refused
// (the part document is then removed).
int32_t SplitPartStep(std::u16string* result, const std::u16string& base, int32_t sourceID,
                      CVQSplitState* state, CVQStatus* ctx);

// Runs the part steps and saves each part with save(partID, name) until a
// step fails; the result of the first save that failed, else of the last
// save; E_FAIL when no part was saved.
int32_t SplitSave(int32_t sourceID, const std::u16string& base, int32_t filterIndex,
                  const std::function<int32_t(int32_t, const std::u16string&)>& save,
                  CVQStatus* ctx);
