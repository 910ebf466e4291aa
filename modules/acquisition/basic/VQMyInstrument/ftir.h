#pragma once
// VQMyInstrument: an FTIR spectrometer run by an outside control, created by
// its ProgID in the acquisition panel's host window and driven by member
// name; its events 1 (the scan ended) and 3 (a spectrum was collected) come
// through its first connection point. Each collected spectrum is saved to a
// private temporary SPC file and handed to the sequencer as a data document
// the file module loaded.
//
// The control lives on the GUI thread; "GetDataID" waits on the sequencer's
// thread and meets it only through the armed bit, the collect counter, the
// lock and the spectrum signal.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/process_services.h"
#include "platform/com/variant.h"
#include "sdk/vq_module.h"

inline constexpr const char16_t* kFtirProgId = u"IRVANAFTIR1.IrvanaFTIR1Ctrl.1";

// What the event handling shares with the detector.
class CVQBase {
public:
    virtual ~CVQBase() = default;
    // Names the next temporary file, has the control save the spectrum and
    // signals it; on the GUI thread, from the control's events.
    void OnControlEvent(int32_t event);
    virtual void Collect() = 0;

    std::atomic<int32_t> collectCounter{0};
    std::atomic<int32_t> lastEvent{0};
    std::atomic<int32_t> scanEnded{0};
    std::string tempFile;
    std::string tempFolder;  // empty until asked for
    std::mutex lock;
    // The spectrum signal: counts spectra not yet waited for.
    std::mutex signalLock;
    std::condition_variable signal;
    int32_t signalled = 0;
};

class CVQDetector final : public CVQBase {
public:
    void Collect() override;
    // The "GuiAcq" pass: creates the control in the host window or keeps it.
    void PlaceControl(uint32_t hostWindow, CVQStatus* ctx);
    int32_t ConnectEvents();
    int32_t CallControl(const char* method, const char* text = nullptr);
    int32_t CallControlInts(const char* method, std::initializer_list<int32_t> values);
    void SetControlProperty(const char* name, int32_t value);
    int32_t GetDataID(int32_t mode, int32_t* dataID, CVQStatus* ctx);
    void MoveAperture(double aperture, CVQStatus* ctx);
    void ReleaseControl();

    static int32_t Oper(void* self, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t OnAcqTrigger(void* self, intptr_t code, intptr_t value, CVQStatus* ctx);

    std::atomic<int32_t> lastDataID{0};
    uint32_t controlWindow = 0;
    int32_t lastWidth = -1, lastHeight = -1;
    kestrola::com::ComPtr<kestrola::com::IUnknown> control;
    kestrola::com::ComPtr<kestrola::com::IUnknown> sink;
    uint32_t sinkCookie = 0;
    kestrola::com::IID sinkEvents{};
    std::vector<kestrola::com::Variant> arguments;
    int32_t aperturePosition = -1;
    std::atomic<int32_t> runState{0};    // bit 0: scanning
    std::atomic<int32_t> armedState{0};  // bit 0: the sequencer waits for spectra
    int32_t counterSnapshot = 0;

private:
    int32_t InvokeByName(kestrola::com::IDispatch* dispatch, const char* name);
    kestrola::com::ComPtr<kestrola::com::IDispatch> Dispatch();
};

CVQModuleState& FtirModule();
CVQDetector& FtirDetector();
// Makes the temporary spectrum file for the next save: below the private
// temporary folder, "VQFTIR<i>.spc" with the first i (0 to 255) whose old
// file could be removed and a new one made exclusively; empty when none.
std::string NextSpectrumFile(const std::string& folder);
