#pragma once
// What the core's tests set their call contexts up on: seven trees of one
// kind and the twelve contexts over them.

#include <array>

#include "app/core/call_context.h"
#include "sdk/vq_tree.h"

template <typename Tree>
struct VQTestContexts {
    std::array<Tree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
};
