// Data treatments by function name (Treat): baseline removal, filters and
// resizing, and the single steps of peak fitting, handed to the fitting,
// treatment and data modules.

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// A missing argument reads as an empty variant, so the readers below need no null check of their
// own. The empty one is static because a reference to it is handed out and must outlive the call.
const VARIANT& Arg(VARIANT* p) {
    static const VARIANT empty{};
    return p ? *p : empty;
}
int32_t IntOf(VARIANT* p) {
    CVQVariantReader reader(&Arg(p));
    return reader.AsLong();
}
double DoubleOf(VARIANT* p) {
    CVQVariantReader reader(&Arg(p));
    return reader.AsDouble();
}
std::string TextOf(VARIANT* p) {
    CVQVariantReader reader(&Arg(p));
    return reader.AsString();
}
// Tells an argument that was really given as a 2- or 4-byte integer from one to be left alone. A
// null pointer, a double such as 8.0 or a string gives false, even where IntOf could convert it.
bool IsInteger(VARIANT* p) {
    if (!p) return false;
    const VARIANT& v = Deref(*p);
    return v.vt == VT_I2 || v.vt == VT_I4;
}
// The caller's variable (through its reference) receives a double.
void GiveDouble(VARIANT* p, double value) {
    if (!p) return;
    // A reference that refers to nothing is written in place.
    VARIANT* target = ReferencedVariable(p);
    // Frees what the variable held before, such as a string, since writing the new type and value
    // over it would lose the only pointer to it.
    VariantClear(target);
    SetDouble(*target, value);
}

// Asks for the node's values as a float block just to learn their number. The block is handed back
// at once, and without a block the count is 0 whatever the call returned.
int32_t CountOf(const CVQVar& node) {
    void* block = nullptr;
    const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
    if (block) node.Release(block, VQT_GET_BLOCK);
    return block ? n : 0;
}

}  // namespace

// Compares the function name with each known one in turn and turns the loosely typed parameters
// into a module's named list. What each parameter means depends on the function and mode. An
// unknown name or mode does nothing, and the result stays 0 on every path.
HRESULT CVQAutomationCtrl::Treat(int32_t ID, BSTR FunctionName, int32_t FunctionMode,
                                 VARIANT* Param1, VARIANT* Param2, VARIANT* Param3,
                                 VARIANT* Param4, VARIANT* Param5, VARIANT* Param6,
                                 int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const std::string function = Narrow(FunctionName);
    const CVQVar D = CurrentData()["Datas"][ID];
    // The list is passed by address, so it and every buffer it points to must live until the call
    // returns. The callers keep both as locals of the same block.
    auto call = [&](const char* module, const char* command, CVQParList& params) {
        root->CallModule(module, command, &params, status, 0);
    };
    return Guarded([&] {
        if (SameName(function, "RemoveBaseline")) {
            // Just the degree comes from the caller here. PeakFitting mode 4 sends the same
            // command with a Type of the caller's choice, after removing the base points.
            CVQParList params("DataID", CVQPar(ID), "Degree", CVQPar(IntOf(Param1)), "Mode",
                              CVQPar(1), "Type", CVQPar(1));
            call("VQBander", "TreatBase", params);
            return;
        }
        if (SameName(function, "Filter")) {
            if (FunctionMode != 0) return;
            const int32_t s = IntOf(Param1);
            if (s < 10) {
                // The caller's filter number is an index into this table, not the module's type: 1
                // becomes 4 and 3 becomes 1. Negative numbers and 6 to 9 also reach this branch,
                // so the range test keeps them out of the table and gives them type 0.
                static constexpr int32_t kTypes[] = {0, 4, 5, 1, 2, 3};
                const int32_t type = s >= 0 && s < 6 ? kTypes[s] : 0;
                CVQParList params("DataID", CVQPar(ID), "Type", CVQPar(type), "Size",
                                  CVQPar(IntOf(Param3)), "Degree", CVQPar(IntOf(Param2)),
                                  "Factor", CVQPar(DoubleOf(Param5)));
                call("VQAnalyser", "Filter", params);
            } else if (s == 10) {
                // Filter number 10 resizes instead of filtering, and the parameters change their
                // meaning: Param3 is the points, Param4 the type and Param5 the lines. Numbers
                // above 10 do nothing.
                const int32_t type = IntOf(Param4), points = IntOf(Param3),
                              lines = IntOf(Param5);
                // The data manager reads a size for every axis of the data:
                // each axis keeps its own unless axis 1 (points) or axis 2
                // (lines) is asked for.
                std::vector<int32_t> sizes{0, points};
                // The index in the list is the axis number, so entry 0 is a filler and the loop
                // fills 2 to 15, sixteen entries in all. With 512 points, 0 lines and 100 values
                // on axis 2 the list begins 0, 512, 100. An axis that yields no block gets 0.
                for (int32_t k = 2; k < 16; ++k)
                    sizes.push_back(CountOf(D["Matrix"]["Axis"][k]["Values"]));
                if (lines != 0) sizes[2] = lines;
                CVQParList params("DataID", CVQPar(ID), "Type", CVQPar(type), "NewSizes",
                                  CVQPar::ByPointer(VQ_INT, sizes.data()), "Flag", CVQPar(3));
                call("VQApplicator", "ReSize", params);
            }
            return;
        }
        if (!SameName(function, "PeakFitting")) return;
        const CVQVar T = D["Peaks"]["Table"];
        const CVQVar P = Parameters()["Params"];
        switch (FunctionMode) {
            case 0: {
                // Sets up one row of the peak table. Position and formula are always written,
                // while a negative width, height or shape value means that the caller leaves it
                // open.
                const int32_t k = IntOf(Param1);
                const double position = DoubleOf(Param2);
                T[k]["P"] = position;
                T[k]["Origin"]["P"] = position;
                T[k]["Formula"] = TextOf(Param6).c_str();
                // Each value is written as soon as it is read: a later one
                // that cannot be read leaves the earlier ones set.
                const double w = DoubleOf(Param4);
                if (w >= 0) T[k]["w"] = w;
                const double a = DoubleOf(Param3);
                if (a >= 0) T[k]["a"] = a;
                const double g = DoubleOf(Param5);
                if (g >= 0) T[k]["g"] = g;
                // One open value is enough for the request, made after the given ones are in the
                // table. With w = 5, a = -1 and g = 0, w and g are written, a is not, and Approx
                // is called for row k.
                if (w < 0 || a < 0 || g < 0) {
                    CVQParList params("DataID", CVQPar(ID), "Index", CVQPar(k), "Pos",
                                      CVQPar(position));
                    call("VQBander", "Approx", params);
                }
                return;
            }
            case 1: {
                // Passed to the fit as its Type, and 1 only when Param1 is 0. Any Param1 other
                // than 0 or 1 leaves the base as it stands and fits with Type 0.
                int32_t b = 0;
                const int32_t base = IntOf(Param1);
                if (base == 0) {
                    D["Base"]["Points"].Remove(1);
                    b = 1;
                }
                if (base == 1) {
                    D["Base"]["Points"].Remove(1);
                    // A formula given by the caller goes straight into the first base row. Without
                    // one the module is asked to treat the base with degree 2, so the base is
                    // dealt with before the fit in both cases.
                    const std::string formula = TextOf(Param6);
                    if (!formula.empty()) {
                        D["Base"]["Table"][0]["Formula"] = formula.c_str();
                    } else {
                        CVQParList params("DataID", CVQPar(ID), "Degree", CVQPar(2), "Mode",
                                          CVQPar(1));
                        call("VQBander", "TreatBase", params);
                    }
                }
                const CVQVar window = P[AutomationModuleKey()]["RelUnit"];
                // These settings are shared parameters that outlast the call, so their values are
                // saved before any is replaced.
                const double kept[] = {window["CenterP"].Get(0.0), window["MinW"].Get(0.0),
                                       window["MaxW"].Get(0.0)};
                const double given[] = {DoubleOf(Param3), DoubleOf(Param4), DoubleOf(Param5)};
                // Read before the window changes: the values given hold for
                // this fit only, also when the fit cannot be made.
                const int32_t iterations = IntOf(Param2);
                const char* names[] = {"CenterP", "MinW", "MaxW"};
                // Zero or less means not given. With 0, 4 and -1 only MinW is replaced by 4, and
                // the loop after the fit uses the same test, so it puts back MinW alone and never
                // writes the other two.
                for (int i = 0; i < 3; ++i)
                    if (given[i] > 0) window[names[i]] = given[i];
                CVQParList params("DataID", CVQPar(ID), "Type", CVQPar(b), "Iter",
                                  CVQPar(iterations));
                call("VQBander", "Fit", params);
                for (int i = 0; i < 3; ++i)
                    if (given[i] > 0) window[names[i]] = kept[i];
                return;
            }
            case 2: {
                const int32_t k = IntOf(Param1);
                CVQParList params("DataID", CVQPar(ID));
                // Has to come before the reads below, which take the row's values as they stand
                // after this request. A parameter the caller left out is skipped by GiveDouble.
                call("VQBander", "GetArea", params);
                GiveDouble(Param2, T[k]["p"].Get(0.0));
                GiveDouble(Param3, T[k]["a"].Get(0.0));
                GiveDouble(Param4, T[k]["w"].Get(0.0));
                GiveDouble(Param5, T[k]["g"].Get(0.0));
                GiveDouble(Param6, T[k]["Ar"].Get(0.0));
                return;
            }
            case 3:
                // Param2 names the entry under the row's Fix node, so one call sets the flag of a
                // single peak value.
                T[IntOf(Param1)]["Fix"][TextOf(Param2).c_str()] = IntOf(Param3);
                return;
            case 4: {
                D["Base"]["Points"].Remove(1);
                // Unlike the window of mode 1, this setting is not put back and also holds for
                // later calls. Without an integer in Param2 the present limit stays.
                if (IsInteger(Param2)) P["VQBander"]["MaxBasePoints"] = IntOf(Param2);
                const int32_t y = IsInteger(Param3) ? IntOf(Param3) : 0;
                CVQParList params("DataID", CVQPar(ID), "Degree", CVQPar(IntOf(Param1)), "Mode",
                                  CVQPar(1), "Type", CVQPar(y));
                call("VQBander", "TreatBase", params);
                return;
            }
            default: return;
        }
    });
}

}  // namespace VQAUTOMATIONLib
