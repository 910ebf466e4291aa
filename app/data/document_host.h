#pragma once
// Everything the data-document store asks of the rest of the program: progress
// and error reports, the operation events of the user-rights handler, the
// application flags, unit conversion and the laser, and the graph-area and
// main-loop services. The defaults answer as a headless program does, so the
// store works (and is tested) on its own; the root installs the real one.

#include <cstdint>
#include <string>

#include "app/data/data_context.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

struct VQStorageFile;

class IVQDocumentHost {
public:
    virtual ~IVQDocumentHost() = default;

    virtual void Progress(const VQDataContext&, int32_t /*done*/, int32_t /*total*/,
                          const char* /*text*/) {}
    virtual void ResetProgress(const VQDataContext&) {}
    // An error the user should see; the default shows a message box through
    // the program's prompt (headless: answered and logged).
    virtual void ReportError(const VQDataContext&, const std::u16string& text);

    // Announcement of a save or open (phase "Start", "OK" or "Stop"); the
    // handler may set *word to -1 at the start to silence the end.
    virtual void Announce(const VQDataContext&, int32_t /*dataId*/, int32_t* /*word*/,
                          const char* /*title*/, const char16_t* /*file*/, const char* /*phase*/) {}
    // Event 12 (flags written; the handler may set *blockLength) and event 13
    // (the handler writes *blockLength bytes at the file's position, through
    // the tree storage).
    virtual void SaveEvent(const VQDataContext&, int32_t /*event*/, int32_t /*flags*/,
                           VQStorageFile* /*file*/, int32_t* /*blockLength*/) {}
    virtual void OpenedEvent(const VQDataContext&, int32_t /*dataId*/, int32_t* /*flags*/) {}

    virtual uint32_t ApplicationFlags() { return 0; }
    virtual std::string TimeZoneName();

    // Unit conversion by name keys, in place over floats or for one value; a
    // failure leaves every value as it was.
    virtual HRESULT ConvertFloats(float* values, uint32_t count, int32_t fromKey, int32_t toKey,
                                  double laser);
    virtual HRESULT ConvertValue(double& value, int32_t fromKey, int32_t toKey, double laser);
    // The current position of the motor "Laser" (nm), 0 when unknown.
    virtual double CurrentLaser() { return 0.0; }
    virtual void EnsureAbsUnitNames(const VQDataContext&) {}

    // Graph areas and the main loop.
    virtual void DropAreaBackUp(int32_t /*areaKey*/, const VQDataContext&) {}
    virtual void WakeMainLoop() {}
    virtual void BringWindowForward(int32_t /*window*/) {}
    virtual bool WindowVisible(int32_t /*window*/) { return false; }
    // True on the GUI thread while no widget command runs there (limits
    // of values are then always scanned, never taken from the cache).
    virtual bool OnIdleGuiThread() { return false; }
    virtual bool DrawerOutOfDate(void* /*drawer*/) { return false; }
    virtual void DrawerProgress(void* /*drawer*/, int32_t /*percent*/) {}
};

// The headless host the store uses until another one is installed.
IVQDocumentHost& DefaultDocumentHost();
