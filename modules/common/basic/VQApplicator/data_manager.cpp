// The module object: its state, the close queue and the "OperData" request.

#include "modules/common/basic/VQApplicator/data_manager.h"

#include <filesystem>

#include "platform/os/text.h"

namespace {

CVQDataManager g_DataManager;
CVQBeter g_Beter;

}  // namespace

CVQDataManager& DataManager() {
    return g_DataManager;
}
CVQBeter& Beter() {
    return g_Beter;
}

CVQDataManager::CVQDataManager() = default;

CVQDataManager::~CVQDataManager() {
    if (!m_StatusPackagePath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(
            std::filesystem::path(kestrola::os::utf16ToUtf8(m_StatusPackagePath)), ignored);
    }
}

CVQVar ActiveArea(const CVQStatus* ctx) {
    const CVQVar root = CurrentRoot(ctx);
    return root["Areas"][root["ActArea"].Get(-1)];
}
CVQVar MouseArea(const CVQStatus* ctx) {
    const CVQVar root = CurrentRoot(ctx);
    return root["Areas"][root["MouseArea"].Get(-1)];
}
int32_t CommandDataID(const CVQStatus* ctx) {
    if (ctx && ctx->m_nCurrData != 0) return ctx->m_nCurrData;
    return CurrentRoot(ctx)["ActData"].Get(-1);
}
CVQVar ModuleParams(const CVQStatus* ctx) {
    return Params(ctx, ApplicatorKey());
}
CVQVar ModuleLocals(const CVQStatus* ctx) {
    return Locals(ctx, ApplicatorKey());
}
int32_t IntOrTextKey(const CVQVar& node) {
    // The tree reads a text node as the name key of its text.
    return static_cast<int32_t>(node);
}

void CVQDataManager::QueueClose(int32_t dataID) {
    CVQLock lock(&m_Lock);
    m_CloseQueue.SetAtGrow(m_CloseQueue.GetSize(), dataID);
}

void CVQDataManager::StartCloseRequest(CVQStatus* ctx) {
    m_nClosePending = 1;
    m_nAnswerType = -1;
    ModuleLocals(ctx)["AllOper"] &= ~1;
}

int32_t CVQDataManager::OperData(int32_t dataID, int32_t* requestOut, CVQStatus* ctx) {
    if (dataID == -1) {
        Oper(65, 0, ctx);
        return 0;
    }
    const CVQVar data = DataNode(ctx, dataID);
    const CVQVar stamps = data["Stamp"];
    // A data that was never written to a file counts as changed, whatever its stamps say.
    const bool hasFile = data["File"].Exists() && data["File"].GetWString().c_str()[0] != 0;
    if (hasFile && static_cast<int32_t>(stamps["FileDirty"]) == data.GetStamp() &&
        static_cast<int32_t>(stamps["DependDirty"]) ==
            CurrentRoot(ctx)["Depends"][dataID].GetStamp()) {
        data.Remove(1);
        return 0;
    }
    CVQLock lock(&m_Lock);
    // A new close request: an answer given for all data of an earlier one
    // does not carry over to it.
    if (!m_nClosePending) StartCloseRequest(ctx);
    m_CloseQueue.SetAtGrow(m_CloseQueue.GetSize(), dataID);
    // The caller reads the outcome back from a node named by the request id,
    // so nothing of the caller's is written after this call returns.
    const int32_t request = ++m_nNextRequest;
    ModuleLocals(ctx)["CloseRequests"][request] = kCloseWaiting;
    m_WaitingRequests.SetAtGrow(m_WaitingRequests.GetSize(), request);
    if (requestOut) *requestOut = request;
    return 0;
}

void CVQDataManager::FinishCloseRequests(int32_t outcome, CVQStatus* ctx) {
    CVQLock lock(&m_Lock);
    const CVQVar requests = ModuleLocals(ctx)["CloseRequests"];
    for (int32_t i = 0; i < m_WaitingRequests.GetSize(); ++i)
        requests[m_WaitingRequests[i]] = outcome;
    m_WaitingRequests.Clear();
}
