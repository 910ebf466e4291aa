#pragma once
// A fresh main tree per test, with the process-wide counters reset.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        tree = std::make_unique<CVQTree>();
        root = tree->Root();
    }
    void TearDown() override { tree.reset(); }

    static int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    static int32_t Failures() { return TreeCounters().nAllocFailures; }
    static int32_t Corruptions() { return TreeCounters().nReadCorruption; }

    std::unique_ptr<CVQTree> tree;
    CVQVar root;
};

// Line access to a float block held under an access code: one list of lines,
// or with rows a point-major matrix of rows lines.
inline VQVectorAccess FloatLines(float* block, int32_t code, int32_t count, int32_t points,
                                 int32_t rows = 0) {
    VQVectorAccess a;
    a.pBlock = block;
    a.nAccess = code;
    a.nKind = VQ_FLOAT;
    a.nTotal = count;
    a.nPoints = points;
    if (rows > 0) {
        a.nDims = 2;
        a.aDims[0] = rows;
        a.aDims[1] = points;
    }
    return a;
}

// The whole float array through plain block access (pages a paged block in).
inline std::vector<float> AllFloats(const CVQVar& path) {
    float* block = nullptr;
    const int32_t n = path.Call(0, &block, 0, VQT_GET_BLOCK);
    std::vector<float> all(block, block + n);
    path.Release(block, VQT_GET_BLOCK);
    return all;
}

// The name of a new empty file of its own in the temporary folder.
inline std::string ScratchFile(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name.data();
}
