// Data items as wholes (create, find, collect and save, unit conversion),
// their title, type and info tables, the detector zone, the display scale
// and the acquisition map axes.

#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/script_dialogs.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// The position of the next item "GetNextData" gives; one walk shared by
// every caller, each read-and-advance one step.
std::atomic<int32_t> g_nDataIterator{0};

// Fills the node's float block with 0, 1, 2 and so on, so that each element holds its own index.
// False means that no block came back or that it does not hold floats; nothing is written in
// either case.
bool FillIndices(const CVQVar& node, int32_t count, int32_t code) {
    void* block = nullptr;
    // The loop runs to the count this call returns, not to the requested one, so a shorter block
    // is not overrun.
    const int32_t n = node.Call(VQ_FLOAT, &block, count, code);
    if (!block) return false;
    if ((node.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) {
        // The block is already held here, so it must be released before leaving, with the same
        // code it was taken with.
        node.Release(block, code);
        return false;
    }
    auto* values = static_cast<float*>(block);
    for (int32_t i = 0; i < n; ++i) values[i] = static_cast<float>(i);
    node.Release(block, code);
    return true;
}

// Creates the block and hands it back at once without writing to it. The kind of allocation, paged
// or not, is decided by the code the caller passes.
bool Allocate(const CVQVar& node, int32_t count, int32_t code) {
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, count, code);
    if (!block) return false;
    node.Release(block, code);
    return true;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Creates the item in stages: a new ID, the three axis blocks, the type, the show operation, then
// the axis values. The HRESULT is S_OK on every path; the script sees success only in *result,
// which stays E_FAIL until the last step has passed and then becomes the ID.
HRESULT CVQAutomationCtrl::CreateDataObject(BSTR Type, int32_t Size, int32_t Size2, int32_t Color,
                                            int32_t* result) {
    *result = E_FAIL;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const std::string type = Narrow(Type);
    // Set before the size check, so a spectrum is accepted whatever Size2 the script passed, even
    // 0.
    if (SameName(type, "Spectrum")) Size2 = 1;
    // The value block holds Size x Size2 floats: a count past 32 bits would wrap
    // into a block that does not match the axes.
    if (Size <= 0 || Size2 <= 0 ||
        static_cast<int64_t>(Size) * Size2 > std::numeric_limits<int32_t>::max())
        return S_OK;
    // Starts as -1 so that an operation which succeeds without filling in an ID is still caught by
    // the test for a negative one.
    int32_t id = -1;
    CVQVar D;
    if (root->DataOperation(VQD_NEW_ID, 0, status, &D, &id, 0, nullptr, nullptr, nullptr) != S_OK ||
        id < 0)
        return S_OK;
    D = CurrentData()["Datas"][id];
    const CVQVar axes = D["Matrix"]["Axis"];
    // Axis 0 holds the data values, one float for each point of the map; axes 1 and 2 hold the
    // positions along its two sides. A size of 100 by 50 gives blocks of 5000, 100 and 50 floats.
    // The product cannot overflow after the check above.
    if (!Allocate(axes[0]["Values"], Size * Size2, VQT_NEW_BLOCK_PAGED)) return S_OK;
    if (!Allocate(axes[1]["Values"], Size, VQT_NEW_BLOCK)) return S_OK;
    if (!Allocate(axes[2]["Values"], Size2, VQT_NEW_BLOCK)) return S_OK;
    D["Type"] = type.c_str();
    root->DataOperation(VQD_SHOW, id, status, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // A Color of -1 leaves the item's colour as it is.
    if (Color != -1) D["Color"] = Color;
    if (!FillIndices(axes[1]["Values"], Size, VQT_EDIT_BLOCK)) return S_OK;
    // With a single line, axis 2 keeps its one allocated element and is not numbered.
    if (Size2 > 1 && !FillIndices(axes[2]["Values"], Size2, VQT_EDIT_BLOCK)) return S_OK;
    *result = id;
    return S_OK;
}

// Serves two kinds of request. The GetFirstData and GetNextData commands step through an area's
// items by a shared position; other text is looked up as a data type, and empty text means the
// current item. *result is -1 whenever no item is found.
HRESULT CVQAutomationCtrl::GetActiveData(BSTR DataType, int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    const CVQVar C = CurrentData();
    std::string command = Narrow(DataType), area;
    if (StartsWith(command, "GetFirstData:")) {
        // 13 is the length of "GetFirstData:" with its colon, and 12 below that of "GetNextData:";
        // what follows the colon is the area name.
        area = command.substr(13);
        command = "GetFirstData";
    } else if (StartsWith(command, "GetNextData:")) {
        area = command.substr(12);
        command = "GetNextData";
    }
    const bool first = SameName(command, "GetFirstData");
    if (!first && !SameName(command, "GetNextData")) {
        int32_t k;
        if (!command.empty()) {
            // An unknown type gives -1, which is the largest value once cast to unsigned. It is
            // therefore treated as a key below, not as a position, and has to pass the existence
            // test.
            k = C["ActDataType"][command.c_str()].Get(-1);
        } else {
            CVQStatus* status = Status();
            // A nonzero current item in the status takes precedence over the one stored in the
            // tree.
            k = status && status->m_nCurrData != 0 ? status->m_nCurrData
                                                   : static_cast<int32_t>(C["ActData"]);
        }
        // k may be a key or a position in the list. The unsigned comparison also counts keys with
        // the top bit set, which are negative as int32_t, as keys; smaller values are positions
        // and are turned into the ID of the item there.
        const int32_t id = static_cast<uint32_t>(k) >= static_cast<uint32_t>(VQ_FIRST_KEY)
                               ? k
                               : C["Datas"][k].GetID();
        // A position past the last item has no ID: its 0 would be read as
        // the position of the first item.
        if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(VQ_FIRST_KEY) &&
            C["Datas"][id].Exists())
            *result = id;
        return S_OK;
    }
    // Only the position is reset; it is not tied to an area. After two items have been read from
    // one area, a GetNextData naming another area gives that area's third item.
    if (first) g_nDataIterator.store(0);
    const CVQVar A =
        area.empty() ? C["Areas"][static_cast<int32_t>(C["ActArea"])] : C["Areas"][area.c_str()];
    const CVQVar items = A["Datas"];
    const int32_t count = items.GetSize();
    int32_t at = g_nDataIterator.load();
    // A failed exchange reloads the position into at, so the bound is tested again before the next
    // try. Two callers cannot take the same position, and at the end the position stays at count,
    // so further calls keep answering -1.
    do {
        if (at >= count) return S_OK;
    } while (!g_nDataIterator.compare_exchange_weak(at, at + 1));
    *result = items[at]["ID"];
    return S_OK;
}

// Appends an ID to the list that Save later writes as one file, and answers the new number of
// entries, or -1 when the list is full. IDs are not checked here, and adding one twice stores it
// twice.
HRESULT CVQAutomationCtrl::AddID(int32_t ID, int32_t* result) {
    EnsureRoot();
    CVQControlState& state = SharedState();
    std::lock_guard guard(state.lock);
    if (state.saveIDCount >= CVQControlState::kSaveCapacity) {
        *result = -1;
        return S_OK;
    }
    state.saveIDs[state.saveIDCount++] = ID;
    *result = state.saveIDCount;
    return S_OK;
}

// A positive ID saves that one item; otherwise the list built by AddID is saved. *result is 0 when
// the module call succeeds and -1 when the save is refused or fails.
HRESULT CVQAutomationCtrl::Save(int32_t ID, BSTR pFileName, BSTR, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    std::u16string file = Wide(Narrow(pFileName));
    int32_t answer = 1;
    // Announces the file name first; the event may change answer, and a value other than 1 stops
    // the save. This happens before the list is taken, so a refused save keeps the collected IDs.
    root->RootCall(VQR_OPERATION_EVENT, status, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_SAVE, &answer,
                   file.data(), nullptr, nullptr);
    if (answer != 1) {
        *result = -1;
        return S_OK;
    }
    if (ID > 0) {
        CVQParList params("Mode", CVQPar(1), "DataID", CVQPar::ByPointer(VQ_INT, &ID), "FileName",
                          CVQPar(static_cast<void*>(file.data())));
        // The module tells the user why; the script learns it was not saved.
        if (FAILED(root->CallModule("VQFiler", "LoadSave", &params, status, 0))) *result = -1;
        return S_OK;
    }
    std::vector<int32_t> ids;
    {
        CVQControlState& state = SharedState();
        std::lock_guard guard(state.lock);
        // The list is copied and emptied under one lock, so an ID added meanwhile goes to the next
        // save and the lock is not held during the module call. The list stays empty even if that
        // call fails.
        ids.assign(state.saveIDs, state.saveIDs + state.saveIDCount);
        state.saveIDCount = 0;
    }
    // An empty vector may return a null data pointer; reserving one element gives the module a
    // real address together with a size of 0.
    ids.reserve(1);
    CVQParList params("Mode", CVQPar(0x10001), "DataArr", CVQPar(static_cast<void*>(ids.data())),
                      "Size", CVQPar(static_cast<int32_t>(ids.size())), "FileName",
                      CVQPar(static_cast<void*>(file.data())));
    if (FAILED(root->CallModule("VQFiler", "LoadSave", &params, status, 0))) *result = -1;
    return S_OK;
}

// Direction picks the row of the unit table: 0 is 1/cm to nm, 1 the reverse, 2 eV to nm, 3 the
// reverse. Without a root, or with another direction, the value comes back unchanged.
HRESULT CVQAutomationCtrl::ConvertUnit(double Value, int32_t Direction, double* result) {
    *result = Value;
    if (!EnsureRoot()) return S_OK;
    static constexpr const char* kUnits[][2] = {
        {"1/cm", "nm"}, {"nm", "1/cm"}, {"eV", "nm"}, {"nm", "eV"}};
    if (Direction < 0 || Direction > 3) return S_OK;
    IVQRoot* root = Root();
    if (root)
        *result = root->ConvertUnits(Value, kUnits[Direction][0], kUnits[Direction][1], nullptr,
                                     nullptr, 0, nullptr, 0, 0);
    return S_OK;
}

// Two table names are special: "DataName" sets the title and "SpectrumType" the type, both
// ignoring TableEntry. Other names address an entry in the item's tables. *result is -1 when the
// item does not exist, else 0.
HRESULT CVQAutomationCtrl::PutDataInfo(int32_t ID, BSTR TableName, BSTR TableEntry, BSTR TableValue,
                                       int32_t* result) {
    *result = -1;
    if (!EnsureRoot()) return S_OK;
    const CVQVar d = CurrentData()["Datas"][ID];
    if (!d.Exists()) return S_OK;
    const std::string table = Narrow(TableName), entry = Narrow(TableEntry),
                      value = Narrow(TableValue);
    *result = 0;
    if (SameName(table, "DataName")) {
        d["Title"] = Wide(value).c_str();
        d["ShowType"] = 1;
        return S_OK;
    }
    if (SameName(table, "SpectrumType")) {
        d["Type"] = value.c_str();
        return S_OK;
    }
    // Acquisition values are stored as a number, parsed from the start of the text; entries of
    // other tables keep the text as it is.
    if (SameName(table, "AcqValue"))
        d["Tables"]["Acq"][entry.c_str()]["Pos"] = LeadingDouble(value);
    else
        d["Tables"][table.c_str()][entry.c_str()]["Value"] = value.c_str();
    d["Tables"][table.c_str()][entry.c_str()]["Name"] = entry.c_str();
    return S_OK;
}

// ---- detector zone and display scale

namespace {

// The key of the selected detector's device node, or 0 when no detector is
// selected: a missing motor reads as 0, and a value below 4096 would be taken
// as a position, naming whatever device comes first.
int32_t SelectedDetector(IVQRoot* root, CVQStatus* status) {
    const double value = root->MoveMotor("Detector", status, 0, nullptr, nullptr);
    // A value beyond the 32-bit integers (or NaN) is no device key.
    if (!(value > INT32_MIN - 1.0 && value < INT32_MAX + 1.0)) return 0;
    // The cast drops the fraction and is defined only because of the range test above:
    // 2147483647.5 still becomes 2147483647.
    const auto detector = static_cast<int32_t>(value);
    // Negative values are kept because a key with its top bit set is negative as int32_t. A
    // reading of 12 gives 0, while 4096 and -5 pass.
    return detector >= 4096 || detector < 0 ? detector : 0;
}

CVQVar ZoneOf(int32_t detector, const CVQVar& config) {
    return config["Hardware"]["Devices"][detector]["Zonesd"];
}

// Applies limits to both directions of an area. Four zeros mean no fixed limits: the low three
// mode bits are cleared and the stored limits stay untouched.
void ScaleArea(const CVQVar& A, double fromX, double toX, double fromY, double toY) {
    if (fromX == 0 && toX == 0 && fromY == 0 && toY == 0) {
        A["Axis"]["Mode"] &= ~7;
        return;
    }
    A["Axis"]["Mode"] |= 7;
    A["Limits"][1][0] = fromX;
    A["Limits"][1][1] = toX;
    const int32_t style = A["Style"];
    // Chooses the limits that take the Y range: 2 when either of the two low style bits is set and
    // 0x200000 is not, else 0. Style 1 gives 2; styles 0 and 0x200001 give 0.
    const int32_t v = (style & 3) && !(style & 0x200000) ? 2 : 0;
    A["Limits"][v][0] = fromY;
    A["Limits"][v][1] = toY;
}

}  // namespace

HRESULT CVQAutomationCtrl::GetDetectorZone(VARIANT* FromX, VARIANT* ToX, VARIANT* BinningX,
                                           VARIANT* FromY, VARIANT* ToY, VARIANT* BinningY,
                                           int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const int32_t detector = SelectedDetector(root, status);
    const CVQVar zone = ZoneOf(detector, Configuration());
    // Callers may pass null for values they do not want; those are skipped.
    auto put = [](VARIANT* out, int32_t value) {
        if (!out) return;
        out->vt = VT_I4;
        out->lVal = value;
    };
    // Without a detector there is no zone: it reads as 0.
    auto at = [&](int32_t i) { return detector ? static_cast<int32_t>(zone[i]) : 0; };
    put(FromX, at(2));
    put(ToX, at(3));
    put(FromY, at(4));
    put(ToY, at(5));
    // Binning is an acquisition parameter, not part of the zone, so it is reported even without a
    // detector. The Y binning always reads as 0, and SetDetectorZone ignores the one it is given.
    put(BinningX, Parameters()["Params"]["VQAcquisition"]["Binning"]);
    put(BinningY, 0);
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetDetectorZone(int32_t FromX, int32_t ToX, int32_t BinningX,
                                           int32_t FromY, int32_t ToY, int32_t, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const int32_t detector = SelectedDetector(root, status);
    if (!detector) {
        *result = -1;  // no detector selected: nothing is written
        return S_OK;
    }
    const CVQVar zone = ZoneOf(detector, Configuration());
    // Positions below 2 must exist before 2..5 can be written by position.
    for (int32_t i = zone.GetSize(); i < 2; ++i) zone[i] = 0;
    const int32_t values[] = {FromX, ToX, FromY, ToY};
    // Stores FromX, ToX, FromY and ToY at positions 2 to 5, the order in which GetDetectorZone
    // reads them.
    for (int32_t i = 0; i < 4; ++i) zone[2 + i] = values[i];
    Parameters()["Params"]["VQAcquisition"]["Binning"] = BinningX;
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetScale(double FromX, double ToX, double FromY, double ToY,
                                    int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    const CVQVar C = CurrentData();
    // Without an active area nothing is scaled: refused, not answered as done.
    const CVQVar A = C["Areas"][C["ActArea"].Get(-1)];
    if (!A.Exists()) {
        *result = -1;
        return S_OK;
    }
    ScaleArea(A, FromX, ToX, FromY, ToY);
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetScaleEx(int32_t ID, double FromX, double ToX, double FromY,
                                      double ToY, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    const CVQVar areas = CurrentData()["Areas"];
    // Stops at the first area that contains the item; further areas holding it keep their scale.
    for (int32_t i = 0; i < areas.GetSize(); ++i)
        if (areas[i]["Datas"][ID].Exists()) {
            ScaleArea(areas[i], FromX, ToX, FromY, ToY);
            return S_OK;
        }
    return S_OK;
}

// ---- acquisition map axes

namespace {

// The two nodes that describe one map axis: range holds the limits at positions 0 and 1, setting
// holds "Step" and "Mode". They are nodes of the tree, so SetMappingParams writes through them.
struct MapAxis {
    CVQVar range, setting;
};

// X and Y belong to the active acquisition cursor, other axes to the acquisition map parameters.
// Both getter and setter go through here, so they address the same nodes.
MapAxis AxisOf(const CVQVar& current, const CVQVar& parameters, const std::string& axis) {
    // Only the low six bits select the cursor, which keeps the index within 0 to 63; 65 selects
    // cursor 1.
    const int32_t c = static_cast<int32_t>(current["Cursors"]["Acq"]["ActIndex"]) & 0x3f;
    if (SameName(axis, "X") || SameName(axis, "Y")) {
        const CVQVar cursor = current["Cursors"]["Acq"]["Values"][c];
        return {cursor[axis.c_str()], cursor["Acq"][axis.c_str()]};
    }
    const CVQVar map = parameters["Params"]["VQAcquisition"]["Map"][axis.c_str()];
    return {map["Limits"], map};
}

}  // namespace

HRESULT CVQAutomationCtrl::GetMappingParams(BSTR Axis, VARIANT* From, VARIANT* To, VARIANT* Step,
                                            VARIANT* Mode, VARIANT* Use, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    const MapAxis a = AxisOf(CurrentData(), Parameters(), Narrow(Axis));
    auto target = [](VARIANT* v) {
        while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
        return v;
    };
    if (VARIANT* v = target(From)) SetDouble(*v, a.range[0].Get(0.0));
    if (VARIANT* v = target(To)) SetDouble(*v, a.range[1].Get(0.0));
    if (VARIANT* v = target(Step)) SetDouble(*v, a.setting["Step"].Get(0.0));
    if (VARIANT* v = target(Mode)) SetLong(*v, 1);
    // Bit 2 of the stored mode marks the axis as not used, so the answer is inverted: a stored 3
    // reads as Use 0, a stored 1 as Use 1.
    if (VARIANT* v = target(Use))
        SetLong(*v, (static_cast<int32_t>(a.setting["Mode"]) & 2) ? 0 : 1);
    return S_OK;
}

HRESULT CVQAutomationCtrl::SetMappingParams(BSTR Axis, double From, double To, double Step,
                                            int32_t Mode, int32_t Use, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    const CVQVar C = CurrentData(), P = Parameters();
    // Mode 3 marks all map axes, and X and Y of the active cursor, as not used; the other
    // arguments are ignored and steps and limits are kept.
    if (Mode == 3) {
        const CVQVar map = P["Params"]["VQAcquisition"]["Map"];
        for (int32_t i = 0; i < map.GetSize(); ++i) map[i]["Mode"] |= 2;
        AxisOf(C, P, "X").setting["Mode"] |= 2;
        AxisOf(C, P, "Y").setting["Mode"] |= 2;
        return S_OK;
    }
    const MapAxis a = AxisOf(C, P, Narrow(Axis));
    // Modes below 2 write step and limits; with mode 2 they stay, and only the flags below change.
    if (Mode < 2) {
        a.setting["Step"] = Step;
        a.range[0] = From;
        a.range[1] = To;
    }
    // A Use other than 0 or 1 leaves bit 2 alone, while bit 1 is set in any case. From a stored 0,
    // Use 0 gives 3; a following Use 1 gives 1.
    if (Use == 0) a.setting["Mode"] |= 2;
    if (Use == 1) a.setting["Mode"] &= ~2;
    a.setting["Mode"] |= 1;
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
