// Formulas come from users, fit lists and data files: any text compiles or
// is refused, and what it evaluates to stays finite and bounded.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/math/parser.h"
#include "app/math/tests/memory_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;  // a C string ends there
    MemoryTree tree;
    CVQParser parser;
    parser.InitPresets(tree.Root());
    VQNameList names;
    parser.CompileNames(text.c_str(), &names);
    const double x[] = {-2.0, 0.0, 0.5, 3.0};
    double y[4] = {};
    if (SUCCEEDED(parser.Evaluate(text.c_str(), x, nullptr, y, 4, nullptr, 0, 0, nullptr, nullptr,
                                  0, VQ_DOUBLE, 0)))
        for (double v : y)
            if (!std::isfinite(v) || std::fabs(v) > 1e37) std::abort();
    CVQParser::ResetProcessState();  // each input starts from a fresh process state
    return 0;
}
