#pragma once
// The twelve call contexts over the seven data trees, built once at start-up
// and owned by the widget system for as long as it lives. Commands, hooks and
// root operations receive pointers to them; nothing allocates a context per
// call.
//
//   0      tree 0, flags 0   the GUI thread
//   1      tree 1, flags 1   the live preview
//   2..7   tree 0, flags 0   the call threads (thread bits t: context t / 16 + 1)
//   8      tree 3, flags 4   commands with thread bits 0x70, no progress
//   9..11  trees 4..6        the partial builds
// Every context has tree 2 as its configuration root and stop mask 1.

#include <array>
#include <atomic>
#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQCallContexts {
public:
    static constexpr int32_t kTrees = 7;
    static constexpr int32_t kContexts = 12;
    static constexpr int32_t kGuiContext = 0;
    static constexpr int32_t kLiveContext = 1;
    static constexpr int32_t kBackgroundContext = 8;
    static constexpr int32_t kFirstPartialContext = 9;

    // trees[k] answers for root path k; emptyTree for paths that lead nowhere.
    CVQCallContexts(const std::array<IVQTree*, kTrees>& trees, IVQTree* emptyTree);
    CVQCallContexts(const CVQCallContexts&) = delete;
    CVQCallContexts& operator=(const CVQCallContexts&) = delete;

    CVQStatus* Context(int32_t index) { return &m_Contexts[static_cast<size_t>(index)]; }
    CVQStatus* Array() { return m_Contexts.data(); }
    CVQVar& RootPath(int32_t tree) { return m_RootPaths[static_cast<size_t>(tree)]; }
    // The index of a context of this set, -1 for a context that is not one of them.
    int32_t IndexOf(const CVQStatus* ctx) const;

    // Raises stop words: -1 contexts 1 to 11; another non-zero code the call
    // thread named by its thread bits; 0 the given context.
    void Stop(int32_t code, CVQStatus* given);
    // A command starts: the stop word is cleared unless it is a preview
    // context, and the run id is stamped.
    void BeginCommand(CVQStatus* ctx, uint32_t tick, uint32_t runCounter);

    // The context of a command with these declaration flags (thread bits 0x70).
    static int32_t ContextForThreadBits(uint32_t declarationFlags);

private:
    std::array<CVQVar, kTrees> m_RootPaths;
    std::array<CVQStatus, kContexts> m_Contexts;
    std::array<std::atomic<uint32_t>, kContexts> m_StopWords{};
    std::atomic<int32_t> m_BusyWord{0};
    std::atomic<int32_t> m_Counter{0};
};
