#pragma once
// What a module uses to talk back to the main program beyond its node paths:
// the root it kept from its first entry call, the announced-operation scope
// the audit trail listens to, integer widget properties and local time stamps.

#include <cstdint>
#include <string>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

// The root this module (or the main program) kept from its first entry call.
IVQRoot* VQModuleRoot();
void VQSetModuleRoot(IVQRoot* root);

// Announces a user operation (kind 32) to the operation-event observer for
// its scope; the observer may refuse it (answer -1), and the end is then not
// reported. The end reports "Stop" when the context was stopped, else "OK".
class CVQOperationLog {
public:
    static constexpr int32_t kKind = 32;
    static constexpr int32_t kRefused = -1;

    // The data is read from *io (0 without io); a refusal writes -1 back into *io.
    CVQOperationLog(const char* title, const char* detail, int32_t* io, CVQStatus* ctx,
                    const char* phase = "Start");
    // A fixed data word; nothing is written back.
    CVQOperationLog(int32_t data, const char* title, const char* detail, const char* phase,
                    CVQStatus* ctx);
    // Disabled (answer -1, nothing announced) unless bit 0 of mode is set.
    CVQOperationLog(int32_t* io, const char* title, const char* detail, const char* phase,
                    int32_t mode, CVQStatus* ctx);
    ~CVQOperationLog();
    CVQOperationLog(const CVQOperationLog&) = delete;
    CVQOperationLog& operator=(const CVQOperationLog&) = delete;

    bool IsRefused() const { return m_nResult == kRefused; }
    // Ends the entry now as not done ("Stop") whatever the context's stop
    // word; the scope's end then reports nothing more.
    void EndNotDone();

    int32_t m_nKind = kKind;
    int32_t m_nResult = 0;
    int32_t m_nData = 0;
    const char* m_pTitle = nullptr;
    const char* m_pDetail = nullptr;
    CVQStatus* m_pCtx = nullptr;

private:
    void Announce(int32_t* io, const char* phase);
};

// SetProperty of the widget service with integer arguments; returns 0.
int32_t CallWidgerOperation2(IVQWidger* widger, int32_t code, int32_t a, int32_t b);

// Writes the local time as "dd.mm.yyyy hh:mm:ss" (without seconds when
// withSeconds is false) into text and returns its characters. With the
// application flag VQAF_ZONE_NAME (asked once) the standard time-zone name
// follows in brackets.
const char* FormatTimeStamp(std::string* text, bool withSeconds = true);
// The text after a stamp for that zone name: " (" and the name (at most 60
// characters) and ")"; a name that brings its own "(" turns the suffix's "("
// into a space and gets no ")".
std::string VQZoneSuffix(const char* zone);
// The application flag is asked again at the next stamp (tests).
void VQResetTimeStampForTests();
