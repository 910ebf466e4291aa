// The module's entry and registration, the frame treatment pipeline, the
// automatic contrast, the command handler and the flat-field panel row.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <chrono>

#include "sdk/module_request.h"
#include "sdk/vq_clock.h"
#include "sdk/module_utils_backup.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "extended_focus.h"
#include "video_treatment.h"

CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

CVQManager::~CVQManager() = default;


namespace {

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
    sizeX = lengths[0];
    sizeY = lengths[1];
    bpp = type == VQ_RGB ? 3 : 4;
    return true;
}

bool MotorDriven(const CVQVar& config, const char* motor) {
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    return !(config["Hardware"]["Motors"][motor][set]["Mode"].Get(1) & 1);
}

}  // namespace

void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    VQRegisterHook(root, "FieldBar", FieldBarHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "FieldBarA", LampBarHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "CameraArea", CameraAreaHook, this, 0, VQH_BUILDER, m_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, m_Module.KeyAddress(), ctx);
    const CVQVar p = Params(ctx);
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
        p["FCmode"][i] = static_cast<int32_t>(p["FCmode"][i]) & static_cast<int32_t>(0xFFFCBFFF);
    }
    p["DXY"].SetDefault(0.25);
    m_fDxy2 = static_cast<float>(p["DXY"].Get(0.0));
    m_fDxy2 *= m_fDxy2;
}

double CVQManager::GetObjectiveFactor(int32_t index, CVQStatus* ctx) const {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const CVQVar entry = config["Hardware"]["Motors"]["Objective"][set];
    const std::string name = entry["Names"][index].GetString().c_str();
    for (auto [text, factor] : {std::pair{"100", 1.0}, {"50", 2.0}, {"40", 2.5}, {"20", 5.0}, {"10", 10.0}})
        if (name.find(text) != std::string::npos) return factor;
    const double v = entry["Values"][index].Get(0.0);
    return (v >= 4.0 && v <= 200.0) ? 100.0 / v : 1.0;
}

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
        if (m_bFrameCorrected) {
            mark["Name"] = "FlatField";
            mark["Value"] = "On";
        } else {
            if (mark.Exists()) mark.Remove(1);
            const CVQVar history = data["Tables"]["History"];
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
            int32_t w = 0, h = 0;
            std::memcpy(&w, static_cast<const uint8_t*>(header) + 4, 4);
            std::memcpy(&h, static_cast<const uint8_t*>(header) + 8, 4);
            if (w >= 2 && w <= 9999) {
                const int32_t rows = std::abs(h) - ((2 * shift) / w) / bpp;
                if (rows >= 2 && rows <= 9999) {
                    sizeX = w;
                    sizeY = rows;
                }
            }
        }
        const CVQVar config = ConfigRoot(ctx);
        const double wanted = MotorDriven(config, "WhiteLamp") ? p["Lamp"].Get(0.0) : m_dLampLevel;
        if (wanted != m_dLampLevel && !(static_cast<int32_t>(root->MoveMotor(nullptr, ctx, 0, nullptr, nullptr)) & 1)) {
            m_dLampLevel = wanted;
            if (config["Hardware"]["Motors"]["WhiteLamp"].Exists())
                ParamRoot(ctx)["Params"]["VQAcquisition"]["Video"]["WhiteLamp"] = wanted;
            root->MoveStage("WhiteLamp", wanted, ctx, 0x1000000, nullptr, 0, 0, 0);
        }
        // Focus tracking, unless the Z motor is not this module's or the lamp still changes.
        // A frame shorter than its sizes say is never read past its end.
        const bool whole = size == 0 || size >= sizeX * sizeY * bpp;
        if (whole && (m_run.load() & (FOCUS_RUN | TOPO_RUN)) && MotorDriven(config, "Z") && wanted == m_dLampLevel) {
            std::lock_guard guard(m_Lock);
            TrackFocus(frame, sizeX, sizeY, bpp, dataId, ctx);
        }
        m_bFrameCorrected = false;
    }
    int32_t command = 0, argument = 0;
    {
        std::lock_guard guard(m_Lock);
        command = m_nLastCommand;
        argument = m_nCommandArgument;
        m_nLastCommand = 0;
    }
    if (command == FLATFIELD_SAVE) {
        if (frame) return SaveReference(dataId, frame, size, sizeX, sizeY, bpp, nullptr, ctx);
        return SaveReference(dataId, nullptr, 0, sizeX, sizeY, bpp, &data, ctx);
    }
    const int32_t onFly = p["OnFly"];
    if (command == FLATFIELD_APPLY || onFly >= 1) {
        std::u16string file;
        if (frame) {
            const int32_t k = p["OnFlyIndex"][onFly - 1];
            file = k >= 1 ? std::u16string(p["File"][k - 1]["Path"].GetWString().c_str()) : ReferenceFileName(ctx, nullptr);
        } else {
            file = argument >= 1 ? std::u16string(p["File"][argument - 1]["Path"].GetWString().c_str())
                                 : ReferenceFileName(ctx, &data);
        }
        if (EnsureReference(file, ctx)) {
            if (frame) {
                const int32_t one = sizeX * sizeY * bpp;
                int32_t w = sizeX, h = sizeY;
                if (size != 0 && size != one) {
                    if (size == 4 * one) {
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
                CVQOperationLog log(&announced, "Treatment", "FlatField", "Start", 1, ctx);
                if (log.IsRefused()) return E_FAIL;
                CVQDataBackup backup(dataId, 1, "FlatField", nullptr, ctx);
                const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
                const int32_t type = values.GetKind() & VQ_KIND_MASK;
                void* block = nullptr;
                values.Call(type, &block, 0, VQT_EDIT_BLOCK);
                if (!block) return backup.m_hResult = E_FAIL;
                {
                    std::lock_guard guard(m_Lock);
                    Correct(static_cast<uint8_t*>(block), sizeX, sizeY, bpp);
                }
                values.Release(block, VQT_EDIT_BLOCK);
            }
        }
    }
    if (frame && !m_bFrameCorrected && mark.Exists()) mark.Remove(1);
    const int32_t contrast = p["AutoContrast"];
    if (frame && contrast != 0 && (size == 0 || size >= sizeX * sizeY * bpp))
        AutoContrast(frame, contrast | 4, dataId, ctx, sizeX, sizeY);
    return 0;
}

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
        values.Call(values.GetKind() & VQ_KIND_MASK, &block, 0, VQT_GET_BLOCK);
        if (!block) return E_FAIL;
        frame = static_cast<const uint8_t*>(block);
    }
    int32_t lo = 0, hi = 255;
    {
        std::lock_guard guard(m_Lock);
        video_treatment::ContrastLevels(frame, sizeX, sizeY, bpp, word, m_Ring, lo, hi);
    }
    if (block) values.Release(block, VQT_GET_BLOCK);
    const CVQVar axis = CurrentRoot(ctx)["Areas"]["Video"]["Axis"];
    axis["Mode"] |= 1;
    axis["Limits"][0][0] = lo;
    axis["Limits"][0][1] = hi;
    return 0;
}

int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    const int32_t word = Params(ctx)["AutoContrast"];
    if (word == 0) return 0;
    if (Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) return 0;
    const int32_t id = CurrentRoot(ctx)["ActDataType"]["Video"].Get(-1);
    const CVQVar data = DataNode(ctx, id);
    if (id == -1 || !data.Exists()) return 0;
    const int32_t stamp = data.GetStamp();
    if (id == m_nContrastDataId && stamp == m_nContrastStamp) return 0;
    m_nContrastDataId = id;
    m_nContrastStamp = stamp;
    AutoContrast(nullptr, word & 3, id, ctx, 0, 0);
    return 0;
}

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
                m_nLastCommand = code;
                m_nCommandArgument = argument;
            }
            if (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1) return 0;
            return Apply(data.GetID(), nullptr, 0, -1, nullptr, 0, ctx);
        }
        case ONFLY_REMOVE_FILE: {
            const int32_t n = p["Files"];
            if (argument < 0 || argument >= n) return E_FAIL;
            p["Files"] = n - 1;
            for (int32_t i = argument; i < n - 1; ++i)
                for (const char* name : {"Camera", "Objective", "Name", "Path"}) {
                    p["File"][i][name].Remove(1);
                    p["File"][i][name].CopyFrom(p["File"][i + 1][name]);
                }
            return 0;
        }
        case FOCUS:
            if (argument & FOCUS_RUN) {
                std::lock_guard guard(m_Lock);
                m_Focus.restart = true;
            }
            m_run = argument;
            p["WYrun"] = argument;
            return 0;
        case TOPO: {
            if (m_run.load() & TOPO_BUSY) return 0;
            const bool live = (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x20) != 0;
            if ((argument & TOPO_RUN) && !live) {
                const CVQVar items = current["Areas"]["Video"]["Datas"];
                int32_t counting = 0;
                for (int32_t i = 0; i < items.GetSize(); ++i) {
                    const CVQVar item = DataNode(ctx, items[i]["ID"].Get(0));
                    if (item.Exists() && !item["Tables"]["Acq"]["Focura"].Exists()) ++counting;
                }
                if (counting < 5) return E_FAIL;
                // The extended-focus engine is not built: nothing starts.
                return E_NOTIMPL;
            }
            m_run = argument & 3;
            return 0;
        }
        case CONTRAST:
            if (static_cast<int32_t>(p["AutoContrast"]) == 0) {
                current["Areas"]["Video"]["Axis"]["Mode"] &= -2;
                std::lock_guard guard(m_Lock);
                m_Ring = {};
            }
            m_nContrastStamp = -1;
            return 0;
        case INFORM:
            return ReportTopographyInfo(ctx);
        default:
            return 0;
    }
}

int32_t CVQManager::ReportTopographyInfo(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar current = CurrentRoot(ctx);
    const int32_t image = current["ActDataType"]["Video"].Get(-1);
    const int32_t key = DataNode(ctx, image).GetID();
    if (key == 0 || key == -1) return E_FAIL;
    const int32_t topo = current["Depends"][key]["Topo"][0].Get(-1);
    CVQVar data = DataNode(ctx, topo);
    if (topo == 0 || topo == -1 || !data.Exists()) return E_FAIL;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    if (highest != 2) return E_FAIL;
    const int32_t nx = lengths[0], ny = lengths[1];
    auto floats = [](const CVQVar& node) {
        std::vector<float> out;
        if ((node.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return out;
        void* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        if (block && n > 0) out.assign(static_cast<float*>(block), static_cast<float*>(block) + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    };
    std::vector<float> z = floats(data["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> x = floats(data["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> y = floats(data["Matrix"]["Axis"][2]["Values"]);
    int32_t rows = ny;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    if (maxRow >= 1 && maxRow < ny) rows = maxRow + 1;
    if (x.empty() || y.empty() || z.size() < static_cast<size_t>(nx) * rows) return E_FAIL;
    const extended_focus::PlaneFit fit = extended_focus::FitPlane(z, nx, rows);
    if (!fit.ok) return E_FAIL;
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

int32_t CVQManager::BuildFieldBar(IVQWidger* widger, CVQStatus* ctx) {
    IVQRoot* root = Root();
    if (!(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1)) {
        if (m_run.load() != 0) {
            Oper(FOCUS, 0, ctx);
            std::lock_guard guard(m_Lock);
            m_Focus.history.clear();
            m_Focus.history.shrink_to_fit();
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
        if (run & FOCUS_OVER_RANGE) {
            image = "wyo";
            tip = "Wayline over range";
        } else if (run & FOCUS_MOVING) {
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

int32_t CVQManager::BuildPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar p = Params(ctx);
    w.Section("Video treatment", "Video treatment", 1024, 1, false, CVQPanelWriter::SkinMode(ctx));
    w.Grid(120, 0, 3);
    const std::u16string file = ReferenceFileName(ctx, nullptr);
    const bool available = [&] {
        std::lock_guard guard(m_Lock);
        return !m_LoadedReference.empty() || LoadReference(file, ctx) == 0;
    }();
    w.Add(VQW_KIND_BUTTON, "Flat field", nullptr, available ? 0 : 0x100, 0, 0, nullptr,
          available ? "Apply flat-field correction" : "No available reference file");
    w.Bind(OperProc, FLATFIELD_APPLY, 0, "&CVQManager::Oper,GetParam_(FLATFIELD_APPLY),GetParam_()");
    w.Add(VQW_KIND_BUTTON, "Save reference", nullptr, 0, 0, 0, nullptr, "Store the active video image as flat-field reference");
    w.Bind(OperProc, FLATFIELD_SAVE, 0, "&CVQManager::Oper,GetParam_(FLATFIELD_SAVE),GetParam_()");
    const CVQVar contrast = p["AutoContrast"];
    w.Add(VQW_KIND_CHECK, "Auto contrast", &contrast, 0, 3);
    w.NoCommand();
    w.Add(VQW_KIND_BUTTON, "Contrast", nullptr, 0);
    w.Bind(OperProc, CONTRAST, 0, "&CVQManager::Oper,GetParam_(CONTRAST),GetParam_()");
    w.Add(VQW_KIND_BUTTON, "Calculate deviation", nullptr, 0);
    w.Bind(OperProc, INFORM, 0, "&CVQManager::Oper,GetParam_(INFORM),GetParam_()");
    w.Add(VQW_KIND_BUTTON, "Focura", nullptr, 0, 0, 0, nullptr, "Extended focus from the video images");
    w.Bind(OperProc, TOPO, m_run.load() | TOPO_RUN, "&CVQManager::Oper,GetParam_(TOPO),GetParam_(m_run|TOPO_RUN)");
    w.Close();
    w.Close();
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    CVQManager& m = Manager();
    if (m.Module().IsFirstCall(key, params)) {
        m.Start(root, key, ctx);
        return 0;
    }
    const auto k = static_cast<uint32_t>(key);
    if (k == GetHash("Apply")) {
        int32_t local = 0;
        return m.Apply(*IntPlace(params, "DataID", &local), static_cast<uint8_t*>(Pointer(params, "RTD")),
                       Int(params, "Size"), Int(params, "Mode"), Pointer(params, "Header"), Int(params, "Shift"), ctx);
    }
    if (k == GetHash("Run")) {
        const int32_t mode = Int(params, "Mode");
        return (mode >= 1 && mode <= 3) ? E_NOTIMPL : 0;  // the montage driver is not built
    }
    if (k == GetHash("Gui")) return m.BuildPanel(static_cast<IVQWidger*>(Pointer(params, "pWidger")), ctx);
    return E_NOTIMPL;
}
