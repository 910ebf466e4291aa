#pragma once
// A fresh main tree per test, with the process-wide counters reset.

#include <gtest/gtest.h>

#include <memory>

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
