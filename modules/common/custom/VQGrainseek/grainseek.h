#pragma once
// VQGrainseek, the particle finder: its one module object, the module-wide
// values, and the operations its entry point, hooks and panel share.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// The module object: the object of every hook and panel widget.
class CVQManager {
public:
    // Saved "Map"/i/"Mode" values, then the X and Y cursor modes, then the
    // deadline (ms) after which the "Background" hook puts them back.
    std::vector<int32_t> m_SavedModes;
    int32_t m_nParticleRank = 0;
    int32_t m_nParticleIndex = 0;
    int32_t m_nPointsSent = 0;
    int32_t m_nBookID = -1;  // the collection document of the measurement
    int32_t m_nAcqCount = 0;
    int32_t m_nMapType = 0;  // 0: point spectra
    int32_t m_nTileX = 0;
    int32_t m_nTileY = 0;
    int32_t m_nPointsTotal = 0;
    int32_t m_nMeasuredID = -1;  // the image whose particles are measured
    bool m_bMeasured = false;
    bool m_bPanelShown = false;
    int32_t m_nExpType = 0;
    int32_t m_nExpFlags = 0;
    // One lock over the saved modes, the request's fields, the acquisition
    // bookkeeping and the trigger's counts: the measurement, the "Background"
    // hook and the sequencer's trigger run on different threads. It is never
    // held across a call to the sequencer.
    CVQCriticalSection m_Lock;
    int32_t m_nLastAcqCount = 0;
    int32_t m_nSettingsStamp = 0;
    int32_t m_nMatrixStamp = 0;
    int32_t m_nMaskCounter = 1;
};

CVQManager& Manager();
CVQModuleState& GrainseekModule();
// The own key; -1 when the module was loaded under another name.
int32_t OwnKey();
IVQRoot* Root();

// "Params"/<own key> of the call's parameter root, "Locals"/<own key> of its current root.
CVQVar Settings(const CVQStatus* ctx);
CVQVar LocalsOf(const CVQStatus* ctx);

// Selection ("SelMode") or class ("ClassMode") bit of particle k set: left out.
bool ParticleExcluded(const CVQVar& data, int32_t k);

// A block copied out of the tree; `kind` receives the node's value kind.
bool ReadFloats(const CVQVar& node, std::vector<float>& out, int32_t* kind = nullptr);
bool ReadInts(const CVQVar& node, std::vector<int32_t>& out);
// The node becomes a new block of count elements of kind, copied from data.
bool WriteBlock(const CVQVar& node, int32_t kind, const void* data, int32_t count,
                size_t elementSize);

// Segmentation engine: "Datas"/<id> of the context's current root.
int32_t SegmentImage(CVQManager& m, const CVQVar& data, CVQStatus* ctx);

// Particle centres handed to the sequencer.
int32_t MeasureParticleRaman(CVQManager& m, int32_t flag, int32_t dataID, CVQStatus* ctx);
void SelectCursorTool(const char* tool, const char* cursorClass, int32_t index, CVQStatus* ctx);
// Puts back the modes the hand-over changed (under the module lock).
void RestoreSavedModes(CVQManager& m, CVQStatus* ctx);
int32_t BackgroundHook(void* object, intptr_t, intptr_t, CVQStatus* ctx);

// One map per selected particle.
int32_t BuildParticleMaps(CVQManager& m, int32_t mode, int32_t dataID, const char16_t* name,
                          CVQStatus* ctx, double sizeX, double sizeY);

// The sequencer's events and the collection of what was measured.
int32_t OnAcqTrigger(void* object, intptr_t event, intptr_t dataID, CVQStatus* ctx);
int32_t RecordParticleMeasurement(CVQManager& m, int32_t mode, const char16_t* name,
                                  CVQStatus* ctx);

// Panel and overlay hooks.
int32_t FinderPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t PaintParticleOverlay(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx);

// "Command" {"AcqMode", "AcqSupMode" 16} to the sequencer.
void SendAcquisitionCommand(int32_t acqMode, CVQStatus* ctx);
