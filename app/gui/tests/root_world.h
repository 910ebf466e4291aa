#pragma once
// The root the widget and command tests stand on: the twelve call contexts
// on fresh trees, the headless prompt's log empty.

#include <memory>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"

struct VQTestRootWorld {
    void StartRoot() {
        ResetTreeStateForTests();
        VQHeadlessPrompt().ClearLog();
        world = std::make_unique<CVQContextTrees>();
        contexts = world->Contexts();
        root = std::make_unique<CVQRoot>();
        root->SetContexts(contexts);
    }
    void EndRoot() {
        root.reset();
        contexts = nullptr;
        world.reset();
        VQHeadlessPrompt().ClearLog();
    }

    std::unique_ptr<CVQContextTrees> world;
    CVQCallContexts* contexts = nullptr;
    std::unique_ptr<CVQRoot> root;
};
