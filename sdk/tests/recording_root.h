#pragma once
// A root for the module-helper tests: records the general calls and data
// operations it receives and answers the operation event with a set answer.

#include <functional>
#include <string>
#include <vector>

#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"

class CVQRecordingRoot final : public IVQRoot {
public:
    struct Event {
        int32_t code, i1, i2;
        std::string phase;
    };
    std::vector<Event> calls;
    std::vector<int32_t> dataOperations;
    std::vector<const void*> dataLists;
    std::vector<std::string> messages;
    int32_t answer = 0;  // written into the answer word of operation events
    int32_t allocFailures = 0;
    uint32_t appFlags = 0;
    int32_t appFlagQueries = 0;
    // Called with each operation event's kind, value and first argument.
    std::function<void(int32_t, int32_t, void*)> onEvent;
    // Called with the code and the two values of every general call.
    std::function<void(int32_t, int32_t, int32_t)> onCall;

    int32_t RootCall(int32_t code, CVQStatus*, int32_t i1, int32_t i2, void* p1, void*, void*,
                     void* p4) override {
        calls.push_back(
            {code, i1, i2, code == VQR_OPERATION_EVENT && p4 ? static_cast<char*>(p4) : ""});
        if (onCall) onCall(code, i1, i2);
        if (code == VQR_OPERATION_EVENT && onEvent) onEvent(i1, i2, p1);
        if (code == VQR_OPERATION_EVENT && p1 && answer) *static_cast<int32_t*>(p1) = answer;
        if (code == VQR_ALLOC_FAILURES) return allocFailures;
        if (code == VQR_APP_FLAGS) {
            ++appFlagQueries;
            if (p1) *static_cast<uint32_t*>(p1) = appFlags;
        }
        return 0;
    }
    std::vector<std::string> Phases() const {
        std::vector<std::string> phases;
        for (const auto& c : calls)
            if (c.code == VQR_OPERATION_EVENT) phases.push_back(c.phase);
        return phases;
    }
    int32_t DataOperation(int32_t code, int32_t, CVQStatus*, CVQVar*, int32_t*, int32_t,
                          const void*, void* list, void*) override {
        dataOperations.push_back(code);
        dataLists.push_back(list);
        return 0;
    }
    int32_t ShowMessage(const void* text, CVQStatus*, const void* title, uint32_t, int32_t, int32_t,
                        uint32_t flags, int32_t) override {
        const auto narrow = [flags](const void* t) {
            if (!t) return std::string();  // no title
            return (flags & VQB_WIDE) ? kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(t))
                                      : std::string(static_cast<const char*>(t));
        };
        messages.push_back(narrow(title) + ":" + narrow(text));
        return IDOK;
    }

    int32_t CallModule(const char*, const char*, CVQParList*, CVQStatus*, uint32_t) override {
        return 0;
    }
    int32_t PaintArea(CVQVar*, HDC, HDC, RECT*, CVQStatus*, uint32_t, double, RECT*) override {
        return 0;
    }
    int32_t ReportError(const char*, int32_t, const char*, int32_t, int32_t, CVQStatus*,
                        uint32_t) override {
        return 0;
    }
    int32_t GetMatrixSize(CVQVar*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) override {
        return 0;
    }
    int32_t GetLimits(CVQVar*, int32_t, double*, double*, double*, uint32_t) override { return 0; }
    int32_t ComputeSpectralAxis(float*, int32_t, double*, const char*, double*, uint32_t,
                                const double*) override {
        return 0;
    }
    double ConvertUnits(double, const char*, const char*, const void*, void*, uint32_t, double*,
                        int32_t, uint32_t, int32_t*) override {
        return 0;
    }
    double MoveMotor(const char*, CVQStatus*, uint32_t, int32_t*, double*) override { return 0; }
    int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                      double) override {
        return 0;
    }
    int32_t FindNearest(const float*, int32_t, double) override { return 0; }
    int32_t Interpolate(const float*, float*, int32_t, const float*, const float*, int32_t, int32_t,
                        int32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    int32_t PolyFit(const float*, const float*, int32_t, int32_t, double*, const double*,
                    const double*, IVQAllocator*, int32_t) override {
        return 0;
    }
    double PolyValue(int32_t, const double*, double, double*, int32_t, int32_t) override {
        return 0;
    }
    int32_t FFT(int32_t, float*, float*, uint32_t*, int32_t) override { return 0; }
    int32_t Fit(const float*, const float*, int32_t, CVQVar*, CVQStatus*, CVQVar*, CVQVar*, CVQVar*,
                int32_t, uint32_t, float*, float*, int32_t) override {
        return 0;
    }
    int32_t Evaluate(const char*, const void*, const void*, void*, uint32_t, const float*, uint32_t,
                     int32_t, CVQVar*, CVQVar*, int32_t, int32_t, uint32_t) override {
        return 0;
    }
    int32_t ExchangeParameters(CVQVar*, float*, int32_t, int32_t*, uint32_t, int32_t, int32_t,
                               const char*, int32_t*) override {
        return 0;
    }
    int32_t GetParameterNames(CVQVar*, char*, int32_t, int32_t, int32_t*, uint32_t, int32_t,
                              const char*) override {
        return 0;
    }
};
