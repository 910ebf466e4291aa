#pragma once
// VQIlluminator's pieces: the filter-cube turret of the illuminator as the
// motors "RamanIlluminator" and "VideoIlluminator" (by hand, or over a
// BX-UCB control unit), and the multi-channel colour video taken through it.
//
// Nodes (module key m): settings "Hardware"/"Devices"/m of the
// configuration; the two motor records "Hardware"/"Motors"/<motor>/m; the
// channel table "Params"/m/"Imaging" ("IlluminatorIDs", "Color",
// "StabilizationTime") of the parameters; run state "Locals"/m ("Imaging"/
// "started", "InitVideo", "VideoID", "ShowMainTab") of the current data.

#include <atomic>
#include <cstdint>
#include <string>

#include "modules/acquisition/shared/rs232.h"
#include "sdk/module_utils.h"
#include "sdk/vq_module.h"

// The control unit's link: one exchange per move (log in, cube, shutter,
// log out) on a port opened for it and closed after it. A unit that does not
// answer switches the module into emulation until it is loaded again.
class IlluminatorController {
public:
    void SetRoot(IVQRoot* root) { m_Port.SetRoot(root); }
    void Reset() { m_bInitialised = m_bEmulation = false; }
    bool Emulation() const { return m_bEmulation; }
    int32_t InitCommunication(CVQStatus* ctx);
    int32_t MoveCube(CVQStatus* ctx, int32_t cube);

private:
    // Sends `command` until the unit answers "1LOG +" (at most 100 times).
    bool Handshake(const char* command);
    std::string Reply();

    CVQRS232 m_Port;
    bool m_bInitialised = false;
    std::atomic<bool> m_bEmulation{false};
    IVQRoot* m_pRootForReports = nullptr;
    friend class CVQInstrument;
};

class CVQInstrument {
public:
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }
    void Bind(IVQRoot* root, int32_t key);

    CVQVar Device(const CVQStatus* ctx) const;     // "Hardware"/"Devices"/m
    CVQVar Motor(const CVQStatus* ctx, const char* name) const;
    CVQVar Imaging(const CVQStatus* ctx) const;    // "Params"/m/"Imaging"
    CVQVar Locals(const CVQStatus* ctx) const;     // "Locals"/m of the current data

    // The widget commands of the channel panel and the start button.
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t MoveIlluminator(void* object, intptr_t motorKey, intptr_t cube, CVQStatus* ctx);

    // The colour for a new channel: the first of the palette not yet used.
    int32_t PickChannelColor(const CVQStatus* ctx) const;
    // The position index of a channel's combo item (the combo offers only
    // the positions not skipped); -1 when there is no such item.
    int32_t PositionOfItem(const CVQStatus* ctx, int32_t item) const;

    // One multi-channel image: 0, or E_FAIL when the sequencer refused the
    // set-up, the live video never reported its data or the run was stopped
    // while waiting for it. The live video is stopped on every path.
    int32_t AcquireMultiChannelImage(CVQStatus* ctx);
    // Ends the video worker (the module is closing).
    void StopWorker();

    IlluminatorController m_Link;
    std::atomic<int32_t> m_nMainTab{-1};

private:
    void QueueVideoJob(CVQStatus* ctx);
    void StopLiveVideo(CVQStatus* ctx);

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    CVQStatus m_SavedCtx{};
    std::atomic<int32_t> m_nVideoID{-1};
    std::atomic<bool> m_bVideoJob{false};  // a "Video" request runs on the worker
    friend int32_t RunVideoJob(CVQInstrument& object, int32_t mode, CVQStatus* ctx);
};

CVQInstrument& Instrument();

// Hooks (builders take the widget service and the status).
int32_t BuildIlluminatorConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildMultiChannelPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildStartButton(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildImagesTab(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);

// The commands' first parameters.
enum IlluminatorOper : int32_t {
    DEF_OP_CHANNEL_DEL = 0,
    DEF_OP_CHANNEL_ADD = 1,
    START_COLORED_VIDEO_ACQ = 2,
};
