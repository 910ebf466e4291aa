/*
 * Keeps the module's root pointer in one atomic and reports user operations through it. A
 * CVQOperationLog sends its opening event from the constructor and its closing one from the
 * destructor, with m_nResult carrying the observer's answer between them; a refused entry ends
 * silently. Time stamps ask the root for the zone flag and keep the answer for later stamps. While
 * no root is stored, an announced operation reaches nobody and counts as not refused.
 */
#include "sdk/module_request.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "sdk/vq_app_flags.h"

namespace {

std::atomic<IVQRoot*> g_moduleRoot{nullptr};
// Negative means not asked yet; otherwise the kept answer, 0 for no zone name.
std::atomic<int32_t> g_zoneFlag{-1};

int32_t SendOperationEvent(int32_t data, int32_t* answer, const char* title, const char* detail,
                           const char* phase, CVQStatus* ctx) {
    IVQRoot* root = VQModuleRoot();
    if (!root) return 0;
    return root->RootCall(VQR_OPERATION_EVENT, ctx, CVQOperationLog::kKind, data, answer,
                          const_cast<char*>(title), const_cast<char*>(detail),
                          const_cast<char*>(phase));
}

std::string ZoneSuffix() {
    // tzset fills tzname, so it has to run first; entry 0 is the standard name even while daylight
    // time is in force.
    tzset();
    return VQZoneSuffix(tzname[0]);
}

bool ZoneWanted() {
    int32_t flag = g_zoneFlag.load();
    if (flag < 0) {
        uint32_t flags = 0;
        if (IVQRoot* root = VQModuleRoot())
            root->RootCall(VQR_APP_FLAGS, nullptr, 0, 0, &flags, nullptr, nullptr, nullptr);
        flag = static_cast<int32_t>(flags & VQAF_ZONE_NAME);
        g_zoneFlag = flag;
    }
    return flag != 0;
}

}  // namespace

IVQRoot* VQModuleRoot() {
    return g_moduleRoot.load();
}
void VQSetModuleRoot(IVQRoot* root) {
    g_moduleRoot = root;
}

CVQOperationLog::CVQOperationLog(const char* title, const char* detail, int32_t* io, CVQStatus* ctx,
                                 const char* phase)
    : m_nData(io ? *io : 0), m_pTitle(title), m_pDetail(detail), m_pCtx(ctx) {
    Announce(io, phase);
}

CVQOperationLog::CVQOperationLog(int32_t data, const char* title, const char* detail,
                                 const char* phase, CVQStatus* ctx)
    : m_nData(data), m_pTitle(title), m_pDetail(detail), m_pCtx(ctx) {
    Announce(nullptr, phase);
}

CVQOperationLog::CVQOperationLog(int32_t* io, const char* title, const char* detail,
                                 const char* phase, int32_t mode, CVQStatus* ctx)
    : m_nData(io ? *io : 0), m_pTitle(title), m_pDetail(detail), m_pCtx(ctx) {
    // An even mode such as 2 leaves the entry marked refused, so neither EndNotDone nor the
    // destructor sends anything, and *io keeps its value.
    if ((mode & 1) == 0) {
        m_nResult = kRefused;
        return;
    }
    Announce(io, phase);
}

void CVQOperationLog::Announce(int32_t* io, const char* phase) {
    SendOperationEvent(m_nData, &m_nResult, m_pTitle, m_pDetail, phase, m_pCtx);
    // Only a refusal reaches the caller's word; other answers stay in m_nResult.
    if (io && m_nResult == kRefused) *io = kRefused;
}

CVQOperationLog::~CVQOperationLog() {
    // Title, detail and context are held as bare pointers and used again here, so they must
    // outlive the scope.
    if (m_nResult == kRefused) return;
    const char* phase = m_pCtx && m_pCtx->IsStopped() ? "Stop" : "OK";
    SendOperationEvent(m_nData, &m_nResult, m_pTitle, m_pDetail, phase, m_pCtx);
}

void CVQOperationLog::EndNotDone() {
    if (m_nResult == kRefused) return;
    SendOperationEvent(m_nData, &m_nResult, m_pTitle, m_pDetail, "Stop", m_pCtx);
    // Marking the entry refused stops the destructor or a second call from reporting another end;
    // IsRefused answers true from here on.
    m_nResult = kRefused;
}

int32_t CallWidgerOperation2(IVQWidger* widger, int32_t code, int32_t a, int32_t b) {
    if (widger) widger->SetProperty(code, static_cast<double>(a), static_cast<double>(b));
    return 0;
}

// The returned pointer points into *text, so it holds only until that string changes or ends.
const char* FormatTimeStamp(std::string* text, bool withSeconds) {
    if (!text) return "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // tm counts months from 0 and years from 1900: tm_mon 0 with tm_year 124 prints as 01.2024.
    if (withSeconds)
        std::snprintf(buffer, sizeof buffer, "%02i.%02i.%4i %02i:%02i:%02i", local.tm_mday,
                      local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                      local.tm_sec);
    else
        std::snprintf(buffer, sizeof buffer, "%02i.%02i.%4i %02i:%02i", local.tm_mday,
                      local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min);
    *text = buffer;
    if (ZoneWanted()) *text += ZoneSuffix();
    return text->c_str();
}

std::string VQZoneSuffix(const char* zone) {
    std::string name = zone ? zone : "";
    // The cut comes before the brackets are added, so the closing one is never lost. "CET" gives "
    // (CET)"; a null or empty name gives " ()".
    if (name.size() > 60) name.resize(60);
    // The suffix's own "(" becomes a space when the name brings one.
    if (!name.empty() && name.front() == '(') return "  " + name;
    return " (" + name + ")";
}

void VQResetTimeStampForTests() {
    g_zoneFlag = -1;
}
