#pragma once
// What the formula, fitting and numeric services need from the rest of the
// main program. The root object implements it; tests hand in a small fake.
// Every call may come from any thread; implementations lock what they touch.

#include <cstdint>
#include <string>

#include "platform/os/win_constants.h"
#include "sdk/vq_tree.h"

class CVQParser;

class IVQMathHost {
public:
    // The data store's limits of one axis of a data (lowest, highest, span;
    // each optional). Returns 0 or E_FAIL; outputs are preset to 0, 1, 1.
    virtual int32_t GetLimits(const CVQVar* data, int32_t axis, double* lowest, double* highest,
                              double* span, int32_t flags) = 0;
    // An entry in the error list.
    virtual void ReportError(const char* source, int32_t id, const char* message) = 0;
    // "Info"/"AppMode" of the interface settings.
    virtual int32_t AppMode() = 0;
    // The display option word.
    virtual int32_t DisplayOptions() = 0;
    // Native base folder of the module search (ends without a separator).
    virtual std::string ModuleBaseFolder() = 0;
    // A parser instance for one formula call.
    virtual CVQParser* GetParser() = 0;

protected:
    ~IVQMathHost() = default;
};
