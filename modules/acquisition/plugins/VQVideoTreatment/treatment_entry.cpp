// The module's entry and registration, the frame treatment pipeline, the
// automatic contrast, the command handler and the flat-field panel row.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

#include <chrono>
#include <filesystem>

#include "extended_focus.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/module_utils_backup.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "video_treatment.h"

// Hands one static manager to the module's entry point, which starts it on the first call and then
// routes "Apply", "Run" and "Gui" to it by hashed name. Start registers the idle and panel builder
// hooks, the panels bind their controls to Oper, and Oper either acts at once or leaves a pending
// command for the next live frame. Apply is the meeting point: it handles the lamp, feeds the
// topography scan or the focus tracking, takes the pending command, corrects the pixels and then
// measures the contrast. The run word m_run says which of the long operations takes frames, and
// m_Lock covers the pending command, the focus state and the contrast ring. The settings live in
// parameter nodes that the panels edit in place, so Apply and Oper read them anew on each call.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

CVQManager::~CVQManager() = default;


namespace {

// The object pointer is the manager that Start passes as "this" when it registers the hooks. The
// free functions below exist because a hook is a plain function pointer: each one casts the object
// back and forwards to the member.
CVQManager& Of(void* object) { return *static_cast<CVQManager*>(object); }
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) { return Of(object).OnIdle(ctx); }
int32_t FieldBarHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildFieldBar(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t CameraAreaHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildCameraArea(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t LampBarHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildLampBar(reinterpret_cast<IVQWidger*>(widger), ctx);
}
// Target of the panels' bound controls. The code selects the case in Oper, and the argument is the
// value fixed when the panel was built, for example a run word with one bit already switched.
int32_t OperProc(void* object, int32_t code, int32_t argument, CVQStatus* ctx) {
    return Of(object).Oper(code, argument, ctx);
}

// The image format a frame or image must have: 2 dimensions of pixels of 3 or 4 bytes.
bool ImageFormat(IVQRoot* root, const CVQVar& data, int32_t& sizeX, int32_t& sizeY, int32_t& bpp) {
    CVQVar path = data;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    root->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3);
    const int32_t type = data["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    if (highest != 2 || (type != VQ_RGB && type != VQ_PIXEL) || lengths[0] < 1 || lengths[1] < 1) return false;
    const int32_t bytes = type == VQ_RGB ? 3 : 4;
    // A frame's length and a block's count are 32-bit: an image whose axes
    // claim more (a damaged file) could never be held whole.
    if (static_cast<int64_t>(lengths[0]) * lengths[1] * bytes > std::numeric_limits<int32_t>::max()) return false;
    sizeX = lengths[0];
    sizeY = lengths[1];
    bpp = bytes;
    return true;
}

// A motor counts as driven when bit 0 of its "Mode" is clear. A missing "Mode" reads as 1, so a
// motor without that entry is treated as not driven, and the lamp, tracking and scan code leaves
// it alone.
bool MotorDriven(const CVQVar& config, const char* motor) {
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    return !(config["Hardware"]["Motors"][motor][set]["Mode"].Get(1) & 1);
}

}  // namespace

// Brings the state that belongs to one root back to its beginning, registers the hooks and fills
// in the parameters the later calls rely on. m_Module.Start comes first, as the hooks are
// registered with the module's key address.
void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    // A new root's panel judges its active image afresh.
    m_nPanelDataStamp = -1;
    m_nFlatFieldApplied = 0;
    m_nOnFlyKey = -1;
    m_bDataReferenceExists = true;
    VQRegisterHook(root, "FieldBar", FieldBarHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "FieldBarA", LampBarHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "CameraArea", CameraAreaHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, m_Module.KeyAddress(), ctx);
    const CVQVar p = Params(ctx);
    // With custom thresholds switched on, only missing values are filled in. Otherwise both are
    // overwritten, so an earlier custom pair does not stay in force; BuildPanel does the same when
    // the check box is cleared.
    if (static_cast<int32_t>(p["Lcustom"]) != 0) {
        p["Lsub"].SetDefault(6.0);
        p["Ldiv"].SetDefault(30.0);
    } else {
        p["Lsub"] = 6.0;
        p["Ldiv"] = 30.0;
    }
    constexpr int32_t kModes[4] = {16, 37, 315, 6};
    for (int32_t i = 0; i < 4; ++i) {
        p["FCmode"][i].SetDefault(kModes[i]);
        // The mask clears bits 0x4000, 0x10000 and 0x20000, the ones behind "Show focusing", "No
        // delay" and "Save images" in BuildFocusRows. These three choices therefore do not outlast
        // a start, while the other bits of a stored settings word are kept.
        p["FCmode"][i] = static_cast<int32_t>(p["FCmode"][i]) & static_cast<int32_t>(0xFFFCBFFF);
    }
    p["DXY"].SetDefault(0.25);
    // The sensibility is held squared, 0.25 becoming 0.0625. BuildFocusRows squares it again after
    // an edit, so both places must keep the same form.
    m_fDxy2 = static_cast<float>(p["DXY"].Get(0.0));
    m_fDxy2 *= m_fDxy2;
}

// Gives the scale of the focus ranges relative to a 100x objective, which has factor 1. The name
// is tried first, then the numeric value: a 5x objective whose name holds none of the listed
// numbers gets 100 / 5 = 20. A value outside 4 to 200, or none at all, gives 1.
double CVQManager::GetObjectiveFactor(int32_t index, CVQStatus* ctx) const {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const CVQVar entry = config["Hardware"]["Motors"]["Objective"][set];
    const std::string name = entry["Names"][index].GetString().c_str();
    // The order matters, because "10" is also part of "100": with "10" tested first, a 100x
    // objective would get factor 10 instead of 1.
    for (auto [text, factor] : {std::pair{"100", 1.0}, {"50", 2.0}, {"40", 2.5}, {"20", 5.0}, {"10", 10.0}})
        if (name.find(text) != std::string::npos) return factor;
    const double v = entry["Values"][index].Get(0.0);
    return (v >= 4.0 && v <= 200.0) ? 100.0 / v : 1.0;
}

// Serves live frames and stored images alike: with a frame pointer it works on that buffer,
// without one on the image's own block. Modes 1 and 2 leave the pixels alone and only bring the
// image's records in line with the last frame. A size of 0 means the frame's length is not known
// and is taken as matching.
int32_t CVQManager::Apply(int32_t dataId, uint8_t* frame, int32_t size, int32_t mode, const void* header,
                          int32_t shift, CVQStatus* ctx) {
    if (dataId == 0) return E_FAIL;
    IVQRoot* root = Root();
    const CVQVar data = DataNode(ctx, dataId);
    int32_t sizeX = 0, sizeY = 0, bpp = 0;
    if (!ImageFormat(root, data, sizeX, sizeY, bpp)) return E_FAIL;
    const CVQVar p = Params(ctx);
    const CVQVar mark = data["Tables"]["Acq"]["FlatField"];
    if (mode == 1 || mode == 2) {
        // m_bFrameCorrected still tells what happened to the latest live frame. If that frame was
        // corrected the image is marked so; if not, both the mark and the history step are taken
        // out, since RefreshFlatFieldStatus accepts either one as proof of a correction.
        if (m_bFrameCorrected) {
            mark["Name"] = "FlatField";
            mark["Value"] = "On";
        } else {
            if (mark.Exists()) mark.Remove(1);
            const CVQVar history = data["Tables"]["History"];
            // Searched from the end so that the most recent "FlatField" step goes and earlier ones
            // stay. The loop stops after the removal, as the indices behind it are no longer the
            // same.
            for (int32_t i = history.GetSize() - 1; i >= 0; --i)
                if (std::strcmp(history[i]["Name"].GetString().c_str(), "FlatField") == 0) {
                    history[i].Remove(1);
                    break;
                }
        }
        return 0;
    }
    if (frame) {
        if (header) {
            // Width and height are copied from byte offsets 4 and 8 with memcpy, so the header
            // needs no particular alignment. Testing the width first also keeps the division below
            // from meeting a zero.
            int32_t w = 0, h = 0;
            std::memcpy(&w, static_cast<const uint8_t*>(header) + 4, 4);
            std::memcpy(&h, static_cast<const uint8_t*>(header) + 8, 4);
            if (w >= 2 && w <= 9999) {
                // In 64 bits: any height and shift a header brings are taken without overflow.
                const int64_t rows = std::abs(static_cast<int64_t>(h)) - ((2 * static_cast<int64_t>(shift)) / w) / bpp;
                if (rows >= 2 && rows <= 9999) {
                    sizeX = w;
                    sizeY = static_cast<int32_t>(rows);
                }
            }
        }
        const CVQVar config = ConfigRoot(ctx);
        // A lamp that is not motor driven is compared with its own last level, so the branch below
        // is never entered for it.
        const double wanted = MotorDriven(config, "WhiteLamp") ? p["Lamp"].Get(0.0) : m_dLampLevel;
        // While motors move, the change is put off: m_dLampLevel keeps its old value, so the next
        // frame finds the difference again and retries. Until then the same difference makes
        // "tracked" false, and neither the scan nor the tracking sees the frame.
        if (wanted != m_dLampLevel && !video_treatment::MotorsMoving(root, ctx)) {
            m_dLampLevel = wanted;
            if (config["Hardware"]["Motors"]["WhiteLamp"].Exists())
                ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["WhiteLamp"] = wanted;
            root->MoveStage("WhiteLamp", wanted, ctx, VQMS_NO_WAIT, nullptr, 0, 0, 0);
            // Frames under the old light no longer compare with the new ones.
            std::lock_guard guard(m_Lock);
            m_Focus.stackCount = 0;
            m_Focus.history.clear();
        }
        // Focus tracking and the live scan, unless the Z motor is not this module's
        // or the lamp still changes. A frame shorter than its sizes say is never
        // read past its end.
        const bool tracked = (size == 0 || size >= sizeX * sizeY * bpp) && MotorDriven(config, "Z") &&
                             wanted == m_dLampLevel;
        // The scan has precedence over focus tracking: with both bits set the frame goes to the
        // scan and TrackFocus is not called.
        if (tracked && (m_run.load() & TOPO_RUN)) {
            // While the run lasts, also once the scan is complete and its
            // texture is shown, a moved stage or another objective ends it
            // as "compute the result" does: Z goes back where it started and
            // the topographies made so far stay. Otherwise the scan takes
            // the frame; a refused frame ends the run the same way.
            if (ScanFieldChanged(ctx)) {
                // The run bits are cleared before FinishScan is called, so a frame arriving
                // meanwhile is not given to a scan that is being closed.
                m_run &= ~(TOPO_RUN | TOPO_DONE);
                FinishScan(ctx);
            } else {
                // A positive result means the scan wants more frames and leaves the run word as it
                // is. 0 adds TOPO_DONE while TOPO_RUN stays set. Any negative result ends the run,
                // but only -1 also goes through FinishScan.
                const int32_t taken = ScanFrame(frame, sizeX, sizeY, bpp, dataId, ctx);
                // Only a complete scan is done; results that could not all
                // be written end the run too.
                if (taken < 0) {
                    m_run &= ~(TOPO_RUN | TOPO_DONE);
                    if (taken == -1) FinishScan(ctx);
                } else if (taken == 0) {
                    m_run |= TOPO_DONE;
                }
            }
        } else if (tracked && (m_run.load() & FOCUS_RUN)) {
            std::lock_guard guard(m_Lock);
            TrackFocus(frame, sizeX, sizeY, bpp, dataId, ctx);
        }
        // Cleared for each frame and set again only after Correct has run. A later call with mode
        // 1 or 2 reads it to decide whether the image may be marked as corrected.
        m_bFrameCorrected = false;
    }
    int32_t command = 0, argument = 0;
    {
        std::lock_guard guard(m_Lock);
        // The command is taken and cleared under one lock, so it is carried out once even when
        // Oper stores another at the same moment. A command stored after this point waits for the
        // next call.
        command = m_nLastCommand;
        argument = m_nCommandArgument;
        m_nLastCommand = 0;
    }
    const int32_t onFly = p["OnFly"];
    if (command == FLATFIELD_SAVE) {
        if (!frame) return SaveReference(dataId, nullptr, 0, sizeX, sizeY, bpp, &data, ctx);
        // SaveReference is called without m_Lock being held here; the lock is taken afterwards,
        // just to see whether the command was armed again.
        if (const int32_t saved = SaveReference(dataId, frame, size, sizeX, sizeY, bpp, nullptr, ctx); saved != 0)
            return saved;
        // A frame of the series before the eighth re-armed the command and is done;
        // the eighth, now the reference, goes on as an uncorrected frame.
        std::lock_guard guard(m_Lock);
        if (m_nLastCommand == FLATFIELD_SAVE) return 0;
    } else if (command == FLATFIELD_APPLY || onFly >= 1) {
        std::u16string file;
        if (frame) {
            // OnFlyIndex translates the position in the combo box into a file, as
            // BuildFlatFieldRow last filled it: 0 stands for the default reference and k for
            // File[k - 1]. If the list holds the default and then the second added file, the array
            // is {0, 2}, and OnFly = 2 gives k = 2 and thus File[1].
            const int32_t k = p["OnFlyIndex"][onFly - 1];
            file = k >= 1 ? std::u16string(p["File"][k - 1]["Path"].GetWString().c_str()) : ReferenceFileName(ctx, nullptr);
        } else {
            // For a stored image the command's argument names the file, counted from 1. The
            // panel's own entries send 0, and the file name is then derived from the image itself,
            // not from the present hardware setting.
            file = argument >= 1 ? std::u16string(p["File"][argument - 1]["Path"].GetWString().c_str())
                                 : ReferenceFileName(ctx, &data);
        }
        // If no reference can be made ready, the pixels stay as they are and the call still
        // returns 0. For a live frame m_bFrameCorrected then stays false, so the mark is removed
        // further down.
        if (EnsureReference(file, ctx)) {
            if (frame) {
                const int32_t one = sizeX * sizeY * bpp;
                int32_t w = sizeX, h = sizeY;
                if (size != 0 && size != one) {
                    // The frame may come at twice or half the image's size along both axes. For
                    // 640 x 480 pixels of 3 bytes, 921600 bytes are taken as they are, 3686400 as
                    // 1280 x 960 and 230400 as 320 x 240; another length is refused. The product
                    // with 4 is formed in 64 bits, as the plain size may already lie close to the
                    // 32-bit limit.
                    if (size == 4 * static_cast<int64_t>(one)) {
                        w *= 2;
                        h *= 2;
                    } else if (size == (sizeX / 2) * (sizeY / 2) * bpp) {
                        w /= 2;
                        h /= 2;
                    } else {
                        return E_FAIL;
                    }
                }
                std::lock_guard guard(m_Lock);
                Correct(frame, w, h, bpp);
                m_bFrameCorrected = true;
            } else {
                int32_t announced = dataId;
                // The operation is announced before anything is touched, so a refusal leaves the
                // image unchanged. The backup has to be made ahead of the edit block as well,
                // because Correct overwrites the pixels in place.
                CVQOperationLog log(&announced, "Treatment", "FlatField", "Start", 1, ctx);
                if (log.IsRefused()) return E_FAIL;
                CVQDataBackup backup(dataId, 1, "FlatField", nullptr, ctx);
                const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
                const int32_t type = values.GetKind() & VQ_KIND_MASK;
                void* block = nullptr;
                const int32_t pixels = values.Call(type, &block, 0, VQT_EDIT_BLOCK);
                // A block shorter than the image's axes say is left as it is.
                if (!block || pixels < sizeX * sizeY) {
                    if (block) values.Release(block, VQT_EDIT_BLOCK);
                    // The failure is stored in the backup object as well as returned, so the
                    // backup knows the outcome when it goes out of scope.
                    return backup.m_hResult = E_FAIL;
                }
                {
                    std::lock_guard guard(m_Lock);
                    Correct(static_cast<uint8_t*>(block), sizeX, sizeY, bpp);
                }
                values.Release(block, VQT_EDIT_BLOCK);
            }
        }
    }
    // An uncorrected frame must not sit under a mark left by an earlier corrected one, or the
    // panel would report "Correction already applied".
    if (frame && !m_bFrameCorrected && mark.Exists()) mark.Remove(1);
    // Runs after the correction, so the levels are measured on the pixels as they are now. Bit 4
    // is added for live frames only; OnIdle passes a word limited to the low two bits. A frame
    // shorter than its sizes is skipped, and the result of the call does not affect Apply's own.
    const int32_t contrast = p["AutoContrast"];
    if (frame && contrast != 0 && (size == 0 || size >= sizeX * sizeY * bpp))
        AutoContrast(frame, contrast | 4, dataId, ctx, sizeX, sizeY);
    return 0;
}

// Measures the black and white levels and writes them to the video area's first axis. Pixels come
// from the caller's frame, with the caller's sizes when these are positive and the image's
// otherwise, or from the image's block when frame is null. With neither of the low two bits set
// nothing is measured or written.
int32_t CVQManager::AutoContrast(const uint8_t* frame, int32_t word, int32_t dataId, CVQStatus* ctx, int32_t width,
                                 int32_t height) {
    if (!(word & 3)) return 0;
    const CVQVar data = DataNode(ctx, dataId);
    int32_t sizeX = 0, sizeY = 0, bpp = 0;
    if (!ImageFormat(Root(), data, sizeX, sizeY, bpp)) return E_FAIL;
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    void* block = nullptr;
    if (frame && width > 0 && height > 0) {
        sizeX = width;
        sizeY = height;
    } else if (!frame) {
        const int32_t pixels = values.Call(values.GetKind() & VQ_KIND_MASK, &block, 0, VQT_GET_BLOCK);
        if (!block || pixels < sizeX * sizeY) {  // none, or shorter than the image's axes say
            if (block) values.Release(block, VQT_GET_BLOCK);
            return E_FAIL;
        }
        frame = static_cast<const uint8_t*>(block);
    }
    int32_t lo = 0, hi = 255;
    {
        // The lock is for m_Ring, which carries values from call to call and is emptied by Oper
        // when the contrast is switched off.
        std::lock_guard guard(m_Lock);
        video_treatment::ContrastLevels(frame, sizeX, sizeY, bpp, word, m_Ring, lo, hi);
    }
    // The block is held just for the measurement and must be released on this path too; for a
    // caller's frame it is null and there is nothing to give back.
    if (block) values.Release(block, VQT_GET_BLOCK);
    const CVQVar axis = CurrentRoot(ctx)["Areas"]["Video"]["Axis"];
    // Bit 0 of the axis mode goes together with the limits written here. Switching the contrast
    // off in Oper clears this same bit.
    axis["Mode"] |= 1;
    axis["Limits"][0][0] = lo;
    axis["Limits"][0][1] = hi;
    return 0;
}

// Keeps the contrast of a still image up to date. Live images, told by bit 0x20 of the state
// flags, are left to Apply, which measures each frame.
int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    const int32_t word = Params(ctx)["AutoContrast"];
    if (word == 0) return 0;
    if (Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) return 0;
    const int32_t id = CurrentRoot(ctx)["ActDataType"]["Video"].Get(-1);
    const CVQVar data = DataNode(ctx, id);
    if (id == -1 || !data.Exists()) return 0;
    const int32_t stamp = data.GetStamp();
    // The image is measured again only when another one is active or its stamp has changed.
    // Without this test each idle call would read the whole block. Oper's CONTRAST case sets the
    // stamp to -1 to force a new measurement after a change of setting.
    if (id == m_nContrastDataId && stamp == m_nContrastStamp) return 0;
    // Remembered before the measurement, so an image that cannot be measured is tried once and not
    // on each idle call.
    m_nContrastDataId = id;
    m_nContrastStamp = stamp;
    AutoContrast(nullptr, word & 3, id, ctx, 0, 0);
    return 0;
}

// Carries out the commands of the panels. Calls to Apply and to Oper itself are made with m_Lock
// released, since both may take it themselves.
int32_t CVQManager::Oper(int32_t code, int32_t argument, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar p = Params(ctx);
    switch (code) {
        case FLATFIELD_APPLY:
        case FLATFIELD_SAVE: {
            const int32_t id = current["ActDataType"]["Video"].Get(-1);
            CVQVar data = DataNode(ctx, id);
            int32_t sizeX = 0, sizeY = 0, bpp = 0;
            if (!ImageFormat(root, data, sizeX, sizeY, bpp)) return E_FAIL;
            {
                std::lock_guard guard(m_Lock);
                // Apply reads the command from these members, not from its parameters, so they
                // have to be set before either path below is taken.
                m_nLastCommand = code;
                m_nCommandArgument = argument;
            }
            // While bit 0 of the state flags is set the command just stays pending, and the next
            // frame that reaches Apply takes it. Otherwise the active image is treated at once;
            // mode -1 keeps Apply out of its marking branch.
            if (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1) return 0;
            return Apply(data.GetID(), nullptr, 0, -1, nullptr, 0, ctx);
        }
        case ONFLY_ADD_FILE: {
            // An image file chosen in the open dialog joins the on-the-fly list.
            kestrola::ui::FileDialogRequest request;
            request.filter = u"Images |*.k6v;*.k6i;*.tif;*.bmp;*.jpg;*.zmv||";
            request.initialFile = p["FilePath"].GetWString().c_str();
            if (request.initialFile.empty()) request.initialFolder = m_Folder;
            const auto chosen = kestrola::ui::RunFileDialog(request);
            if (!chosen || chosen->empty()) return 0;
            int32_t opened = 0;
            // The file is opened only to learn its dimensions, camera and objective, and the data
            // is removed again below. An image that is not two-dimensional is closed without an
            // entry, and the command still returns 0.
            root->DataOperation(VQD_OPEN, 0, ctx, nullptr, &opened, 0, chosen->c_str(), nullptr, nullptr);
            CVQVar data = DataNode(ctx, opened);
            if (opened == 0 || opened == -1 || !data.Exists()) return E_FAIL;
            int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
            root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
            if (highest == 2) {
                const int32_t n = p["Files"];
                const CVQVar entry = p["File"][n];
                // Camera and objective are stored with the file because BuildFlatFieldRow offers
                // an entry only when both match the present setting.
                entry["Camera"] = data["Tables"]["Acq"]["Camera"]["Value"].GetString().c_str();
                entry["Objective"] = data["Tables"]["Acq"]["Objective"]["Value"].GetString().c_str();
                // The file title: the name without its folder and extension, as narrow text.
                const std::string title = kestrola::os::utf16ToCp1252(
                    std::filesystem::path(kestrola::os::utf16ToUtf8(*chosen)).stem().u16string());
                entry["Name"] = title.c_str();
                entry["Path"] = chosen->c_str();
                p["FilePath"] = chosen->c_str();
                // The count is raised last, after the entry's fields are filled, so a reader that
                // goes by "Files" does not meet a half-written entry.
                p["Files"] = n + 1;
            }
            data.Remove(1);
            return 0;
        }
        case ONFLY_REMOVE_FILE: {
            const int32_t n = p["Files"];
            if (argument < 0 || argument >= n) return E_FAIL;
            p["Files"] = n - 1;
            // The entries behind the removed one move down by one place. With three files and
            // argument 0, entries 1 and 2 become 0 and 1. The old last slot lies past the new
            // count, and the next added file overwrites its four fields.
            for (int32_t i = argument; i < n - 1; ++i)
                for (const char* name : {"Camera", "Objective", "Name", "Path"}) {
                    p["File"][i][name].Remove(1);
                    p["File"][i][name].CopyFrom(p["File"][i + 1][name]);
                }
            return 0;
        }
        case FOCUS_ZPOS: {
            // Z to the position of "Zpos" (0 .. 100) within the tracking range; below 0 re-centres.
            std::lock_guard guard(m_Lock);
            if (argument < 0) {
                if (m_run.load() & FOCUS_RUN) m_Focus.restart = true;
                m_Focus.centre = static_cast<float>(root->MoveMotor("Z", ctx, 0, nullptr, nullptr));
                m_Focus.manualTick = 0;
                return 0;
            }
            static constexpr float kSpans[4] = {14, 24, 50, 100};
            const auto objective = video_treatment::ObjectiveIndex(root, ctx);
            const auto position = static_cast<float>(p["Zpos"].Get(0.0));
            int32_t state = 0;
            const auto z = static_cast<float>(root->MoveMotor("Z", ctx, 0, &state, nullptr));
            // Half the tracking range: with a 50x objective (factor 2) and preset 1 it is 2 * 24 *
            // 0.5 = 24.
            const float half = static_cast<float>(GetObjectiveFactor(objective, ctx)) *
                               kSpans[static_cast<int32_t>(p["WYrange"][objective]) & 3] * 0.5f;
            // If Z already stands outside the range, the centre is shifted just far enough to put
            // Z on the edge. With centre 0, half 24 and Z at -30, the centre becomes -6.
            if (z < m_Focus.centre - half) m_Focus.centre = z + half;
            else if (z > m_Focus.centre + half) m_Focus.centre = z - half;
            // 50 is the centre, 0 and 100 are the two ends. Position 75 with half 24 lands 12
            // above the centre.
            m_Focus.target = m_Focus.centre + (position - 50) * half / 50;
            // While the motor is still moving no second move is sent; the new target is
            // nevertheless recorded.
            if (!(state & 1)) root->MoveStage("Z", m_Focus.target, ctx, 0x1000000, nullptr, 0, 0, 0);
            m_Focus.manualTick = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                VQProcessClock(root, ctx).now().time_since_epoch()).count());
            // 0 is what re-centring writes for "no manual move", so a clock reading of exactly 0
            // is stored as 1.
            if (m_Focus.manualTick == 0) m_Focus.manualTick = 1;
            return 0;
        }
        case FOCUS:
            // The restart flag is set before the run word, so the first frame that sees FOCUS_RUN
            // also finds the request to begin afresh.
            if (argument & FOCUS_RUN) {
                std::lock_guard guard(m_Lock);
                m_Focus.restart = true;
            }
            // The whole run word is replaced, not just the focus bit, so an argument of 0 also
            // ends a topography run. "WYrun" follows it because the panel's check box shows that
            // node.
            m_run = argument;
            p["WYrun"] = argument;
            return 0;
        case TOPO: {
            // TOPO_BUSY marks a scan being prepared, finished or computed from stored images. A
            // second command in that time is dropped, so these steps are not entered twice.
            if (m_run.load() & TOPO_BUSY) return 0;
            const bool live = (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) != 0;
            if ((argument & TOPO_RUN) && !live) {
                m_run |= TOPO_BUSY;
                const int32_t result = ScanStoredImages(ctx);
                m_run &= ~TOPO_BUSY;
                return result;
            }
            if (argument & TOPO_RUN) {
                // The range preset of the objective in use: "Short" .. "Maximal",
                // scaled by the objective's factor.
                static constexpr double kSpans[4] = {14, 24, 50, 100}, kSteps[4] = {0.4, 0.4, 0.4, 0.8};
                const auto objective = video_treatment::ObjectiveIndex(root, ctx);
                const int32_t preset = static_cast<int32_t>(p["FCrange"][objective]) & 3;
                const double factor = GetObjectiveFactor(objective, ctx);
                // Storing TOPO_BUSY alone also drops the run bits, so Apply gives frames to
                // neither the scan nor the tracking while the stage approaches and StartScan sets
                // things up. The run word is written only afterwards, when the first frame will
                // meet a prepared scan.
                m_run = TOPO_BUSY;
                if (static_cast<int32_t>(ParamRoot(ctx)["Params"]["VQAcquisition"]["RunMode"]) & 0x10)
                    ApproachAgainstBacklash(ctx);
                // The preset's span and step are both scaled by the objective. For a 20x objective
                // (factor 5) and preset 2 that is a span of 250 and a step of 2.
                StartScan(ctx, 0, kSpans[preset] * factor, kSteps[preset] * factor);
                m_run = (argument & ~TOPO_DONE) & 3;
                return 0;
            }
            // Only "compute the result" ends the scan, keeping what it wrote;
            // otherwise the run word alone stops taking frames.
            if (argument & TOPO_DONE) {
                m_run |= TOPO_BUSY;
                FinishScan(ctx);
            }
            // Replacing the word also drops TOPO_BUSY, which was set for FinishScan above. The
            // mask keeps internal state bits in the argument from being stored as if they had been
            // requested.
            m_run = argument & 3;
            return 0;
        }
        case CONTRAST:
            if (static_cast<int32_t>(p["AutoContrast"]) == 0) {
                // -2 has each bit set except bit 0, so this removes just the bit that AutoContrast
                // sets. The ring is emptied as well, so levels from before the switch-off do not
                // mix with later ones.
                current["Areas"]["Video"]["Axis"]["Mode"] &= -2;
                std::lock_guard guard(m_Lock);
                m_Ring = {};
            }
            m_nContrastStamp = -1;
            return 0;
        case INFORM:
            // The information text is the command's only outcome: a topography
            // it cannot read leaves the text as it was.
            ReportTopographyInfo(ctx);
            return 0;
        default:
            return 0;
    }
}

// The stage approaches its position from below against the X motor's
// backlash: both targets down by the backlash, then back, each move waited
// for (bit 0 of the motor state) until one second after the first move.
void CVQManager::ApproachAgainstBacklash(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["X"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const double backlash = config["Hardware"]["Motors"]["X"][set]["Back"].Get(0.0);
    // With no backlash configured there is nothing to take up, and the stage is not moved at all.
    if (backlash == 0) return;
    const double xt = root->MoveMotor("XT", ctx, 1, nullptr, nullptr);
    const double yt = root->MoveMotor("YT", ctx, 1, nullptr, nullptr);
    kestrola::os::Clock& clock = VQProcessClock(root, ctx);
    // Both waits share this one deadline. If the first uses up the second, the other gives up at
    // its first check and only the fixed pauses remain. With a backlash of 5, a stage at (100, 40)
    // goes to (95, 35) and back.
    const auto deadline = clock.now() + std::chrono::milliseconds(1000);
    auto wait = [&] {
        while (video_treatment::MotorsMoving(root, ctx)) {
            if (clock.now() >= deadline) return;
            VQPause(root, 50, ctx);
        }
    };
    root->MoveStage("XT", xt - backlash, ctx, 0x1000001, "YT", yt - backlash, 0, 0);
    wait();
    VQPause(root, 100, ctx);
    root->MoveStage("XT", xt, ctx, 1, "YT", yt, 0, 0);
    wait();
    VQPause(root, 300, ctx);
}

int32_t CVQManager::ReportTopographyInfo(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar current = CurrentRoot(ctx);
    const int32_t image = current["ActDataType"]["Video"].Get(-1);
    const int32_t key = DataNode(ctx, image).GetID();
    if (key == 0 || key == -1) return E_FAIL;
    // The topography is found through the image's dependents, so the command works while the image
    // itself is the active one.
    const int32_t topo = current["Depends"][key]["Topo"][0].Get(-1);
    CVQVar data = DataNode(ctx, topo);
    if (topo == 0 || topo == -1 || !data.Exists()) return E_FAIL;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    if (highest != 2) return E_FAIL;
    const int32_t nx = lengths[0], ny = lengths[1];
    const std::vector<float> x = FloatsOf(data["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> y = FloatsOf(data["Matrix"]["Axis"][2]["Values"]);
    if (x.empty() || y.empty() || nx < 1 || ny < 1) return E_FAIL;
    int32_t rows = ny;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    // "MaxRow" is the index of the last row to use, so a map of 1000 rows with 399 there is fitted
    // over its first 400. Zero, or a value outside the map, means that all rows are used.
    if (maxRow >= 1 && maxRow < ny) rows = maxRow + 1;
    // The heights line by line as the map shows them (absent lines read 0).
    std::vector<float> z;
    {
        const CVQVar axis0 = data["Matrix"]["Axis"][0];
        const CVQVar values = axis0["Values"], mask = axis0["Mask"], real = axis0["Real"],
                     lookUp = axis0["LookUp"];
        void* block = nullptr;
        int32_t held = 0;
        const int32_t stored = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &held);
        if (!block) return E_FAIL;
        held &= VQ_KIND_MASK;
        // One height per point: the access converts bytes, integers and doubles;
        // a colour block holds no heights.
        if (held == VQ_RGB || held == VQ_PIXEL) {
            values.Release(block, VQT_GET_BLOCK_PAGED);
            return E_FAIL;
        }
        int32_t points = nx;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, held,
                              &points, &mask, &real, &lookUp);
        int32_t total = rows;
        lines.SetLineCount(nullptr, 1, 0, &total);
        // Room for what the block holds at most: damaged axes may claim far more.
        z.reserve(std::min(static_cast<size_t>(nx) * rows, static_cast<size_t>(std::max(stored, 0))));
        for (int32_t i = 0; i < rows && data.Exists(); ++i) {  // stops early once the map has gone
            const float* line = lines.GetLine(i, nullptr, nullptr, nx, &total, nullptr, nullptr);
            if (!line) break;
            z.insert(z.end(), line, line + nx);
        }
    }
    // A map holding fewer lines than its sizes promise is refused, not fitted in part.
    if (z.size() < static_cast<size_t>(nx) * rows) return E_FAIL;
    const extended_focus::PlaneFit fit = extended_focus::FitPlane(z, nx, rows);
    if (!fit.ok) return E_FAIL;
    // The text is written only after a successful fit, so an earlier result remains on the panel
    // through any of the failures above.
    Params(ctx)["FCinfo"] = extended_focus::DeviationText(fit, x, y).c_str();
    return 0;
}

int32_t CVQManager::BuildCameraArea(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    w.Grid(628, 1073741829, 10);
    BuildLampBar(widger, ctx);
    w.Label(nullptr);
    BuildFieldBar(widger, ctx);
    w.Close();
    return 0;
}

// Called for each build of the bar, it also serves as the place where a run is ended once bit 0 of
// the state flags has gone. That part comes ahead of the widger test, so it happens even when
// there is nothing to draw.
int32_t CVQManager::BuildFieldBar(IVQWidger* widger, CVQStatus* ctx) {
    IVQRoot* root = Root();
    if (!(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1)) {
        if (m_run.load() != 0) {
            // Oper sets the run word to 0, which makes this branch do its work once and not on
            // each later build. It is called ahead of the lock because Oper may take the same one.
            Oper(FOCUS, 0, ctx);
            std::lock_guard guard(m_Lock);
            m_Focus.history.clear();
            // clear() alone keeps the capacity; shrink_to_fit asks for the memory to be given
            // back, which matters for buffers of whole frames.
            m_Focus.history.shrink_to_fit();
            // The frames kept for the tracking's display go with it.
            if (!m_Focus.stack.empty()) {
                m_Focus.stack.clear();
                m_Focus.stack.shrink_to_fit();
                m_Focus.stackCount = 0;
            }
            m_Grey.clear();
            m_Grey.shrink_to_fit();
        }
        return 0;
    }
    if (!widger || !MotorDriven(ConfigRoot(ctx), "Z")) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    const int32_t run = m_run.load();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        VQProcessClock(root, ctx).now().time_since_epoch()).count();
    w.Label(nullptr);
    const char* image = "wy";
    const char* tip = "Wayline";
    const bool tracking = (run & FOCUS_RUN) != 0;
    if (tracking) {
        tip = "Wayline active";
        // Over range is tested first, so it is shown even while the motor moves.
        if (run & FOCUS_OVER_RANGE) {
            image = "wyo";
            tip = "Wayline over range";
        } else if (run & FOCUS_MOVING) {
            // The animation comes from the clock alone and needs no counter. At 1300 ms, 1300 /
            // 500 = 2 is even and gives "WY1", while (1300 / 250) % 4 = 1 gives "FC2" for the scan
            // symbol below.
            image = (ms / 500) % 2 == 0 ? "WY1" : "WY2";
        } else {
            image = "wya";
        }
    }
    w.Property(VQWP_NEXT_OPTIONS, 14);
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x8000, 0, 0, image, tip);
    if (tracking)
        w.Bind(OperProc, FOCUS, run & ~FOCUS_RUN, "&CVQManager::Oper,GetParam_(FOCUS),GetParam_(m_run&~FOCUS_RUN)");
    else
        w.Bind(OperProc, FOCUS, run | FOCUS_RUN, "&CVQManager::Oper,GetParam_(FOCUS),GetParam_(m_run|FOCUS_RUN)");
    w.Label(nullptr);
    static const char* const kFrames[4] = {"FC1", "FC2", "FC3", "FC4"};
    const bool topo = (run & TOPO_RUN) != 0;
    const char* topoImage = !topo ? "fc" : (run & TOPO_DONE) ? "fcd" : kFrames[(ms / 250) % 4];
    w.Property(VQWP_NEXT_OPTIONS, 14);
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x8000, 0, 0, topoImage, "Focura");
    if (topo)
        w.Bind(OperProc, TOPO, run & ~(TOPO_RUN | TOPO_DONE),
               "&CVQManager::Oper,GetParam_(TOPO),GetParam_(m_run&~(TOPO_RUN|TOPO_DONE))");
    else
        w.Bind(OperProc, TOPO, (run & ~TOPO_DONE) | TOPO_RUN,
               "&CVQManager::Oper,GetParam_(TOPO),GetParam_((m_run&~TOPO_DONE)|TOPO_RUN)");
    return 0;
}

int32_t CVQManager::BuildLampBar(IVQWidger* widger, CVQStatus* ctx) {
    IVQRoot* root = Root();
    if (!widger || !(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1)) return 0;
    if (!MotorDriven(ConfigRoot(ctx), "WhiteLamp")) return 0;
    const CVQVar p = Params(ctx);
    const double v = root->MoveMotor("WhiteLamp", ctx, 0, nullptr, nullptr);
    // The node takes the motor's position only when that position has changed. Copying it on each
    // build would overwrite a level just set on the slider before Apply had passed it to the
    // motor. Written as a negated equality, the test also counts a NaN as a change.
    if (!(v == m_dLampShown)) {
        m_dLampShown = v;
        p["Lamp"] = v;
    }
    char level[32];
    std::snprintf(level, sizeof level, "%g%%", v);
    CVQPanelWriter w(widger, ctx, Key(), this);
    w.Grid(597, 1073741825, 5);
    w.Identity(602);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741824, 3);
    w.Size(8, 0);
    w.Open();
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    w.Property(VQWP_NEXT_OPTIONS, 14);
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, "WL", "White lamp");
    w.NoCommand();
    w.Add(VQW_KIND_LABEL, level);
    w.Close();
    const CVQVar lamp = p["Lamp"];
    uint32_t flags = 0x8000000;
    if (m_run.load() & TOPO_RUN) flags |= 0x100;
    if (m_nLampSliderWidth != 0) flags |= 1;
    w.Add(VQW_KIND_SLIDER, nullptr, &lamp, flags, 0, 100000, nullptr, "White lamp");
    w.NoCommand();
    const CVQVar width = m_Module.Locals(ctx)["LampSlidW"];
    const auto measured = static_cast<int32_t>(w.Property(VQWP_READ_SIZE, 1));
    // The first positive width becomes the reference for this manager. A later one that differs is
    // stored as the wanted width: a reference of 120 and a measured 150 store 150. A width of 0 or
    // less is ignored, as there is nothing to learn from it.
    if (measured > 0) {
        if (m_nLampSliderWidth == 0)
            m_nLampSliderWidth = measured;
        else if (measured != m_nLampSliderWidth)
            width = measured;
    }
    width.SetDefault(120);
    w.Size(-static_cast<int32_t>(width), 0);
    w.Label(" ");
    w.Close();
    return 0;
}

namespace {

// With the error_code overload an unreadable path gives false instead of an exception.
bool FileExists(const std::u16string& file) {
    std::error_code ec;
    return std::filesystem::exists(kestrola::os::mapPath(file), ec);
}

bool SameTextNoCase(const CVQVar& node, const std::string& text) {
    return strcasecmp(node.GetString().c_str(), text.c_str()) == 0;
}

}  // namespace

// Tells whether the active image is two-dimensional and refreshes what the row shows about it. The
// file test and the walk through the history are tied to the image's stamp, so repeated builds of
// the panel do not repeat them.
bool CVQManager::RefreshFlatFieldStatus(CVQStatus* ctx) {
    const CVQVar current = CurrentRoot(ctx);
    CVQVar image = current["Datas"][current["ActDataType"]["Video"].Get(-1)];
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    const bool image2d = Root()->GetMatrixSize(&image, &highest, lengths, &kind, &p2, &p3) == 2;
    const int32_t state = Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!image2d) return false;
    // The image is judged again only when it changed (or another one is active).
    const int32_t stamp = image.GetStamp();
    if (stamp == m_nPanelDataStamp) return true;
    m_nPanelDataStamp = stamp;
    m_bDataReferenceExists = FileExists(ReferenceFileName(ctx, &image));
    // A mark counts as a correction unless its value reads "Off" in any case. On-the-fly
    // correction of a live image counts too, whatever the mark says.
    const CVQVar acquired = image["Tables"]["Acq"]["FlatField"];
    if (static_cast<int32_t>(Params(ctx)["OnFly"]) != 0 && (state & 0x20))
        m_nFlatFieldApplied = 1;
    else
        m_nFlatFieldApplied = acquired.Exists() && !SameTextNoCase(acquired["Value"], "Off") ? 1 : 0;
    if (m_nFlatFieldApplied == 0) {
        // The 1-based number of the last "FlatField" step of the history, or 0.
        const CVQVar history = image["Tables"]["History"];
        // Counts down, so the member itself ends as the result. With four steps and "FlatField" as
        // the third it stops at 3; with none it runs down to 0, which the panel reads as not
        // corrected.
        for (m_nFlatFieldApplied = history.GetSize(); m_nFlatFieldApplied > 0; --m_nFlatFieldApplied)
            if (std::strcmp(history[m_nFlatFieldApplied - 1]["Name"].GetString().c_str(), "FlatField") == 0) break;
    }
    return true;
}

// The flat-field row: the header, the box of the active image's commands
// and the on-the-fly list of the references of this camera and objective.
void CVQManager::BuildFlatFieldRow(CVQPanelWriter& w, CVQStatus* ctx) {
    const bool image2d = RefreshFlatFieldStatus(ctx);
    std::string camera, objective;
    // This call also fills in the camera and objective names, which the list of files below is
    // filtered by.
    const bool refExists = FileExists(ReferenceFileName(ctx, nullptr, &camera, &objective));
    IVQRoot* root = Root();
    // The choice is kept per objective and camera while both are positions
    // and their key a node path can take; otherwise there is no key (-1).
    const int32_t o = VQMotorEntryIndex(root, "Objective", ctx);
    const int32_t c = VQMotorEntryIndex(root, "Camera", ctx);
    // Objective and camera are packed into one number, so objective 3 with camera 2 gives key 32.
    const int32_t key = o >= 0 && c >= 0 && 10 * o + c < VQ_FIRST_KEY ? 10 * o + c : -1;
    const CVQVar p = Params(ctx);
    w.Grid(194, 0x8000, 3);
    w.Add(VQW_KIND_LINK, "Flat Field", nullptr, 0x200000, 0, 0, nullptr,
          refExists ? "Flat Field Correction" : "No available reference file");
    w.NoCommand();
    if (image2d) {
        w.Open();
        w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
        w.Open();
        const bool live = root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1;
        if (m_nFlatFieldApplied != 0) {
            w.Add(VQW_KIND_MENU_ENTRY, "Correction already applied", nullptr, VQWF_DISABLED);
            w.NoCommand();
        } else if (!m_bDataReferenceExists) {
            w.Add(VQW_KIND_MENU_ENTRY, "No available reference file", nullptr, VQWF_DISABLED);
            w.NoCommand();
        } else if (!live) {
            w.Add(VQW_KIND_MENU_ENTRY, "Apply correction");
            w.Bind(OperProc, FLATFIELD_APPLY, 0, "&CVQManager::Oper,GetParam_(FLATFIELD_APPLY),GetParam_()");
        }
        // A reference can be saved only from an image without a correction. The entry is offered
        // beside "No available reference file" too, as this is how the first one is made.
        if (m_nFlatFieldApplied == 0) {
            w.Add(VQW_KIND_MENU_ENTRY, "Save reference");
            w.Bind(OperProc, FLATFIELD_SAVE, 0, "&CVQManager::Oper,GetParam_(FLATFIELD_SAVE),GetParam_()");
        }
        w.Close();
        w.Close();
    }
    // The selection last made for this objective and camera comes back.
    if (key >= 0 && static_cast<int32_t>(p["OnFly"]) != 0 && key != m_nOnFlyKey) {
        p["OnFly"] = std::max(1, static_cast<int32_t>(p["OnFlyList"][key]));
        m_nOnFlyKey = key;
    }
    const CVQVar onFly = p["OnFly"];
    w.Add(VQW_KIND_COMBO, nullptr, &onFly, 0x8000001, 0);
    w.NoCommand();
    w.Open();
    // "Off" has to stay the first entry, since 0 in "OnFly" means no correction. The n-th entry
    // after it then belongs to OnFlyIndex[n - 1], which is how Apply looks it up.
    w.Add(VQW_KIND_MENU_ENTRY, "Off");
    w.NoCommand();
    int32_t n = 0;
    if (refExists) {
        w.Add(VQW_KIND_MENU_ENTRY, static_cast<int32_t>(p["Files"]) > 0 ? "On (Default)" : "On");
        w.NoCommand();
        p["OnFlyIndex"][0] = 0;
        n = 1;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(p["Files"]); ++i) {
        const CVQVar file = p["File"][i];
        if (!SameTextNoCase(file["Camera"], camera) || !SameTextNoCase(file["Objective"], objective)) continue;
        const std::string text = std::string("On (") + file["Name"].GetString().c_str() + ")";
        w.Add(VQW_KIND_MENU_ENTRY, text.c_str());
        w.NoCommand();
        // n counts only the entries really shown, while i runs over the stored files, so the two
        // drift apart as soon as a file is skipped. Storing i + 1 keeps 0 free for the default
        // reference.
        p["OnFlyIndex"][n++] = i + 1;
    }
    w.Close();
    // Must come after the restoring step above; saved earlier, the selection of the previous
    // objective would overwrite the one remembered for the new key.
    if (key >= 0) p["OnFlyList"][key] = static_cast<int32_t>(p["OnFly"]);
    w.Close();
}

int32_t CVQManager::BuildPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar p = Params(ctx);
    // The rows go straight into the video module's panel, the flat-field row first.
    BuildFlatFieldRow(w, ctx);
    // The custom thresholds of the flat field (super user only), limited to 0 .. 100 %.
    const bool super = (Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x40) != 0;
    if (super) {
        const CVQVar custom = p["Lcustom"];
        w.Identity(319);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
        w.Open();
        w.Label(nullptr, 0x200000);
        w.Add(VQW_KIND_CHECK, "Custom thresholds", &custom, 0, 1);
        w.NoCommand();
        w.Close();
        if (static_cast<int32_t>(custom) != 0) {
            w.Identity(325);
            w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 4);
            w.Open();
            for (auto [caption, name] : {std::pair{"Subtract if <", "Lsub"}, {"Division if >", "Ldiv"}}) {
                const CVQVar node = p[name];
                w.Label(nullptr, 0x200000);
                w.Label(caption);
                w.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000, 5);
                w.NoCommand();
                w.Size(4);
                w.Label("%");
                const double v = node.Get(0.0);
                // The limits are applied to the node itself while the panel is built, so an entry
                // of 120 is stored as 100 and a negative one as 0.
                if (v < 0) node = 0.0;
                else if (v > 100) node = 100.0;
            }
            w.Close();
        } else {
            // With the check box cleared the thresholds go back to the same values Start uses,
            // which must be changed in both places together.
            p["Lsub"] = 6.0;
            p["Ldiv"] = 30.0;
        }
    }
    // The automatic contrast of the live image.
    const CVQVar contrast = p["AutoContrast"];
    w.Identity(341);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x8000, 2);
    w.Open();
    w.Label("Auto contrast", 0x200000);
    w.Add(VQW_KIND_COMBO, nullptr, &contrast, 0x8000001, -1);
    w.Bind(OperProc, CONTRAST, 0, "&CVQManager::Oper,GetParam_(CONTRAST),GetParam_()");
    w.Open();
    // "Off" comes first because the rest of the code takes 0 in "AutoContrast" as switched off.
    for (const char* entry : {"Off", "Black Level", "White level", "Full"}) {
        w.Label(entry);
        w.NoCommand();
    }
    w.Close();
    w.Close();
    BuildFocusRows(w, ctx);
    return 0;
}

// The Wayline and Focura rows, only with a usable Z motor.
void CVQManager::BuildFocusRows(CVQPanelWriter& w, CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    if (!MotorDriven(config, "Z")) return;
    IVQRoot* root = Root();
    const CVQVar p = Params(ctx);
    const auto objective = video_treatment::ObjectiveIndex(root, ctx);
    const bool live = (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) != 0;
    const bool super = (root->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x40) != 0;
    const double factor = GetObjectiveFactor(objective, ctx);
    // Draws the list of range presets for one setting, "WYrange" or "FCrange", each kept per
    // objective. The spans repeat those in Oper's FOCUS_ZPOS and TOPO cases and have to agree with
    // them, or the text would promise another range than the one used.
    auto rangeList = [&](const char* name) {
        const CVQVar node = p[name][objective];
        if (!node.Exists()) {
            const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
            const int32_t set = config["Common"]["MotorPos"][selector][0];
            // Only a choice never made gets a default, so a user's setting is not replaced.
            // Objectives with a value up to 10 start with preset 1, "Standard"; one without a
            // value reads as 0 and falls in the same group.
            if (config["Hardware"]["Motors"]["Objective"][set]["Values"][objective].Get(0.0) <= 10.0) node = 1;
        }
        w.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, 0);
        w.NoCommand();
        w.Open();
        static constexpr const char* kNames[4] = {"Short", "Standard", "Wide", "Maximal"};
        static constexpr double kSpans[4] = {14, 24, 50, 100};
        for (int32_t i = 0; i < 4; ++i) {
            char text[64];
            // The text gives half the span, as the range extends to both sides. A 40x objective
            // (factor 2.5) with "Standard" shows 24 * 2.5 * 0.5 = 30. The two escapes are the
            // plus-minus and micro signs as single bytes.
            std::snprintf(text, sizeof text, "%s range \xB1%.0f\xB5", kNames[i], kSpans[i] * factor * 0.5);
            w.Add(VQW_KIND_MENU_ENTRY, text);
            w.NoCommand();
        }
        w.Close();
    };
    w.Identity(349);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x8000, 3);
    w.Open();
    // Wayline: the focus tracking.
    w.Add(VQW_KIND_LINK, "Wayline", nullptr, 0x200000);
    w.NoCommand();
    w.Open();
    w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 2);
    w.Open();
    const CVQVar wyMode = p["WYmode"];
    w.Label("Keep on moving");
    w.Add(VQW_KIND_CHECK, nullptr, &wyMode, 0, 1);
    w.NoCommand();
    if (super) {
        w.Label("Save profiles");
        w.Add(VQW_KIND_CHECK, nullptr, &wyMode, 0, 8);
        w.NoCommand();
    } else if (static_cast<int32_t>(wyMode) & 0xC) {
        wyMode = static_cast<int32_t>(wyMode) & ~0xC;
    }
    w.Close();
    w.Close();
    rangeList("WYrange");
    // When the image is no longer live no frames come to drive a run, so the run word is set to 0
    // before the check box below is drawn from it.
    if (m_run.load() != 0 && !live) Oper(FOCUS, 0, ctx);
    const CVQVar wyRun = p["WYrun"];
    wyRun = m_run.load();
    w.Add(VQW_KIND_CHECK, nullptr, &wyRun, live ? 0 : 0x100, 1);
    w.Bind(OperProc, FOCUS, m_run.load() ^ FOCUS_RUN, "&CVQManager::Oper,GetParam_(FOCUS),GetParam_(m_run^FOCUS_RUN)");
    // Focura: the extended-focus scan and its settings sets.
    static constexpr const char* kSets[4] = {"High", "Medium", "Low", "Custom"};
    const CVQVar fcSet = p["FCset"];
    char tip[64];
    // The mask keeps the index within the four names whatever the node holds.
    std::snprintf(tip, sizeof tip, "%s contrast sample", kSets[static_cast<int32_t>(fcSet) & 3]);
    w.Add(VQW_KIND_LINK, "Focura", nullptr, 0x200000, 0, 0, nullptr, tip);
    w.NoCommand();
    w.Open();
    w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    w.Open();
    w.Add(VQW_KIND_SEPARATOR, "Level of sample contrast", nullptr, 1);
    w.Identity(409);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    w.Open();
    for (int32_t i = 0; i < 3; ++i) {
        if (i > 0) w.Label(" ");
        w.Add(VQW_KIND_RADIO, kSets[i], &fcSet, 0, -1, i);
        w.NoCommand();
    }
    w.Close();
    w.Add(VQW_KIND_RADIO, "Custom", &fcSet, 0, -1, 3);
    w.NoCommand();
    w.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    // Each settings set has a word of its own, and the controls below edit bits of the word
    // belonging to the chosen set. Switching the set thus swaps all of them together.
    const CVQVar mode = p["FCmode"][static_cast<int32_t>(fcSet)];
    w.Identity(420);
    w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    w.Open();
    // One list of the settings popup: the caption, the bits it owns in the mode word and its
    // entries. The masks here and those of the check boxes below do not overlap, and a new option
    // needs bits that are still free.
    struct Field {
        const char* name;
        int32_t mask;
        std::vector<const char*> entries;
    };
    const std::vector<Field> fields = {{"Preprocess", 0xC, {"Lite", "Medium", "Strong"}},
                                       {"Topo XY bin", 0x3, {"2", "3", "4", "5"}},
                                       {"Operation", 0xC0, {"Auto", "Variance", "Gradient"}},
                                       {"Ambiguity", 0x700, {"Low", "Medium", "High"}},
                                       {"Despike", 0x30, {"1 pass", "2 passes", "4 passes", "8 passes"}}};
    auto list = [&](const Field& f) {
        w.Label(f.name);
        w.Add(VQW_KIND_COMBO, nullptr, &mode, 0x8000001, f.mask);
        w.NoCommand();
        w.Open();
        for (const char* e : f.entries) w.Label(e);
        w.Close();
    };
    for (const Field& f : fields) list(f);
    w.Add(VQW_KIND_LABEL, "Reduce range", nullptr, 0, 0, 0, nullptr, "Stop scan on full out of focus");
    w.Add(VQW_KIND_CHECK, nullptr, &mode, 0, 0x800, 0, nullptr, "Stop scan on full out of focus");
    w.NoCommand();
    if (super) {
        list({"Sharpen", 12288, {"Off", "Lite", "Medium", "Strong"}});
        w.Label("Show focusing");
        // This mask is the reverse of the others: every bit except 0x4000, which is the one Start
        // clears.
        w.Add(VQW_KIND_CHECK, nullptr, &mode, 0, static_cast<int32_t>(0xFFFFBFFF), 0, nullptr,
              "Display processed image during z scan");
        w.NoCommand();
        w.Label("No delay");
        w.Add(VQW_KIND_CHECK, nullptr, &mode, 0, 0x10000);
        w.NoCommand();
        w.Label("XY Sensibility");
        const CVQVar dxy = p["DXY"];
        w.Add(VQW_KIND_EDIT, nullptr, &dxy, 0x8000001, 5);
        w.NoCommand();
        // The squared value is refreshed with each build, so an edited sensibility takes effect
        // without a new start.
        m_fDxy2 = static_cast<float>(dxy.Get(0.0));
        m_fDxy2 *= m_fDxy2;
        w.Label("Save images");
        w.Identity(435);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        w.Open();
        const CVQVar folder = p["FCsave"];
        // Only a folder never given takes the default; one the user emptied stays
        // empty (the scan then saves into the default folder).
        folder.SetDefault(video_treatment::DefaultScanImageFolder().c_str());
        // The folder field gets the extra flag 0x100 as long as bit 0x20000, set by the check box
        // next to it, is off.
        const uint32_t saving = (static_cast<int32_t>(mode) & 0x20000) ? 0 : 0x100;
        w.Add(VQW_KIND_EDIT, nullptr, &folder, 0x8000001 | saving, 8);
        w.NoCommand();
        w.Size(5);
        w.Add(VQW_KIND_CHECK, nullptr, &mode, 0, 0x20000, 0, nullptr, "Save acquired images to folder");
        w.NoCommand();
        w.Close();
        w.Label("Information");
        w.Identity(441);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        w.Open();
        const int32_t id = CurrentRoot(ctx)["ActDataType"]["Video"].Get(-1);
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, DataNode(ctx, id).Exists() ? 0 : 0x100, 0, 0, "Run",
              "Calculate deviation");
        w.Bind(OperProc, INFORM, 0, "&CVQManager::Oper,GetParam_(INFORM),GetParam_()");
        w.Label(p["FCinfo"].GetString().c_str(), 1);
        w.Close();
    }
    w.Close();
    w.Close();
    w.Close();
    rangeList("FCrange");
    if (m_run.load() != 0 && !live) Oper(TOPO, 0, ctx);
    w.Property(2, 14);
    w.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x8040 | ((m_run.load() & TOPO_RUN) ? 0x100 : 0), 0, 0, "Run",
          "Start Focura");
    w.Bind(OperProc, TOPO, m_run.load() | TOPO_RUN, "&CVQManager::Oper,GetParam_(TOPO),GetParam_(m_run|TOPO_RUN)");
    w.Close();
}

// The first call only starts the manager and does nothing else. Later calls are told apart by the
// hash of their name, and an unknown key returns E_NOTIMPL.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    CVQManager& m = Manager();
    if (m.Module().IsFirstCall(key, params)) {
        m.Start(root, key, ctx);
        return 0;
    }
    const auto k = static_cast<uint32_t>(key);
    if (k == GetHash("Apply")) {
        // A local that starts at 0 serves as the place for an id; Apply refuses the id 0 with
        // E_FAIL.
        int32_t local = 0;
        return m.Apply(*IntPlace(params, "DataID", &local), static_cast<uint8_t*>(Pointer(params, "RTD")),
                       Int(params, "Size"), Int(params, "Mode"), Pointer(params, "Header"), Int(params, "Shift"), ctx);
    }
    if (k == GetHash("Run")) {
        const int32_t mode = Int(params, "Mode");
        if (mode < 1 || mode > 3) return 0;
        // Held for the whole montage, so a second "Run" waits until the first has finished. A mode
        // outside 1 to 3 has already returned 0 without waiting.
        std::lock_guard guard(m.MontageLock());
        return m.RunMontage(mode, Int(params, "DataID"), ctx);
    }
    if (k == GetHash("Gui")) return m.BuildPanel(static_cast<IVQWidger*>(Pointer(params, "pWidger")), ctx);
    return E_NOTIMPL;
}

// Tests answer the open dialog of this module's own dialog layer.
KESTROLA_DIALOG_ANSWERS_FOR_TESTS()
