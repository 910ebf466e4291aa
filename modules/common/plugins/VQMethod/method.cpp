// Recording start and stop, the stage positions of stage commands, replay on
// the call thread, the item operations and "RunMacro".

#include "method.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "sdk/vq_int_range.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Records, replays and edits the list of method items under Info/Methods. A method run takes two
// VQI_METHOD_RUN calls to Oper: on the GUI thread ResolveSteps turns item IDs into callable
// entries in m_Steps, then off that thread RunSteps executes and clears them. Stage positions are
// offsets from m_aOrigin, which holds a position only while bit 0 of m_nOrigin is set; OnRecord
// stores them and MoveToItem applies them. RunMacro resolves and runs within one call and leaves
// stage commands out.
const char* const kMotors[3] = {"XT", "YT", "Z"};

// The thread bits form one field, so the masked value is compared whole instead of testing single
// bits.
bool IsStageCommand(uint32_t flags) {
    const uint32_t thread = flags & VQWF_THREAD_BITS;
    return thread == VQWF_CALL_A || thread == VQWF_CALL_V;
}

// Dereferences m_pParamVars, so Oper and RunMacro check that pointer before anything here is
// reached.
CVQVar ParamsRoot(CVQStatus* ctx) { return (*ctx->m_pParamVars)["Params"]; }

// Every child k of from replaces to/k.
void CopyChildren(const CVQVar& to, const CVQVar& from) {
    const int32_t count = from.GetSize();
    for (int32_t j = 0; j < count; ++j) {
        const int32_t key = from[j].GetID();
        // Key 0 is passed over. Children that exist only in the target stay, so an item overrides
        // just the keys it carries.
        if (key != 0) to[key].CopyFrom(from[key]);
    }
}

// For every child k of item: item/k := live/k (only keys the item holds).
void UpdateChildren(const CVQVar& item, const CVQVar& live) {
    const int32_t count = item.GetSize();
    for (int32_t j = 0; j < count; ++j) {
        const int32_t key = item[j].GetID();
        // A key that has gone from the live tree keeps the item's stored value.
        if (key != 0 && live[key].Exists()) item[key].CopyFrom(live[key]);
    }
}

// The item's name for the error list (UTF-16 to UTF-8).
std::string Utf8(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        uint32_t c = *text;
        // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The second unit is consumed here, so the loop must not see it again.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[1]) - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

CVQMethoder& Methoder() {
    static CVQMethoder methoder;
    return methoder;
}

CVQVar CVQMethoder::Methods(CVQStatus* ctx) const { return (*ctx->m_pCurrVars)["Info"]["Methods"]; }

int32_t CVQMethoder::AppFlags(int32_t set, int32_t clear, CVQStatus* ctx) {
    return m_Module.Root()->RootCall(VQR_APP_FLAGS, ctx, set, clear, nullptr, nullptr, nullptr,
                                     nullptr);
}

// Fills xyz in the order of kMotors, so index k means the same axis here, in m_aOrigin and in the
// items' offsets.
void CVQMethoder::ReadPositions(double* xyz, CVQStatus* ctx) {
    for (int32_t k = 0; k < 3; ++k)
        xyz[k] = m_Module.Root()->MoveMotor(kMotors[k], ctx, 0x2000, nullptr, nullptr);
}

// Callers test bit 0 of m_nOrigin first, since m_aOrigin holds no captured position without it.
// The bit stays set afterwards, so the same origin serves the next item.
void CVQMethoder::ReturnToOrigin(CVQStatus* ctx) {
    IVQRoot* root = m_Module.Root();
    root->MoveStage("XT", m_aOrigin[0], ctx, 0x800, "YT", m_aOrigin[1], 0, 0);
    root->MoveStage("Z", m_aOrigin[2], ctx, 0x800, nullptr, 0, 0, 0);
    CVQParList none;
    root->CallModule("VQAcquisition", "Origin", &none, ctx, 0);
}

// Mode 0 only captures the origin for a recording and ignores item; any other mode moves the stage
// to that item's position. The item index is not checked here, so callers must keep it within the
// list.
void CVQMethoder::MoveToItem(int32_t mode, int32_t item, CVQStatus* ctx) {
    IVQRoot* root = m_Module.Root();
    if (mode == 0) {
        m_nOrigin = 0;
        // Without this state bit no origin is captured, and OnRecord then stores no positions for
        // the whole recording.
        if (static_cast<uint32_t>(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr,
                                                 nullptr, nullptr)) & 0x20) {
            ReadPositions(m_aOrigin, ctx);
            m_nOrigin = 1;
        }
        return;
    }
    const CVQVar step = Methods(ctx)[item];
    // An item without a recorded position neither moves the stage nor captures an origin.
    if (!step["XT"].Exists()) return;
    // The first positioned item captures the origin and later ones reuse it, so offsets do not add
    // up from item to item.
    if (!(m_nOrigin & 1)) {
        ReadPositions(m_aOrigin, ctx);
        m_nOrigin = 1;
    }
    double target[3];
    for (int32_t k = 0; k < 3; ++k) target[k] = m_aOrigin[k] + step[kMotors[k]].Get(0.0);
    const int32_t options = Options(ctx);
    // Options bit 2 for X and Y, and bit 3 for Z, take the origin out again, leaving the stored
    // offset as the absolute target. With origin 100 and offset 5 the target is 105 normally and 5
    // with the bit set.
    if (options & 4) {
        target[0] -= m_aOrigin[0];
        target[1] -= m_aOrigin[1];
    }
    if (options & 8) target[2] -= m_aOrigin[2];
    root->MoveStage("XT", target[0], ctx, 0, "YT", target[1], 0, 0);
    root->MoveStage("Z", target[2], ctx, 0, nullptr, 0, 0, 0);
    CVQParList none;
    root->CallModule("VQAcquisition", "Origin", &none, ctx, 0);
}

int32_t CVQMethoder::OnRecord(int32_t item, int32_t flags, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    // Only stage commands get a position, and only after an origin was captured.
    if (!IsStageCommand(static_cast<uint32_t>(flags)) || !(m_nOrigin & 1)) return 0;
    const CVQVar step = Methods(ctx)[item];
    double now[3];
    ReadPositions(now, ctx);
    int32_t offsets[3];
    for (int32_t k = 0; k < 3; ++k) {
        step[kMotors[k]] = now[k] - m_aOrigin[k];
        // The item keeps the full double; the clamped integer serves only the name, where a plain
        // cast of an out-of-range double would be undefined.
        offsets[k] = VQClampToInt32(now[k] - m_aOrigin[k]);
    }
    std::u16string name = step["Name"].GetWString().c_str();
    size_t at = name.size();
    const size_t open = name.find(u'(');
    // The first bracketed group is replaced, so recording again does not pile up groups: "Move
    // (1,2,3)" becomes "Move (4,5,6)". A name without a closed group, or starting with the
    // bracket, gets the new group at its end.
    if (open != std::u16string::npos && open >= 1) {
        const size_t close = name.find(u')', open);
        if (close != std::u16string::npos) {
            name.erase(open, close - open + 1);
            at = open;
        }
    }
    // Three numbers of at most 11 characters with brackets and commas need 37 characters, so the
    // group always fits.
    char group[64];
    std::snprintf(group, sizeof group, "(%i,%i,%i)", offsets[0], offsets[1], offsets[2]);
    name.insert(at, std::u16string(group, group + std::char_traits<char>::length(group)));
    step["Name"] = name.c_str();
    return 0;
}

// Returns one entry per item at the same index, so callers can pair steps[i] with method[i]. Items
// left out have a null method. A negative only resolves the whole list, otherwise just that
// 0-based item.
std::vector<CVQMethoder::MethodStep> CVQMethoder::ResolveSteps(const CVQVar& method, int32_t only,
                                                               CVQStatus* ctx) {
    const int32_t count = method.GetSize();
    std::vector<MethodStep> steps(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        if (only >= 0 && only != i) continue;
        const CVQVar item = method[i];
        MethodStep& step = steps[static_cast<size_t>(i)];
        const int32_t found = m_Module.Root()->RootCall(VQR_FIND_COMMAND, ctx, item["ID"], 0,
                                                        &step.method, &step.object, &step.flags,
                                                        nullptr);
        if (!found || !step.method) {
            step = MethodStep{};  // no widget with that key now: silently left out
            continue;
        }
        if (step.flags & VQWF_DISABLED) {
            // Greyed now (access level, protected mode): not run, and named.
            const CVQVar nameNode = item["Name"];
            const std::string name = Utf8(nameNode.GetWString().c_str());
            const std::string message = "Method item " + std::to_string(i + 1) + " \"" + name +
                                        "\" was skipped: its command is disabled.";
            m_Module.Root()->ReportError("VQMethod", 0, message.c_str(), 0, 0, ctx, 0);
            // Emptying the entry makes its method null, which is what both run loops test to pass
            // over it.
            step = MethodStep{};
            continue;
        }
        step.param1 = item["Param1"];
        step.param2 = item["Param2"];
    }
    return steps;
}

// Items write into the live parameters, cursors and index unit, so these are saved first and put
// back after the loop, also when the run is stopped.
void CVQMethoder::RunSteps(CVQStatus* ctx) {
    const CVQVar data = *ctx->m_pCurrVars;
    const CVQVar params = ParamsRoot(ctx);
    const CVQVar cursors = data["Cursors"]["Acq"];
    const CVQVar method = Methods(ctx);
    const CVQVar temp = Temp(ctx);
    AppFlags(kRunning, 0, ctx);
    temp["Params"].CopyFrom(params);
    temp["Cursors"].CopyFrom(cursors);
    m_nOrigin = 0;
    const int32_t unit = data["Info"]["IndexUnit"];
    // Bit 0 of the first item's RunMode decides for the whole run: the items' stored parameters
    // are then ignored, while their cursors and units still apply.
    const bool useCurrent = (static_cast<int32_t>(method[0]["RunMode"]) & 1) != 0;
    // The list may have changed length since the steps were resolved in the earlier call, so the
    // shorter of the two bounds the loop.
    const int32_t count = std::min(static_cast<int32_t>(m_Steps.size()), method.GetSize());
    for (int32_t i = 0; i < count && !ctx->IsStopped(); ++i) {
        const MethodStep step = m_Steps[static_cast<size_t>(i)];
        const CVQVar item = method[i];
        // Bit 1 of an item's own RunMode leaves out that item alone.
        if (!step.method || (static_cast<int32_t>(item["RunMode"]) & 2)) continue;
        if (item["Unit"].Exists()) data["Info"]["IndexUnit"] = static_cast<int32_t>(item["Unit"]);
        CopyChildren(cursors, item["Cursors"]["Acq"]);
        if (!useCurrent) CopyChildren(params, item["Params"]);
        int32_t calls = 1;
        CVQVar areaDatas;
        // Such a command is repeated for each data of the active area: three datas give three
        // calls with loop index 0, 1 and 2. A single data runs once with the context unchanged,
        // and an empty area gives no call.
        if ((step.flags & 0x2000000) && (static_cast<int32_t>(data["Info"]["Mode"]) & 4)) {
            areaDatas = data["Areas"][static_cast<int32_t>(data["ActArea"])]["Datas"];
            calls = areaDatas.GetSize();
            if (calls > 1) {
                const int32_t current =
                    ctx->m_nCurrData ? ctx->m_nCurrData : static_cast<int32_t>(data["ActData"]);
                m_Module.Root()->RootCall(VQR_SET_BACKUP_ID, ctx,
                                          data["Datas"][current]["BackID"], 0, nullptr, nullptr,
                                          nullptr, nullptr);
            }
        }
        for (int32_t c = 0; c < calls; ++c) {
            if (calls > 1) {
                ctx->m_nCurrData = areaDatas[c]["ID"];
                ctx->m_nLoopIndex = c;
            }
            MoveToItem(1, i, ctx);
            step.method(step.object, step.param1, step.param2, ctx);
        }
        // Once a positioned item has captured the origin, the stage goes back after every further
        // item that is run, including those without a position.
        if (m_nOrigin & 1) ReturnToOrigin(ctx);
        if (calls > 1) {
            m_Module.Root()->RootCall(VQR_SET_BACKUP_ID, ctx, 0, 0, nullptr, nullptr, nullptr,
                                      nullptr);
            ctx->m_nCurrData = 0;
            ctx->m_nLoopIndex = 0;
        }
    }
    data["Info"]["IndexUnit"] = unit;
    params.CopyFrom(temp["Params"]);
    temp["Params"].Remove(1);
    cursors.CopyFrom(temp["Cursors"]);
    temp["Cursors"].Remove(1);
    m_Steps.clear();
    // Cleared last, so the saved values are back in place before the running flag drops.
    AppFlags(0, kRunning, ctx);
}

// The meaning of p2 depends on p1: run and clear count items from 1 with 0 for the whole list,
// get, put and go count from 0, and move takes a distance.
int32_t CVQMethoder::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars || !m_Module.Started()) return 0;
    IVQRoot* root = m_Module.Root();
    const CVQVar method = Methods(ctx);
    const int32_t count = method.GetSize();
    switch (p1) {
    case VQI_METHOD_RUN:
        // The GUI call only prepares m_Steps. For p2 = 3 it resolves index 2 alone and leaves the
        // other entries empty; p2 = 0 gives -1 and resolves all.
        if (root->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr))
            m_Steps = ResolveSteps(method, p2 - 1, ctx);
        else
            RunSteps(ctx);
        break;
    case VQI_METHOD_SET:
        if (p2 == 0) {
            // The origin is captured before the recording flag goes up, since OnRecord measures
            // offsets from it.
            MoveToItem(0, 0, ctx);
            AppFlags(kRecording, 0, ctx);
        } else {
            if (m_nOrigin & 1) ReturnToOrigin(ctx);
            AppFlags(0, kRecording, ctx);
        }
        break;
    case VQI_METHOD_CLEAR:
        if (p2 == 0)
            method.Remove(1);
        else if (p2 - 1 < count)
            method[p2 - 1].Remove(1);
        break;
    case VQI_METHOD_SELECT:
        // The index is kept for a later VQI_METHOD_MOVE, which acts on it.
        m_Index = p2;
        m_bMenuPosted = true;
        root->RootCall(VQR_POST_COMMAND, ctx, 0, m_Module.Key(), nullptr, nullptr, nullptr,
                       nullptr);
        break;
    case VQI_METHOD_MOVE: {
        // Swaps two items instead of shifting those between: index 2 with p2 = -1 exchanges items
        // 2 and 1. A move past either end does nothing.
        const int32_t s = m_Index, t = m_Index + p2;
        if (s < 0 || s >= count || t < 0 || t >= count) break;
        const CVQVar move = Temp(ctx)["Move"];
        move.CopyFrom(method[s]);
        method[s].CopyFrom(method[t]);
        method[t].CopyFrom(move);
        move.Remove(1);
        ParamsRoot(ctx)[m_Module.Key()]["Index"] = t;
        break;
    }
    case VQI_METHOD_LOAD_SAVE:
        root->RootCall(VQR_FRAME_POPUP, ctx, p2, 0, nullptr, nullptr, nullptr, nullptr);
        break;
    case VQI_METHOD_GET: {
        if (p2 < 0 || p2 >= count) break;
        const CVQVar item = method[p2];
        const CVQVar data = *ctx->m_pCurrVars;
        if (item["Unit"].Exists()) data["Info"]["IndexUnit"] = static_cast<int32_t>(item["Unit"]);
        CopyChildren(data["Cursors"]["Acq"], item["Cursors"]["Acq"]);
        CopyChildren(ParamsRoot(ctx), item["Params"]);
        break;
    }
    case VQI_METHOD_PUT: {
        if (p2 < 0 || p2 >= count) break;
        const CVQVar item = method[p2];
        const CVQVar data = *ctx->m_pCurrVars;
        if (item["Unit"].Exists()) item["Unit"] = static_cast<int32_t>(data["Info"]["IndexUnit"]);
        // Only keys the item already holds are refreshed, so storing never widens what it later
        // overrides.
        UpdateChildren(item["Cursors"]["Acq"], data["Cursors"]["Acq"]);
        UpdateChildren(item["Params"], ParamsRoot(ctx));
        break;
    }
    case VQI_METHOD_GO_XYZ:
        if (p2 >= 0 && p2 < count) MoveToItem(1, p2, ctx);
        break;
    default:
        break;
    }
    return 0;
}

// A null path means the current method list. Mode 1 runs nothing and deletes the stage commands
// from that list; other modes run it on the calling thread.
int32_t CVQMethoder::RunMacro(const CVQVar* path, int32_t mode, int32_t dataID, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars || !m_Module.Started()) return 0;
    IVQRoot* root = m_Module.Root();
    const CVQVar method = path ? *path : Methods(ctx);
    if (mode == 1) {
        for (int32_t i = 0; i < method.GetSize();) {
            VQCommandProc proc = nullptr;
            void* object = nullptr;
            uint32_t flags = 0;
            root->RootCall(VQR_FIND_COMMAND, ctx, method[i]["ID"], 0, &proc, &object, &flags,
                           nullptr);
            // After a removal the index stays, because the next item has moved into its place.
            if (IsStageCommand(flags))
                method[i].Remove(1);
            else
                ++i;
        }
        return 0;
    }
    // The steps stay local, so a method run waiting in m_Steps is not disturbed.
    const std::vector<MethodStep> steps = ResolveSteps(method, -1, ctx);
    const bool timing =
        (root->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 4) != 0;
    const CVQVar params = ParamsRoot(ctx);
    // The node differs from the one RunSteps uses, so a macro started by a method step leaves that
    // run's backup intact.
    const CVQVar saved = Temp(ctx)["MacroParams"];
    AppFlags(kRunning, 0, ctx);
    saved.CopyFrom(params);
    // Steps get a copy of the context, so the extra flag and the data ID do not reach the
    // caller's; stopping is still tested on the original.
    CVQStatus quiet = *ctx;
    quiet.m_nFlags |= 8;
    quiet.m_nCurrData = dataID;
    const int32_t count = std::min(static_cast<int32_t>(steps.size()), method.GetSize());
    for (int32_t i = 0; i < count && !ctx->IsStopped(); ++i) {
        const MethodStep& step = steps[static_cast<size_t>(i)];
        if (!step.method || IsStageCommand(step.flags)) continue;
        CopyChildren(params, method[i]["Params"]);
        const auto start = std::chrono::steady_clock::now();
        step.method(step.object, step.param1, step.param2, &quiet);
        if (timing) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            // Times are stored under the item's index, so passed-over items get no entry in this
            // run.
            Temp(ctx)["Time"][i] = static_cast<int32_t>(ms.count());
        }
    }
    params.CopyFrom(saved);
    saved.Remove(1);
    AppFlags(0, kRunning, ctx);
    return 0;
}
