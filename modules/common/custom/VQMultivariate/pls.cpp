// The PLS side: the calibration set, model creation and application in the
// engine, the prediction plot and RMSEP, the statistics report and the
// commands of the PLS panel.

#include "modules/common/custom/VQMultivariate/pls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "modules/common/custom/VQMultivariate/answer_reader.h"
#include "modules/common/custom/VQMultivariate/line_access.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"

namespace {

void Pane(CVQStatus* ctx, const char* text) { Cur(ctx)["Info"]["Pane"][0] = text; }

// Leaves a number in a node and opens nothing itself, so the calling method returns at once. A
// second request made before the first is read replaces it.
void RequestDialog(CVQStatus* ctx, int32_t number) { SoloLocals(ctx)["Temp"]["PLSDialog"] = number; }

// For operations that need a code and a document ID alone. VQD_NEW_ID and VQD_NEW_ID_IF_MISSING
// hand an ID back, so their callers use DataOperation directly.
void DataOp(int32_t code, int32_t id, CVQStatus* ctx) {
    SoloRoot()->DataOperation(code, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

// Raised when a call to the engine could not be made at all (its link is
// gone): the run ends in the "Can not run SOLO server" box.
struct CVQEngineCallFailed : std::runtime_error {
    CVQEngineCallFailed() : std::runtime_error("the engine call failed") {}
};

// One engine step, the script lower-cased unless told otherwise. With
// raise, a call that could not be made raises CVQEngineCallFailed.
struct CVQPlsStep {
    CVQManager& m;
    CVQStatus* ctx;
    // Model creation sets this, so a lost link ends the run there. Model application leaves it
    // off: a call that fails gives an answer without a result element, and the steps that follow
    // find no values to store.
    bool raise = false;
    // Belongs to the latest Run alone. Read it before the next Run, as the statistics queries do
    // before they parse their reply.
    int32_t status = 0;
    // Sends one script and returns the text the engine gives back. Variables a script sets stay in
    // the engine's workspace, so a later Run can ask for them by name.
    std::string Run(const std::string& script, bool lower = true) {
        const std::string text = lower ? Lower(script) : script;
        const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
        WriteDebugLog(ctx, wide);
        status = m.RunScript(wide);
        // The link can go while the script runs or while its answer is fetched, hence a test after
        // each of the two calls. A script the engine rejects is a different case: it raises
        // nothing and shows in the status or in the answer.
        if (raise && m.LastCallFailed()) throw CVQEngineCallFailed();
        std::string answer = m.GetNarrowAnswer();
        if (raise && m.LastCallFailed()) throw CVQEngineCallFailed();
        if (DebugLogOn(ctx)) WriteDebugLog(ctx, kestrola::os::cp1252ToUtf16(answer));
        return answer;
    }
};

// Holds the busy word for the length of a run and clears it on early returns and exceptions too.
// Declare it after the engine lock's guard: locals are destroyed in reverse order, so the word is
// cleared while the lock is still held. UpdatePLSRMSEP reads it to keep its hands off a half-built
// prediction.
struct CVQPlsBusy {
    CVQManager& m;
    explicit CVQPlsBusy(CVQManager& manager) : m(manager) { m.m_bBusy = 1; }
    ~CVQPlsBusy() { m.m_bBusy = 0; }
};

// The spectra of a data document, one line each ("%f", ",%f" ...), as
// many as its "LookUp" table lists when it has one; false when its axis or
// values cannot be read.
bool WriteSpectra(std::FILE* out, const CVQVar& data) {
    if (AxisPoints(data) <= 0) return false;
    // The callback returns true to ask for the next line. The points go straight to the file, so a
    // failure part of the way leaves the lines already written; callers give up the run on false.
    return ForEachLine(
        data,
        [&](int32_t, const float* x, int32_t points) {
            // The comma comes before each value but the first, so a line has no trailing
            // separator: the points 1, 2.5 and 3 give "1.000000,2.500000,3.000000".
            for (int32_t p = 0; p < points; ++p) std::fprintf(out, p ? ",%f" : "%f", static_cast<double>(x[p]));
            std::fputc('\n', out);
            return true;
        },
        true);
}

// Rows of a matrix node ("%f" of each value rounded to single precision).
void WriteRows(std::FILE* out, const CVQVar& matrix) {
    // Rows may differ in width, since each is written with its own length. The pass through float
    // shows in large values: 16777217 has no single precision form and is written as
    // 16777216.000000.
    for (int32_t r = 0; r < matrix.GetSize(); ++r) {
        for (int32_t c = 0; c < matrix[r].GetSize(); ++c)
            std::fprintf(out, c ? ",%f" : "%f", static_cast<double>(static_cast<float>(static_cast<double>(matrix[r][c]))));
        std::fputc('\n', out);
    }
}

// The value of a tag's attribute, "" without it.
std::string AttributeOf(std::string_view tag, std::string_view name) {
    // Tries each place where the name occurs until one is a real attribute, with white space
    // before it and =" after it. In `result size="[2,3]"` the name "size" is found at 7, the
    // opening quote is at 12 and the closing one at 18, so the five characters [2,3] are returned.
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const size_t quote = at + name.size() + 1;
        // The length test stands before the two reads at the quote, so a name at the very end of
        // the tag is passed over without reading past it.
        if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1])) || quote >= tag.size() ||
            tag[quote - 1] != '=' || tag[quote] != '"')
            continue;
        const size_t end = tag.find('"', quote + 1);
        // With no closing quote the rest of the tag is taken as the value.
        return std::string(tag.substr(quote + 1, end == std::string_view::npos ? end : end - quote - 1));
    }
    return {};
}

// Where the markup that opens at `at` ends (past its ">"), npos when it does not.
size_t MarkupEnd(const std::string& answer, size_t at) {
    // Comments and CDATA sections may hold a ">" of their own, so they are ended by their own
    // closing mark and not by the first ">".
    for (const auto& [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<![CDATA[", "]]>"}})
        if (answer.compare(at, std::strlen(open), open) == 0) {
            const size_t end = answer.find(close, at);
            return end == std::string::npos ? end : end + std::strlen(close);
        }
    const size_t end = answer.find('>', at);
    return end == std::string::npos ? end : end + 1;
}

// The text of the first "result" element among the children of the root
// element of an XML answer, and its "size" attribute; false without one.
bool ResultText(const std::string& answer, std::string& text, std::string* size = nullptr) {
    // Counts the elements open at this point: 0 before the root, 1 directly inside it. In
    // `<r><a><result>1</result></a><result>2</result></r>` the first result opens at depth 2 and
    // is passed over; after </a> the depth is 1 again and the text "2" is returned.
    int32_t depth = 0;
    for (size_t at = answer.find('<'); at != std::string::npos; at = answer.find('<', at)) {
        const size_t end = MarkupEnd(answer, at);
        if (end == std::string::npos) return false;
        // The tag without its angle brackets. For `<a>` at position 0 the end is 3 and the length
        // 3 - 0 - 2 = 1, which leaves "a".
        const std::string_view tag(answer.data() + at + 1, end - at - 2);
        at = end;
        // The XML declaration, comments, CDATA and document type lines open no element, so they
        // must leave the depth alone.
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            if (--depth <= 0) return false;  // the root ended
            continue;
        }
        // A self-closing element has no end tag to lower the depth again, so it must not raise it
        // either. A self-closing result counts as found, with an empty text.
        const bool closed = tag.back() == '/';
        const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
        if (depth == 1 && name == "result") {
            // The text runs to the next end tag and is returned raw: markup or entities inside it
            // are not interpreted.
            const size_t close = closed ? end : answer.find("</result>", end);
            if (close == std::string::npos) return false;
            text = answer.substr(end, close - end);
            if (size) *size = AttributeOf(tag, "size");
            return true;
        }
        if (!closed) ++depth;
    }
    return false;
}

// Empty pieces are dropped, so positions close up: "1,,3" gives two pieces, with 3 in second
// place. A piece of white space is kept here; ResultRows and the prediction reader deal with it
// themselves.
std::vector<std::string> SplitSkipping(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// characters above 127 have where char is signed.
std::string TrimText(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// The rows of a result text, split at ";" and trimmed; a piece of white
// space alone (the line break after the last row) is no row.
std::vector<std::string> ResultRows(const std::string& text) {
    // The text "1,2;\n3,4;\n" splits into three pieces, of which the last is a line break alone;
    // the rows kept are "1,2" and "3,4".
    std::vector<std::string> rows;
    for (const std::string& piece : SplitSkipping(text, ';'))
        if (std::string row = TrimText(piece); !row.empty()) rows.push_back(std::move(row));
    return rows;
}

double ReadDouble(const std::string& text) {
    CVQAnswerReader reader(text);
    return reader.Number();
}

// An option that is off gives an empty string, so its slot in the template stays without a cell.
const char* Cell(int32_t mode, int32_t bit, const char* name) { return (mode & bit) ? name : ""; }

constexpr const char* kTdNormalize = "<td class=\"string\">normalize</td>";
constexpr const char* kTdCentre = "<td class=\"string\">mean center</td>";
constexpr const char* kTdScale = "<td class=\"string\">autoscale</td>";

// The count goes into the size attribute of the cell array and has to agree with the cells that
// Cell writes for the same bits. For mode 5, Bits(5, 1, 2, 4) is 2, and the cells are normalize
// and autoscale.
int32_t Bits(int32_t mode, int32_t a, int32_t b, int32_t c) {
    return ((mode & a) != 0) + ((mode & b) != 0) + ((mode & c) != 0);
}

// The ten slots, in order: x file, y file, empty preprocessing pair, X block, Y block, number of
// factors, preprocessing assignment, cross-validation method, cross-validation run, final query.
// CreateModelSteps must pass its arguments in this order. Each optional part may be empty, but a
// part that uses a variable has to come after the one that sets it.
constexpr const char* kPlsScript =
    "\t\t\t:xml;\t\t\tx1 = '%s';\t\t\ty1 = '%s';\t\t\t%s\t\t\t%s\t\t\t%s\t\t\tncomp = '[%d]';"
    "\t\t\tscript_pls = @evriscript( 'pls');\t\t\tscript_pls(1).step_mode = '\"calibrate\"';"
    "\t\t\tscript_pls(1).x       = x1;\t\t\tscript_pls(1).y       = y1;\t\t\tscript_pls(1).ncomp = ncomp;"
    "\t\t\tscript_pls(1).options.plots  = '\"none\"';\t\t\t%s\t\t\tscript_pls = script_pls.execute;"
    "\t\t\tmodel_pls = script_pls(1).model;\t\t\t%s\t\t\t%s\t\t\t%s\t\t\t";
// Two empty cells, the first for X and the second for Y. This has to run before kPlsX and kPlsY,
// which fill pp{1} and pp{2}; a block without options keeps its empty cell.
constexpr const char* kPlsHolder =
    "\t\t\tpp = '<prepro class=\"cell\" size=\"[1,2]\">\t\t\t<tr> <td class=\"string\"></td></tr>\t\t\t<tr> <td "
    "class=\"string\"></td></tr>\t\t\t</prepro>'; \t\t   ";
// Lets the engine's preprocess function turn the listed method names into its own step structure,
// sets the normalisation type in the first step and stores the result as pp{1}. kPlsY does the
// same for pp{2} under variable names of its own, so the two can follow each other in one script.
constexpr const char* kPlsX =
    "\t\t\tpprox = '<preprox class=\"cell\" size=\"[1,%d]\">\t\t\t  <tr>\t\t\t\t%s\t\t\t\t%s\t\t\t\t%s\t\t\t  </tr>"
    "\t\t\t</preprox>';\t\t\tscript_ppx = @evriscript('preprocess');\t\t\tscript_ppx(1).step_mode = "
    "'\"calibrate\"';\t\t\tscript_ppx(1).x         =  pprox;\t\t\tscript_ppx = script_ppx.execute;\t\t\ttemp = "
    "script_ppx.steps(1).ppro;\t\t\ttemp(1).userdata.normtype = '[1]';\t\t\tpp{1}=temp;\t\t";
constexpr const char* kPlsY =
    "\t\t\tpproy = '<preproy class=\"cell\" size=\"[1,%d]\">\t\t\t  <tr>\t\t\t\t%s\t\t\t\t%s\t\t\t\t%s\t\t\t  </tr>"
    "\t\t\t</preproy>';\t\t\tscript_ppy = @evriscript('preprocess');\t\t\tscript_ppy(1).step_mode = "
    "'\"calibrate\"';\t\t\tscript_ppy(1).x         =  pproy;\t\t\tscript_ppy = script_ppy.execute;\t\t\ttempy = "
    "script_ppy.steps(1).ppro;\t\t\ttempy(1).userdata.normtype = '[1]';\t\t\tpp{2} = tempy;\t\t";
constexpr const char* kPlsAssign = "\t\t\tscript_pls(1).options.preprocessing  = pp;\t\t\t";
// Chosen from 20 calibration spectra upwards; a set of 19 or fewer gets kCviLoo, leave-one-out.
constexpr const char* kCviVet =
    "\t\t\t\tcvi = '<cvi class=\"cell\" size=\"[1,2]\">\t\t\t\t<tr>\t\t\t\t<td class=\"string\">vet</td>\t\t\t\t<td "
    "class=\"numeric\" size=\"[1,1]\">5</td>\t\t\t\t</tr>\t\t\t\t</cvi>';\t\t\t\t";
constexpr const char* kCviLoo =
    "\t\t\t\tcvi = '<cvi class=\"cell\" size=\"[1,1]\">\t\t\t\t<tr>\t\t\t\t<td class=\"string\">loo</td>\t\t\t\t</tr>"
    "\t\t\t\t</cvi>';\t\t\t\t";
// Needs x1, y1, model_pls and cvi from the earlier parts of the script. It overwrites model_pls
// with the cross-validated results, so the queries that follow read both the calibration and the
// cross-validation figures from one variable. The component limit is fixed here and does not
// follow the chosen number of factors.
constexpr const char* kCrossval =
    "\t\t\t\tevri_script = @evriscript( 'crossval');\t\t\t\tevri_script(1).step_mode = '\"apply\"';\t\t\t\t"
    "evri_script(1).x       = x1;\t\t\t\tevri_script(1).y       = y1;\t\t\t\tevri_script(1).rm      = model_pls;"
    "\t\t\t\tevri_script(1).cvi     = cvi;\t\t\t\tevri_script(1).options.preprocessing = "
    "model_pls.detail.preprocessing;\t\t\t\tevri_script(1).options.plots = '\"none\"';\t\t\t\tevri_script(1).ncomp   = "
    "'[20]';\t\t\t\tevri_script = evri_script.execute;\t\t\t\tmodel_pls = evri_script(1).cvresults;\t\t\t\t";
// Works on the model_pls left in the workspace by the cross-validation run. The plain answer form
// lets the suggested number of factors be read straight as an integer.
constexpr const char* kChooseComp =
    "\t\t\t    :plain;\t\t\t\tscript_cc = @evriscript('choosecomp');\t\t\t\tscript_cc(1).step_mode = '\"apply\"';"
    "\t\t\t\tscript_cc(1).model   = model_pls;\t\t\t\tscript_cc = script_cc.execute;\t\t\t\tncomp = "
    "script_cc(1).lvs;\t\t\t\tncomp;\t\t\t\t";

}  // namespace

// ---- Node paths ---------------------------------------------------------------

CVQVar GetConcentrationNode(const CVQStatus* ctx) { return SoloLocals(ctx)["PLS.Concentration"]; }
CVQVar GetModelNode(const CVQStatus* ctx) { return SoloLocals(ctx)["PLS.Model"]; }
CVQVar GetPredictionNode(const CVQStatus* ctx) {
    // The active image is looked up first and its own ID is then used for the second lookup. The
    // node therefore follows the active image: a call made after another image becomes active
    // returns a different prediction.
    return Cur(ctx)["Datas"][Cur(ctx)["Datas"][ActiveImage(ctx)].GetID()]["PLS.Prediction"];
}
// The entries are document IDs, not spectra. The documents are the copies that AddCalibrationData
// or RestoreCalibrationFromModel made.
CVQVar GetCalibrationList(const CVQStatus* ctx) { return GetConcentrationNode(ctx)["Models"]; }
// Removes the stored model alone. The calibration set, the engine's workspace and the manager's
// flags stay as they are.
int32_t DeleteModel(const CVQStatus* ctx) {
    GetModelNode(ctx).Remove(1);
    return 0;
}

// ---- Calibration set -------------------------------------------------------------

namespace {

void NameCalibrationData(const CVQVar& data, int32_t id, CVQStatus* ctx) {
    data["Type"] = "PLSModel";
    const CVQVar list = GetCalibrationList(ctx);
    // Read before the new entry is added: it is both the place of the entry and the offset of its
    // title letter. With two documents in the list, n is 2, so the new one becomes "C" and is
    // stored at place 2.
    const int32_t n = list.GetSize();
    const char16_t title[2] = {static_cast<char16_t>(u'A' + n), 0};
    data["Title"] = title;
    // The content was copied from another document or from the model, and its file entry came
    // along with it.
    data["File"].Remove(1);
    list[n] = id;
    DataOp(VQD_SHOW, id, ctx);
}

// Whether the data with that ID are there to be copied. A position (an ID
// below the first key) names some other document.
bool CalibrationSourceExists(CVQStatus* ctx, int32_t id) {
    const CVQVar data = Cur(ctx)["Datas"][id];
    return data.Exists() && data.GetID() == id;
}

}  // namespace

void AddCalibrationData(CVQStatus* ctx, int32_t id) {
    // Tested before a new ID is asked for, so a source that is gone leaves no empty document
    // behind.
    if (!CalibrationSourceExists(ctx, id)) return;
    CVQVar path;
    int32_t newID = 0;
    SoloRoot()->DataOperation(VQD_NEW_ID, 0, ctx, &path, &newID, 0, nullptr, nullptr, nullptr);
    if (newID <= 0) return;
    const CVQVar data = Cur(ctx)["Datas"][newID];
    // The set works on a copy under its own ID. That is why DeleteCalibrationData can remove the
    // listed documents while the source stays open.
    data.CopyFrom(Cur(ctx)["Datas"][id]);
    NameCalibrationData(data, newID, ctx);
}

int32_t CVQManager::Add_PLSModel(int32_t id, int32_t, CVQStatus* ctx) {
    // With an empty set there is nothing to decide and the data go in directly. Otherwise nothing
    // is added here and a dialog is requested; AppendCalibrationData and OverwriteCalibrationData
    // are the two ways to go on. The return value is 0 in both cases.
    if (GetCalibrationList(ctx).GetSize() == 0)
        AddCalibrationData(ctx, id);
    else
        RequestDialog(ctx, 81);
    return 0;
}

int32_t AddPLSModelProc(void* object, int32_t id, int32_t second, CVQStatus* ctx) {
    // Without an object the call goes to the shared manager.
    CVQManager& m = object ? *static_cast<CVQManager*>(object) : Manager();
    return m.Add_PLSModel(id, second, ctx);
}

void AppendCalibrationData(int32_t id, CVQStatus* ctx) {
    const CVQVar list = GetCalibrationList(ctx);
    if (list.GetSize() == 0) {
        AddCalibrationData(ctx, id);
        return;
    }
    // A first entry that names no document has no axes (each type reads 0):
    // read as a place it would compare with one of the user's own documents.
    int32_t first = list[0].Get(-1);
    if (first < VQ_FIRST_KEY) first = -1;
    // The types of all three axes must equal those of the first entry. One difference requests
    // dialog 85 and leaves the set unchanged.
    for (int32_t k = 0; k < 3; ++k)
        if (static_cast<int32_t>(Cur(ctx)["Datas"][id]["Matrix"]["Axis"][k]["Type"]) !=
            static_cast<int32_t>(Cur(ctx)["Datas"][first]["Matrix"]["Axis"][k]["Type"])) {
            RequestDialog(ctx, 85);
            return;
        }
    AddCalibrationData(ctx, id);
}

void OverwriteCalibrationData(int32_t id, CVQStatus* ctx) {
    // Data gone since the question was asked replace nothing.
    if (!CalibrationSourceExists(ctx, id)) return;
    DeleteCalibrationData(GetCalibrationList(ctx), ctx);
    AddCalibrationData(ctx, id);
}

void DeleteCalibrationData(const CVQVar& list, CVQStatus* ctx) {
    const int32_t n = list.GetSize();
    if (n == 0) return;
    // The IDs are read out before any document is removed, and the list itself goes last, so the
    // removal does not depend on a list that is changing.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < n; ++i) ids.push_back(list[i].Get(-1));
    for (int32_t id : ids) Cur(ctx)["Datas"][id].Remove(1);
    list.Remove(1);
}

int32_t CountCalibrationSpectra(const CVQVar& list, CVQStatus* ctx) {
    // The sum is kept in 64 bits and cut to the largest 32-bit value on return, so many large
    // documents cannot turn it negative. Documents of 12 and 10 spectra give 22, enough for
    // CreateModelSteps to use kCviVet.
    int64_t total = 0;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        // An entry that names no document counts none: its 0 would be read
        // as the place of the first document.
        const int32_t id = list[i].Get(-1);
        CVQVar data = Cur(ctx)["Datas"][id];
        if (id <= VQ_FIRST_KEY || !data.Exists()) continue;
        int32_t product = 1;
        SoloRoot()->GetMatrixSize(&data, nullptr, nullptr, nullptr, &product, nullptr);
        // A negative size counts as no spectra and does not lower the sum.
        total += std::max(product, 0);
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void StoreCalibrationInModel(CVQStatus* ctx) {
    const CVQVar model = GetModelNode(ctx);
    const CVQVar list = GetCalibrationList(ctx);
    model["Models"].Remove(1);
    // Notes the state of the calibration list at the time of the copy. CheckPLSModelState and
    // CheckPLSModelSettings compare this stamp with the current one to tell whether the set has
    // changed since.
    model["Models.Dirty"] = list.GetStamp();
    // Only entries that name a document are kept: read as a place, any other
    // entry would copy one of the user's own documents into the model.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const int32_t id = list[i].Get(-1);
        if (CalibrationSourceExists(ctx, id)) ids.push_back(id);
    }
    // The copies are numbered without gaps: if the middle one of three entries is skipped, the
    // model holds documents 0 and 1.
    for (size_t i = 0; i < ids.size(); ++i)
        model["Models"][static_cast<int32_t>(i)].CopyFrom(Cur(ctx)["Datas"][ids[i]]);
}

void RestoreCalibrationFromModel(CVQStatus* ctx) {
    const CVQVar model = GetModelNode(ctx), calibration = GetConcentrationNode(ctx);
    for (const char* name : {"Cols", "Rows", "Matrix", "CountCols"}) calibration[name].CopyFrom(model[name]);
    // The model's documents are added behind whatever the calibration list holds; nothing here
    // empties it first. Titles go by the place in the list, so they may differ from those stored
    // in the model.
    for (int32_t i = 0; i < model["Models"].GetSize(); ++i) {
        CVQVar path;
        int32_t id = 0;
        SoloRoot()->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        // Without a new ID the remaining documents are left out, but the stamps below are still
        // set.
        if (id <= 0) break;
        const CVQVar data = Cur(ctx)["Datas"][id];
        data.CopyFrom(model["Models"][i]);
        NameCalibrationData(data, id, ctx);
    }
    // Has to come last. Copying the nodes and adding documents changes the calibration side, so
    // stamps taken earlier would make CheckPLSModelState report a difference straight after
    // loading.
    for (const char* name : {"Cols", "Rows", "Matrix", "Models"})
        model[(std::string(name) + ".Dirty").c_str()] = calibration[name].GetStamp();
}

// ---- Model creation ----------------------------------------------------------------

bool GetListField(std::u16string_view text, int32_t index, double& value) {
    // The index counts from 1 and passes over empty fields: in "0.5,0.3,0.2" index 2 gives 0.3. An
    // index below 1 or past the last field returns false and leaves the value as it was, so
    // callers set their default first.
    std::vector<std::u16string> pieces;
    std::u16string piece;
    for (char16_t c : text) {
        if (c == u',') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    if (index < 1 || index > static_cast<int32_t>(pieces.size())) return false;
    value = ReadDouble(TrimText(kestrola::os::utf16ToUtf8(pieces[static_cast<size_t>(index - 1)])));
    return true;
}

namespace {

// The engine steps of a model creation, the engine lock held and the busy
// word set; S_OK when the model and its statistics are stored.
HRESULT CreateModelSteps(CVQManager& m, int32_t mode, int32_t factors, CVQStatus* ctx) {
    // From here on the engine is in use: the failing returns below release it themselves, and
    // after success CreatePLSModel does.
    if (FAILED(m.StartEngine(ctx))) return E_FAIL;
    m.ListWorkspace();
    // Tests the link before the old model is removed, so an engine that cannot be reached costs
    // the user no model.
    if (m.LastCallFailed()) throw CVQEngineCallFailed();
    const CVQVar model = GetModelNode(ctx);
    // From this point the earlier model is gone, whether or not the run succeeds.
    model.Remove(1);
    model["PLSCount"] = factors;
    // The engine is about to build model_pls in its own workspace, so ApplyPLSModel need not hand
    // the stored text over.
    m.m_bModelToEngine = 0;
    Pane(ctx, "Create PLS model");
    CVQExchangeFolder folder(ctx);
    if (!folder.Ok()) {
        SoloRoot()->ShowMessage(u"No private folder for the exchange files could be made; no model is made.", ctx,
                                u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
        m.ReleaseEngine();
        return E_FAIL;
    }
    const std::filesystem::path xFile = folder.Path() / "solopls_x.txt", yFile = folder.Path() / "solopls_y.txt";
    const CVQVar calibration = GetConcentrationNode(ctx);
    const CVQVar list = GetCalibrationList(ctx);
    // Used to choose the cross-validation method further down.
    const int32_t size = CountCalibrationSpectra(list, ctx);
    if (std::FILE* out = std::fopen(xFile.c_str(), "wb")) {
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            // The spectra of all documents go into one file in list order. Line k of it pairs with
            // row k of the concentration matrix in the y file, so the order of the list must match
            // the order of the rows.
            if (!WriteSpectra(out, Cur(ctx)["Datas"][list[i].Get(-1)])) {
                std::fclose(out);
                m.ReleaseEngine();
                return E_FAIL;
            }
        }
        std::fclose(out);
    }
    if (std::FILE* out = std::fopen(yFile.c_str(), "wb")) {
        WriteRows(out, calibration["Matrix"]);
        std::fclose(out);
    }
    // Bits 1, 2 and 4 stand for normalize, mean center and autoscale of X; 0x800, 0x1000 and
    // 0x2000 for the same on Y, together 0x3800; 0x80 asks for cross-validation. Mode 0x1082
    // centres both blocks and cross-validates.
    const bool anyX = (mode & 7) != 0, anyY = (mode & 0x3800) != 0, cross = (mode & 0x80) != 0;
    const std::string xBlock =
        anyX ? Fill(kPlsX, Bits(mode, 1, 2, 4), Cell(mode, 1, kTdNormalize), Cell(mode, 2, kTdCentre), Cell(mode, 4, kTdScale))
             : "";
    const std::string yBlock = anyY ? Fill(kPlsY, Bits(mode, 0x800, 0x1000, 0x2000), Cell(mode, 0x800, kTdNormalize),
                                           Cell(mode, 0x1000, kTdCentre), Cell(mode, 0x2000, kTdScale))
                                    : "";
    // With mode 0x82 and 19 spectra this gives the empty pair, an X block with one cell, no Y
    // block, the assignment, kCviLoo and the cross-validation run, and ends by asking for
    // model_pls.
    const std::string script =
        Fill(kPlsScript, xFile.string().c_str(), yFile.string().c_str(), (anyX || anyY) ? kPlsHolder : "",
             xBlock.c_str(), yBlock.c_str(), factors, (anyX || anyY) ? kPlsAssign : "",
             cross ? (size >= 20 ? kCviVet : kCviLoo) : "", cross ? kCrossval : "", "\t\t\t:xml;\t\t\tmodel_pls;\t\t\t");
    CVQPlsStep step{m, ctx, true};
    std::string answer = step.Run(script);
    for (const char* tag : {"<response>", "</response>"})
        for (size_t at; (at = answer.find(tag)) != std::string::npos;) answer.erase(at, std::strlen(tag));
    const size_t error = answer.find("<error class=");
    model["model_pls"] = kestrola::os::cp1252ToUtf16(error == std::string::npos ? "" : answer.substr(0, error)).c_str();
    if (cross) {
        // A separate step, since it needs the cross-validated model_pls that the script above left
        // in the workspace.
        const std::string lvs = step.Run(kChooseComp, false);
        model["Suggested"] = CVQAnswerReader(lvs).Integer();
    }
    StoreCalibrationInModel(ctx);
    const CVQVar statistics = model["Statistics"];
    statistics.Remove(1);
    statistics["Mode"] = mode;
    statistics["PLSCount"] = factors;
    for (const char* name : {"rmsec", "rmsecv", "bias", "cvbias", "r2c", "r2cv"}) {
        const std::string reply = step.Run(Fill("\t\t\t:xml;\t\t\tmodel_pls.detail.%s;\t\t\t", name));
        std::string text;
        // A figure the engine does not supply, such as a cross-validation one without
        // cross-validation, gets no node; the report then shows its label without a value.
        if (step.status != 0 || !ResultText(reply, text)) continue;
        int32_t row = 0;
        for (const std::string& piece : ResultRows(text)) {
            double value = 0;
            // Each row lists one value per number of factors, and the one for the chosen number is
            // kept: from "0.9,0.4,0.2" with 2 factors, 0.4. A row with fewer fields leaves the
            // value at 0.
            GetListField(kestrola::os::utf8ToUtf16(piece), factors, value);
            statistics[name][row++] = value;
        }
    }
    const std::string ssq = step.Run("\t\t\t:xml;\t\t\tmodel_pls.detail.ssq;\t\t\t");
    statistics["ssq"].Remove(1);
    std::string text;
    if (step.status == 0 && ResultText(ssq, text)) {
        int32_t n = 0;
        // The variance table is kept twice, as the engine's text here and split into numbers in
        // "ssqvals", which is what StatisticsReport prints.
        for (const std::string& piece : ResultRows(text))
            statistics["ssq"][n++] = kestrola::os::utf8ToUtf16(piece).c_str();
        statistics["ssqvals"].Remove(1);
        for (int32_t r = 0; r < statistics["ssq"].GetSize(); ++r) {
            const std::string row = kestrola::os::utf16ToUtf8(WideText(statistics["ssq"][r]));
            int32_t c = 0;
            for (const std::string& value : SplitSkipping(row, ',')) statistics["ssqvals"][r][c++] = ReadDouble(value);
        }
    }
    for (const char* name : {"Cols", "Rows", "Matrix"}) {
        model[name].CopyFrom(calibration[name]);
        // Ties the model to the state of the tables it was made from, so that a later edit shows
        // up as a different stamp.
        model[(std::string(name) + ".Dirty").c_str()] = calibration[name].GetStamp();
    }
    statistics["Mode"] = mode;
    model["Factors"] = factors;
    model["CountCols"].CopyFrom(calibration["CountCols"]);
    m.m_bModelCreated = 1;
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%y_%m_%d-%H_%M_%S", &local);
    // Serves as the model's identity: ApplyPLSModel copies it into the prediction, which records
    // the model that made it. It resolves to one second.
    model["Model"] = stamp;
    return S_OK;
}

}  // namespace

HRESULT CreatePLSModel(CVQManager& m, int32_t mode, int32_t factors, CVQStatus* ctx) {
    // A missing mark reads as 0, which means that the stored model has not been handed to the
    // engine yet.
    SoloLocals(ctx)["Temp"]["ModelData"]["Loaded"].Remove(1);
    std::lock_guard engine(m.m_EngineLock);
    CVQPlsBusy busy(m);
    // If a step raises CVQEngineCallFailed, the locals of CreateModelSteps are unwound on the way
    // out, the exchange folder among them.
    const auto done = RunEngineSteps(ctx, [&] { return CreateModelSteps(m, mode, factors, ctx); });
    if (done && FAILED(*done)) return *done;
    Pane(ctx, " PLS model created");
    m.ReleaseEngine();
    return S_OK;
}

// ---- Model application -------------------------------------------------------------

HRESULT ApplyPLSModel(CVQManager& m, int32_t id, int32_t factors, CVQStatus* ctx) {
    std::lock_guard engine(m.m_EngineLock);
    CVQPlsBusy busy(m);
    if (FAILED(m.StartEngine(ctx))) return E_FAIL;
    const CVQVar locals = SoloLocals(ctx);
    const CVQVar prediction = GetPredictionNode(ctx);
    // The known concentrations and the validation flag are the user's input but live in the
    // prediction node, which is cleared next. They wait in "Temp" and are put back if they were
    // there, so a prediction without them does not gain empty ones.
    locals["Temp"]["Use validation data"].CopyFrom(prediction["Use validation data"]);
    locals["Temp"]["KnownMatrix"].CopyFrom(prediction["KnownMatrix"]);
    prediction.Remove(1);
    if (locals["Temp"]["KnownMatrix"].Exists()) prediction["KnownMatrix"].CopyFrom(locals["Temp"]["KnownMatrix"]);
    if (locals["Temp"]["Use validation data"].Exists())
        prediction["Use validation data"].CopyFrom(locals["Temp"]["Use validation data"]);
    Pane(ctx, "Apply PLS model");
    CVQExchangeFolder folder(ctx);
    if (!folder.Ok()) {
        SoloRoot()->ShowMessage(u"No private folder for the exchange files could be made; the model is not applied.",
                                ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
        m.ReleaseEngine();
        return E_FAIL;
    }
    const std::filesystem::path apply = folder.Path() / "solopls_apply.txt", known = folder.Path() / "solopls_y.txt",
                                xml = folder.Path() / "model_pls.xml";
    const CVQVar active = Cur(ctx)["Datas"][ActiveImage(ctx)];
    if (std::FILE* out = std::fopen(apply.c_str(), "wb")) {
        // The spectra come from the active image, the document whose prediction node is filled
        // here. The old prediction has already been removed if this fails.
        const bool written = WriteSpectra(out, active);
        std::fclose(out);
        if (!written) {
            m.ReleaseEngine();
            return E_FAIL;
        }
    }
    const CVQVar model = GetModelNode(ctx);
    CVQPlsStep step{m, ctx};
    const CVQVar loaded = locals["Temp"]["ModelData"]["Loaded"];
    // The hand-over is needed when the stored model did not come from this engine's own workspace
    // and has not been sent yet. The mark set at the end of the block spares later applications
    // the transfer.
    if (m.m_bModelToEngine == 1 && static_cast<int32_t>(loaded) == 0) {
        // The engine's model names the file it was handed as: the file
        // outlives this run's exchange files, until the next hand-over.
        auto modelFolder = std::make_unique<CVQExchangeFolder>(ctx);
        // Without a folder of its own the model file goes into this run's exchange folder.
        const std::filesystem::path file = modelFolder->Ok() ? modelFolder->Path() / "model_pls.xml" : xml;
        if (std::FILE* out = std::fopen(file.c_str(), "w")) {
            if (model["model_pls"].Exists()) std::fputs(kestrola::os::utf16ToUtf8(WideText(model["model_pls"])).c_str(), out);
            std::fclose(out);
        }
        const std::string text = Lower(Fill("\t\t\t\t\t:xml;\t\t\t\t\tmodel_pls = '%s';\t\t\t\t", file.string().c_str()));
        m.RunScript(kestrola::os::cp1252ToUtf16(text));
        m.GetAnswer();
        // The folder of the earlier hand-over is given up here, after the engine has been pointed
        // at the new file and not before.
        if (modelFolder->Ok()) m.m_pModelFolder = std::move(modelFolder);
        loaded = 1;
    }
    // Leaves the result in script_pls2, and the next step asks that variable for the predicted
    // values. The two must run in this order.
    step.Run(Fill("\t\t:plain;\t\tx2 = '%s';\t\tscript_pls2 = @evriscript( 'pls');\t\tscript_pls2(1).x       = x2;"
                  "\t\tscript_pls2(1).model   = model_pls;\t\tscript_pls2(1).options.plots  = '\"none\"';"
                  "\t\tscript_pls2(1).step_mode = '\"apply\"';\t\tscript_pls2 = script_pls2.execute;"
                  "\t\tpred = script_pls2(1).pred.pred{2};\t\t:xml;\t\tscript_pls2(1);\t",
                  apply.string().c_str()));
    const std::string predicted = step.Run("\t\t:xml;\t\tpred = script_pls2(1).pred.pred{2};\t\tpred;\t", false);
    for (const char* name : {"Cols", "Rows"}) prediction[name].CopyFrom(model[name]);
    prediction["CountCols"] = static_cast<int32_t>(model["CountCols"]);
    prediction["Model"].CopyFrom(model["Model"]);
    std::string text, size;
    if (ResultText(predicted, text, &size)) {
        int32_t rows = 0, columns = 0;
        // The size attribute is a check that the result is a matrix; the numbers of rows and
        // columns stored come from the text itself.
        if (std::sscanf(size.c_str(), "[%d,%d]", &rows, &columns) == 2) {
            int32_t r = 0;
            for (const std::string& row : SplitSkipping(text, ';')) {
                int32_t c = 0;
                for (const std::string& value : SplitSkipping(row, ','))
                    if (!TrimText(value).empty()) prediction["ApplyMatrix"][r][c++] = ReadDouble(value);
                // A piece without values is no row. "1,2;3,4;\n" gives rows 0 and 1, and the line
                // break left after the last ";" does not move r on.
                if (c > 0) ++r;
            }
        }
    }
    // Either the panel's setting or the flag kept with this prediction is enough to run the test
    // against the known concentrations.
    if ((static_cast<int32_t>(SoloParams(ctx)["PLSMode"]) & 0x200) ||
        (static_cast<int32_t>(prediction["Use validation data"]) & 0x200)) {
        if (std::FILE* out = std::fopen(known.c_str(), "wb")) {
            WriteRows(out, prediction["KnownMatrix"]);
            std::fclose(out);
        }
        // Replaces script_pls2 with a test run, so the predicted values have to be fetched before
        // this. The error query below reads from the new one.
        step.Run(Fill("\t\t\t\t:plain;\t\t\t\tx2 = '%s';\t\t\t\ty2 = '%s';\t\t\t\tscript_pls2 = @evriscript( 'pls');"
                      "\t\t\t\tscript_pls2(1).x = x2;\t\t\t\tscript_pls2(1).y = y2;\t\t\t\tscript_pls2(1).model = model_pls;"
                      "\t\t\t\tscript_pls2(1).options.plots = '\"none\"';\t\t\t\tscript_pls2(1).step_mode = '\"test\"';"
                      "\t\t\t\tscript_pls2 = script_pls2.execute;\t\t\t\tvalid = script_pls2(1).valid.pred{2};"
                      "\t\t\t\t:xml;\t\t\t\tvalid;\t\t\t\t",
                      apply.string().c_str(), known.string().c_str()));
        const std::string rmsep = step.Run("\t\t\t\t:xml;\t\t\t\tscript_pls2(1).valid.detail.rmsep;\t\t\t\t");
        if (step.status == 0 && ResultText(rmsep, text)) {
            std::string listText;
            // Each row is reduced to one number: "NaN,0.25" becomes "0.25", and a row of NaN alone
            // disappears. Since the commas are dropped as well, this relies on no more than one
            // real value per row.
            for (std::string piece : SplitSkipping(text, ';')) {
                for (const char* drop : {"NaN", ","})
                    for (size_t at; (at = piece.find(drop)) != std::string::npos;) piece.erase(at, std::strlen(drop));
                piece = TrimText(piece);
                if (piece.empty()) continue;
                listText += (listText.empty() ? "" : ",") + piece;
            }
            int32_t n = 0;
            for (const std::string& value : SplitSkipping(listText, ','))
                prediction["Statistics"]["rmsep"][n++] = ReadDouble(value);
        }
    }
    m.ReleaseEngine();
    Pane(ctx, "PLS model applied");
    // Records which state of the spectra the prediction belongs to, so that a later change of the
    // matrix can be noticed.
    prediction["PLSDirty"] = active["Matrix"].GetStamp();
    prediction["PLSDirtyTime"] = GetHistoryMark(ctx);
    // The engine is already released, but the busy word stays set until this method returns, so an
    // UpdatePLSRMSEP that comes in during the display does nothing.
    ImportPredictionScores(id, factors, ctx);
    ShowPLSPrediction(SoloParams(ctx)["PLSMode"], ActiveImage(ctx), ctx);
    return S_OK;
}

namespace {

// The widest row of a prediction: the concentration columns that have values.
// A larger "CountCols" (a damaged model file) names columns there are none of.
int32_t PredictedColumns(const CVQVar& applied) {
    int32_t widest = 0;
    for (int32_t r = 0; r < applied.GetSize(); ++r) widest = std::max(widest, applied[r].GetSize());
    return widest;
}

}  // namespace

int32_t FormatPLSPrediction(std::u16string& text, CVQStatus* ctx) {
    text.clear();
    const CVQVar p = GetPredictionNode(ctx);
    const CVQVar applied = p["ApplyMatrix"];
    const int32_t counted = p["CountCols"];
    // Without predicted rows the header still names all counted columns.
    const int32_t columns = applied.GetSize() > 0 ? std::min(counted, PredictedColumns(applied)) : counted;
    // The header starts with a tab, which leaves an empty cell above the row names. One row "s1"
    // with two columns reads "\tA\tB\r\ns1\t1.000000\t2.000000\r\n".
    for (int32_t c = 0; c < columns; ++c) text += u"\t" + WideText(p["Cols"][c]);
    text += u"\r\n";
    for (int32_t r = 0; r < p["ApplyMatrix"].GetSize(); ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (c == 0) text += WideText(p["Rows"][r]);
            text += Widen(Fill("\t%f", static_cast<double>(p["ApplyMatrix"][r][c])));
        }
        text += u"\r\n";
    }
    return 0;
}

namespace {

// Column c of the prediction into the document's axis 0, line by line
// through its own "Mask", "Real" and "LookUp" and up to "Temp"/"MaxRow",
// the rows in order and none past the last; false when the lines cannot
// be had.
bool WritePredictionLines(const CVQVar& doc, const CVQVar& apply, int32_t c, int32_t rows) {
    // The length of axis 1 is the number of points in one line of the document.
    const int32_t p = CVQBlock(doc["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK, VQ_FLOAT).Count();
    if (p <= 0) return false;
    const CVQVar axis0 = doc["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    // The lines below are written in place through this block, so without it there is nothing to
    // write to.
    if (!block) return false;
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t linePoints = p;
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &linePoints, &mask,
                           &real, &lookUp);
    int32_t lines = LineCount(doc, rows, p);
    const CVQVar matrix = doc["Matrix"];
    // The line count is passed by address, and the loop below uses the value it has after this
    // call.
    access.SetLineCount(&matrix, 1, 0, &lines);
    int32_t r = 0;
    for (int32_t line = 0; line < lines && r < rows; ++line) {
        int32_t lineTotal = lines;
        float* x = access.GetLine(line, nullptr, nullptr, p, &lineTotal, nullptr, nullptr);
        // Ends the loop when a line cannot be had or the document is gone. Points not reached keep
        // the zeros that ImportPredictionScores filled in.
        if (!x || !doc.Exists()) break;
        for (int32_t j = 0; j < p && r < rows; ++j, ++r)
            x[j] = static_cast<float>(static_cast<double>(apply[r][c]));
    }
    return true;
}

}  // namespace

HRESULT ImportPredictionScores(int32_t sourceID, int32_t, CVQStatus* ctx) {
    const CVQVar p = GetPredictionNode(ctx);
    const int32_t rows = p["ApplyMatrix"].GetSize();
    if (rows == 0) return E_FAIL;
    const int32_t columns = std::min(static_cast<int32_t>(p["CountCols"]), PredictedColumns(p["ApplyMatrix"]));
    Cur(ctx)["Areas"]["Score"]["PointsMode"] = 0;
    if (columns < 1) return S_OK;
    constexpr uint32_t kColours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x7D7D7D};
    const CVQVar active = Cur(ctx)["Datas"][ActiveImage(ctx)];
    for (int32_t c = 0; c < columns; ++c) {
        // Each concentration column has one score document, whose ID is remembered under the
        // source document. Applying a model again therefore refills the same documents instead of
        // opening new ones.
        const CVQVar link = Cur(ctx)["Depends"][sourceID]["PLSS"][c];
        int32_t id = link;
        CVQVar path;
        SoloRoot()->DataOperation(VQD_NEW_ID_IF_MISSING, id, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        link = id;
        const CVQVar doc = Cur(ctx)["Datas"][id];
        doc["Type"] = "Score";
        doc["Title"] = WideText(p["Cols"][c]).c_str();
        {
            // A block of the same size is kept by the allocation: zero it, so
            // that a line the document masks out shows no earlier prediction.
            CVQBlock values(doc["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK_PAGED, VQ_FLOAT, rows);
            // The braces end this block before WritePredictionLines opens the same values for
            // editing.
            if (!values.Data() || values.Count() < rows) return E_FAIL;
            std::fill(values.Floats(), values.Floats() + rows, 0.0f);
        }
        doc["Matrix"]["Axis"][0]["Type"] = "Concentration";
        doc["Matrix"]["Axis"][0]["Unit"] = "%";
        // The score document takes its line length from the active image's axis 2, so the values
        // are laid out like the image.
        doc["Matrix"]["Axis"][1].CopyFrom(active["Matrix"]["Axis"][2]);
        // Without such an axis the scores become one line: the axis gets the row numbers 0 to rows
        // - 1, so a line holds as many points as there are rows.
        if (!doc["Matrix"]["Axis"][1]["Values"].Exists()) {
            CVQBlock axis(doc["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, rows);
            if (!axis.Data()) return E_FAIL;
            for (int32_t r = 0; r < rows; ++r) axis.Floats()[r] = static_cast<float>(r);
        }
        if (!WritePredictionLines(doc, p["ApplyMatrix"], c, rows)) return E_FAIL;
        // The four colours repeat, so column 4 has the colour of column 0.
        doc["PointColors"][0] = static_cast<int32_t>(kColours[c % 4]);
        doc["PointsMode"] = 3;
        // Shown after the values, axes and title are in place.
        DataOp(VQD_SHOW, id, ctx);
        MarkResultOrigin(doc, Cur(ctx)["Datas"][sourceID], VQ_SOLO_PLS, ctx);
    }
    return S_OK;
}

// ---- Prediction plot, RMSEP, model check --------------------------------------------

HRESULT ShowPLSPrediction(int32_t mode, int32_t id, CVQStatus* ctx) {
    const CVQVar p = GetPredictionNode(ctx);
    const CVQVar links = Cur(ctx)["Depends"][id]["SoloC"];
    // The plot needs both the display bit of the mode and the validation flag of the prediction.
    // If either is missing, the call takes the plot away instead and still returns S_OK.
    if (!(mode & 0x10) || !(static_cast<int32_t>(p["Use validation data"]) & 0x200)) {
        // E_FAIL is an answer here, not an error: the plot documents are removed in that case
        // alone. A link of 0 is skipped, since 0 would be read as the place of the first document.
        if (IsOtherAnalysisPlotShown(VQ_SOLO_PLS, ctx) == E_FAIL)
            for (int32_t j = 0; j < links.GetSize(); ++j)
                if (const int32_t n = links[j]; n != 0) Cur(ctx)["Datas"][n].Remove(1);
        return S_OK;
    }
    // Point i pairs row i of the prediction with row i of the known values, so the two tables must
    // have the same number of rows.
    const CVQVar area = Cur(ctx)["Areas"]["Distr"];
    if (!area.Exists() || !p["ApplyMatrix"].Exists() || !p["KnownMatrix"].Exists() ||
        p["ApplyMatrix"].GetSize() != p["KnownMatrix"].GetSize())
        return E_FAIL;
    area["PointsMode"] = 1;
    area["MarginXY"] = 5;
    const int32_t predicted = PredictedColumns(p["ApplyMatrix"]);
    for (int32_t c = 0; c < std::min(static_cast<int32_t>(p["CountCols"]), predicted); ++c) {
        int32_t docID = links[c];
        CVQVar path;
        SoloRoot()->DataOperation(VQD_NEW_ID_IF_MISSING, docID, ctx, &path, &docID, 0, nullptr, nullptr, nullptr);
        links[c] = docID;
        const CVQVar doc = Cur(ctx)["Datas"][docID];
        doc["Type"] = "Distr";
        const int32_t rows = p["ApplyMatrix"].GetSize();
        // The same steps fill both axes: the prediction goes to axis 2 with miny and maxy, the
        // known values to axis 1 with minx and maxx.
        for (auto [axis, source, lo, hi, name] :
             {std::tuple{2, "ApplyMatrix", "miny", "maxy", "Prediction"}, std::tuple{1, "KnownMatrix", "minx", "maxx", "Known"}}) {
            CVQBlock values(doc["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, rows);
            if (!values.Data()) return E_FAIL;
            float low = 0, high = 0;
            for (int32_t i = 0; i < rows; ++i) {
                const float v = static_cast<float>(static_cast<double>(p[source][i][c]));
                values.Floats()[i] = v;
                // The first value sets both limits. Starting from 0 would be wrong for data that
                // never reach it: 3, 5 and 4 have to give 3 and 5, not 0 and 5.
                if (i == 0 || v < low) low = v;
                if (i == 0 || v > high) high = v;
            }
            doc[lo] = static_cast<double>(low);
            doc[hi] = static_cast<double>(high);
            doc["Matrix"]["Axis"][axis]["Type"] = name;
            doc["Matrix"]["Axis"][axis]["Label"] = (std::string(name) + "%s").c_str();
        }
        {
            // Axis 0 carries no information in this plot, but it needs one value per point.
            CVQBlock zero(doc["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, rows);
            if (!zero.Data()) return E_FAIL;
            std::fill(zero.Floats(), zero.Floats() + rows, 0.0f);
        }
        doc["PointColors"][0] = static_cast<int32_t>(DefaultColour(c));
        doc["Title"] = u"TEST";
        DataOp(VQD_SHOW, docID, ctx);
        MarkResultOrigin(doc, Cur(ctx)["Datas"][id], VQ_SOLO_PLS, ctx);
    }
    return S_OK;
}

int32_t UpdatePLSRMSEP(CVQStatus* ctx) {
    // A run rebuilds the prediction row by row: what it holds meanwhile is
    // not the prediction, and a copy taken now would stop the recomputation
    // once the run ends.
    if (Manager().m_bBusy != 0) return 0;
    const CVQVar p = GetPredictionNode(ctx);
    // The node "KnownMatrix.RMSEP" holds the known concentrations as they were at the last
    // calculation and serves to detect edits.
    const CVQVar known = p["KnownMatrix"], applied = p["ApplyMatrix"], last = p["KnownMatrix.RMSEP"];
    // Dropping the copy makes sure that the calculation runs once both tables are there again.
    if (!applied.Exists() || !known.Exists()) {
        last.Remove(1);
        return 0;
    }
    // Differences up to 0.00001 do not count as an edit; a different number of rows or of values
    // in a row does. Without a change the stored errors stay and the plot is not redrawn.
    if (last.Exists() && last.GetSize() == known.GetSize()) {
        bool changed = false;
        for (int32_t r = 0; r < known.GetSize() && !changed; ++r) {
            if (known[r].GetSize() != last[r].GetSize()) changed = true;
            for (int32_t c = 0; c < known[r].GetSize() && !changed; ++c)
                if (std::fabs(static_cast<double>(known[r][c]) - static_cast<double>(last[r][c])) > 0.00001) changed = true;
        }
        if (!changed) return 0;
    }
    ShowPLSPrediction(SoloParams(ctx)["PLSMode"], ActiveImage(ctx), ctx);
    p["Statistics"]["rmsep"].Remove(1);
    // Taken before the calculation, so a call that ends early below is not repeated until the
    // known values change.
    last.CopyFrom(known);
    if (known.GetSize() < 1) return 0;
    const int32_t k = std::min(static_cast<int32_t>(p["CountCols"]), PredictedColumns(applied)), n = applied.GetSize();
    if (k < 1 || n < 1) return 0;
    std::vector<double> sums(static_cast<size_t>(k), 0.0);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < std::min(k, applied[r].GetSize()); ++c) {
            const double d = static_cast<double>(known[r][c]) - static_cast<double>(applied[r][c]);
            sums[static_cast<size_t>(c)] += d * d;
        }
    // The root of the mean squared difference per column. Known 1 and 2 against predicted 1.3 and
    // 2.4 give 0.09 + 0.16 = 0.25, divided by 2 rows 0.125, and so about 0.354. The divisor is the
    // number of predicted rows, including those too short to have the column.
    for (int32_t c = 0; c < k; ++c) p["Statistics"]["rmsep"][c] = std::sqrt(sums[static_cast<size_t>(c)] / n);
    return 0;
}

// Returns -1 when the model lacks one of its four tables, 0 when it matches the calibration, and
// otherwise the number of the first table that differs: 1 rows, 2 columns, 3 matrix, 4 documents.
// If both the matrix and the set have changed, the answer is 3.
int32_t CheckPLSModelState(CVQStatus* ctx) {
    const CVQVar model = GetModelNode(ctx), calibration = GetConcentrationNode(ctx);
    for (const char* name : {"Rows", "Cols", "Matrix", "Models"})
        if (!model[name].Exists()) return -1;
    const char* order[4] = {"Rows", "Cols", "Matrix", "Models"};
    for (int32_t i = 0; i < 4; ++i)
        if (static_cast<int32_t>(model[(std::string(order[i]) + ".Dirty").c_str()]) != calibration[order[i]].GetStamp())
            return i + 1;
    return 0;
}

// As CheckPLSModelState, but it also compares the panel's settings: 7 for another mode, 8 for
// another number of factors. These are tested before the documents, so a changed mode is reported
// as 7 even when the calibration set would give 4.
int32_t CheckPLSModelSettings(CVQStatus* ctx) {
    const CVQVar model = GetModelNode(ctx), calibration = GetConcentrationNode(ctx);
    for (const char* name : {"Rows", "Cols", "Matrix", "Models"})
        if (!model[name].Exists()) return -1;
    if (static_cast<int32_t>(model["Rows.Dirty"]) != calibration["Rows"].GetStamp()) return 1;
    if (static_cast<int32_t>(model["Cols.Dirty"]) != calibration["Cols"].GetStamp()) return 2;
    if (static_cast<int32_t>(model["Matrix.Dirty"]) != calibration["Matrix"].GetStamp()) return 3;
    if (static_cast<int32_t>(SoloParams(ctx)["PLSMode"]) != static_cast<int32_t>(model["Statistics"]["Mode"])) return 7;
    if (static_cast<int32_t>(SoloParams(ctx)["PLSCount"]) != static_cast<int32_t>(model["Factors"])) return 8;
    if (static_cast<int32_t>(model["Models.Dirty"]) != calibration["Models"].GetStamp()) return 4;
    return 0;
}

// ---- Statistics report -------------------------------------------------------------

std::string FormatCompactExponent(double value) {
    char format[16];
    // The doubled percent signs survive this first pass, so the format built is "%.6e".
    std::snprintf(format, sizeof format, "%%.%de", 6);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::string text = buffer;
    // Strips the zeros that pad the exponent: 0.00123 is printed as 1.230000e-03 and becomes
    // 1.230000e-3. An exponent such as e+12 has no padding and stays.
    for (const char* from : {"+00", "+0", "-00", "-0"}) {
        const std::string to(1, from[0]);
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
    }
    return text;
}

int32_t StatisticsReport(std::u16string& out, CVQStatus* ctx) {
    // The report reads the statistics stored with the model, not the panel, so it describes the
    // model as it was made even if the settings have changed since.
    const CVQVar s = GetModelNode(ctx)["Statistics"];
    const int32_t mode = s["Mode"];
    auto on = [&](int32_t bit) { return (mode & bit) ? "ON" : "OFF"; };
    std::string text = "Preprocessing options:";
    // Each of these lines gives the X setting first and the Y setting second. Mode 0x1082 prints
    // OFF and OFF for normalize, ON and ON for mean center.
    text += std::string("\r\nNormalize:,") + on(0x1) + ",Normalize:," + on(0x800);
    text += std::string("\r\nMean Center:,") + on(0x2) + ",Mean Center:," + on(0x1000);
    text += std::string("\r\nAutoscale:,") + on(0x4) + ",Autoscale:," + on(0x2000);
    text += std::string("\r\nCross-validation:,") + on(0x80);
    text += Fill("\r\nNumber of factors:,%d", static_cast<int32_t>(s["PLSCount"]));
    const bool cross = (mode & 0x80) != 0;
    const struct {
        const char* label;
        const char* node;
        bool crossOnly;
    } lines[] = {{"RMSEC:", "rmsec", false}, {"RMSECV:", "rmsecv", true}, {"Bias:", "bias", false},
                 {"Bias for CV:", "cvbias", true}, {"R2Cal:", "r2c", false}, {"R2CV:", "r2cv", true}};
    for (const auto& line : lines) {
        if (line.crossOnly && !cross) continue;
        text += std::string("\r\n") + line.label;
        const CVQVar node = s[line.node];
        if (!node.Exists()) continue;
        // A node without children holds a single value itself; otherwise its children are listed,
        // one per concentration column.
        if (node.GetSize() == 0) {
            text += Fill(",%s", FormatCompactExponent(static_cast<double>(node)).c_str());
            continue;
        }
        for (int32_t i = 0; i < node.GetSize(); ++i)
            text += Fill(",%s", FormatCompactExponent(static_cast<double>(node[i])).c_str());
    }
    text += "\r\nFactors,%Variance Cal.,Cum %Variance Cal.,%Variance Conc.,Cum %Variance Conc.";
    const CVQVar rows = s["ssqvals"];
    for (int32_t r = 0; r < rows.GetSize(); ++r) {
        // The first number of a row is the factor count and is printed as an integer; the variance
        // figures after it follow the order of the heading.
        text += Fill("\r\n%d", static_cast<int32_t>(rows[r][0]));
        for (int32_t v = 1; v < rows[r].GetSize(); ++v)
            text += "," + FormatCompactExponent(static_cast<double>(rows[r][v]));
    }
    out = kestrola::os::cp1252ToUtf16(text);
    return 0;
}
