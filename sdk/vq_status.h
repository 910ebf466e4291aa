#pragma once
// The call context handed with every command, hook, module request and root
// operation. The widget system owns twelve of them; nothing allocates one per
// call. A caller that needs a variant copies the record, changes what it needs
// and passes the copy: the pointers keep naming the shared stop word, busy word
// and counter, so stopping the original also stops the copy.
//
// Rules of the boundary: a module passes the context it received on to every
// root call it makes for that request, never one of its own making, and never
// keeps it after the request returns.

#include <atomic>
#include <cstdint>

#include "sdk/vq_codes.h"
#include "sdk/vq_tree.h"

struct CVQStatus {
    CVQVar* m_pCurrVars = nullptr;    // root of "Datas", "Areas", "ActData", "Info"
    CVQVar* m_pParamVars = nullptr;   // root of "Params"/<module key>
    CVQVar* m_pConfigVars = nullptr;  // root of "Setup", "Common", "Hardware"
    IVQTree* m_pEmptyTree = nullptr;  // answers 0 to everything
    uint32_t m_nFlags = 0;            // VQS_PREVIEW, VQS_QUIET bits
    uint32_t m_nStopMask = 1;
    std::atomic<uint32_t>* m_pStopWord = nullptr;  // written by the GUI thread
    std::atomic<int32_t>* m_pBusyWord = nullptr;   // run state of the widget system
    int32_t m_nCurrData = 0;   // data id used instead of "ActData"; -1 ends a per-item loop
    int32_t m_nMessage = 0;    // activation type of the command
    int32_t m_nLoopIndex = 0;  // item index of a per-item run
    std::atomic<int32_t>* m_pCounter = nullptr;
    int32_t m_nRunID = 0;
    void* m_pExtra = nullptr;  // per-call extra data (general call 68)
    int32_t m_nGivenData = 0;   // with VQS_GIVEN_DATA: the data the call runs on
    int32_t m_nGivenData2 = 0;  // with VQS_GIVEN_DATA: a second data beside it

    bool IsStopped() const {
        return m_pStopWord && (m_pStopWord->load(std::memory_order_relaxed) & m_nStopMask) != 0;
    }
    bool IsQuiet() const { return (m_nFlags & VQS_QUIET) != 0; }
    bool IsPreview() const { return (m_nFlags & VQS_PREVIEW) != 0; }
};
