/*
 * Lets a test steer the parser through public fields: the virtual methods answer from them, while
 * reported errors and limit queries are recorded for the test to inspect afterwards.
 */
#pragma once
// A stand-in for the root: limits of one synthetic data, an error list, the
// app-mode and display words, a module folder, and one parser.

#include <algorithm>
#include <string>
#include <vector>

#include "app/math/math_host.h"
#include "app/math/parser.h"

class TestHost final : public IVQMathHost {
public:
    struct Error {
        std::string source;
        int32_t id;
        std::string message;
    };

    TestHost() : parser(this) {}

    // Axis 0 reads values and any other axis reads abscissas. Data of {2, 5, 3} gives 2, 5 and a
    // span of 3; empty data gives 0 to 1. Each output pointer may be null.
    int32_t GetLimits(const CVQVar*, int32_t axis, double* lowest, double* highest, double* span,
                      int32_t flags) override {
        ++limitCalls;
        const std::vector<float>& v = axis == 0 ? values : abscissas;
        double lo = 0.0, hi = 1.0;
        // The preset range wins over the data, but just for axis 1, with this flag bit set and
        // hasFitNorma switched on.
        if (axis == 1 && (flags & 0x40) && hasFitNorma) {
            lo = fitNorma[0];
            hi = fitNorma[1];
        } else if (!v.empty()) {
            lo = *std::min_element(v.begin(), v.end());
            hi = *std::max_element(v.begin(), v.end());
        }
        if (lowest) *lowest = lo;
        if (highest) *highest = hi;
        if (span) *span = hi - lo;
        return 0;
    }
    void ReportError(const char* source, int32_t id, const char* message) override {
        errors.push_back({source, id, message});
    }
    int32_t AppMode() override { return appMode; }
    int32_t DisplayOptions() override { return displayOptions; }
    std::string ModuleBaseFolder() override { return moduleFolder; }
    CVQParser* GetParser() override { return &parser; }

    // Declared first, so it is constructed before the fields below and destroyed after them.
    CVQParser parser;
    std::vector<float> abscissas;
    std::vector<float> values;
    bool hasFitNorma = false;
    double fitNorma[2] = {0, 1};
    std::vector<Error> errors;
    int32_t appMode = 0;
    int32_t displayOptions = 0;
    std::string moduleFolder = "/nonexistent-kestrola-modules";
    int32_t limitCalls = 0;
};
