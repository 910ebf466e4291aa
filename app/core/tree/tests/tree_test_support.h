#pragma once
// A fresh main tree per test, with the process-wide counters reset.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"

// The first CPU this process may run on (-1: unknown), for runs of many
// threads on one core.
inline int FirstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

// Keeps the calling thread on that CPU (-1: where it may run now).
inline void PinThisThread(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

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

// Writes from's sub-tree to a scratch file in the binary form and reads it
// back into `into`, past the file's path header.
inline void CopyThroughFile(const CVQVar& from, const CVQVar& into) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    from.Call(0, nullptr, 0, VQT_WRITE_FILE, f);
    std::fseek(f, long(VQ_FILE_PATH_SIZE), SEEK_SET);
    into.Call(0, nullptr, 0, VQT_READ_FILE, f);
    std::fclose(f);
}

// A sub-tree of every kind: numbers, a pair, short and long texts (narrow with
// a byte beyond ASCII, wide beyond Latin-1), a block of each allocatable kind
// and a copy sharing them, an empty node, a "Temp" branch with content, names
// the ini form knows and some depth.
inline void BuildSampleTree(const CVQVar& at) {
    at["int"] = -42;
    at["double"] = 1.0 / 3.0;
    at["pair"].SetPoint({1.5f, -2.25f});
    at["short"] = "abc";
    at["long"] = "a narrow text \xE9 of some length";
    at["wshort"] = u"ab";
    at["wlong"] = u"a wide text \u4e2d of some length";
    const int32_t kinds[] = {VQ_GRAY,   VQ_RGB,   VQ_PIXEL, VQ_INT,
                             VQ_DOUBLE, VQ_FLOAT, VQ_BYTES, VQ_PAIR};
    int n = 0;
    for (int32_t kind : kinds) {
        uint8_t* data = nullptr;
        CVQVar node = at["blocks"][4096 + n++];
        ASSERT_EQ(node.Call(kind, &data, 5, VQT_NEW_BLOCK), 5);
        for (int i = 0; i < 5 * GetKindSize(kind); ++i) data[i] = uint8_t(i * 7 + kind);
        node.Release(data, VQT_NEW_BLOCK);
    }
    at["empty"].Call(0, nullptr, 0, VQT_GET_COUNT);
    at["copy"].CopyFrom(at["blocks"]);
    at["Temp"]["scratch"] = 5;
    at["Temp"]["more"] = "something long enough";
    at["Motors"][0]["Speed"] = 300;
    at["Motors"][1]["Names"]["x"] = "y";
    at["deep"]["a"]["b"]["c"]["d"] = 1;
}
