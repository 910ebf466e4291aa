// PLS model files (".k6p"), the concentration and known-concentration
// tables (text files and the clipboard), and the PLS commands.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "modules/common/custom/VQMultivariate/pls.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_kept_file.h"
#include "tools/registration/file_types.h"

namespace {

// ReadNode skips this many bytes at the start of each stream. A model file holds two streams, so
// the skip is made twice, each time from the current position.
constexpr long kPathHeader = 56;

// Opens nothing itself: it leaves the dialog's number in Temp. Callers return after it with their
// staged data still in Temp, where PLSDialogFollowUp finds it once a button is pressed.
void RequestDialog(CVQStatus* ctx, int32_t number) { SoloLocals(ctx)["Temp"]["PLSDialog"] = number; }

void ErrorBox(CVQStatus* ctx, const std::u16string& text) {
    SoloRoot()->ShowMessage(text.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
}

// "Cannot open <file>: why." for the error number `error`.
void CannotOpen(CVQStatus* ctx, const std::filesystem::path& file, int error) {
    std::string why = std::strerror(error);
    // The reason follows a colon, so "No such file or directory" becomes "no such file or
    // directory". The cast matters because tolower is undefined for negative char values.
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    ErrorBox(ctx, u"Cannot open <" + kestrola::os::utf8ToUtf16(file.string()) + u">: " +
                      kestrola::os::utf8ToUtf16(why) + u".");
}

// A file dialog reported to the operation observer; the chosen path or nothing.
std::optional<std::u16string> FileDialog(bool save, const std::u16string& name, const std::u16string& filter,
                                         const std::u16string& extension, CVQStatus* ctx) {
    kestrola::ui::FileDialogRequest request;
    request.save = save;
    request.overwritePrompt = save;
    request.initialFile = name;
    request.filter = filter;
    request.defaultExtension = extension;
    const int32_t kind = save ? 65 : 64;
    // The announcement returns the folder the dialog starts in, so it has to come before
    // RunFileDialog.
    request.initialFolder = VQAnnounceFileDialog(SoloRoot(), ctx, kind, request.initialFolder);
    std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    int32_t answer = chosen ? 1 : 2;
    // The event takes a writable buffer, so it gets a copy; a write into it cannot change the path
    // returned. After a cancel the copy is empty but its pointer is still valid, and the answer
    // sent is 2 instead of 1.
    std::u16string path = chosen.value_or(u"");
    VQSendEvent(SoloRoot(), 28, kind, &answer, path.data(), nullptr, nullptr, ctx);
    return chosen;
}

// Writes the node at the file's position in the tree's binary form (path
// header and sub-tree).
bool WriteNode(const CVQVar& node, std::FILE* out, const std::filesystem::path& file) {
    int32_t mode = 0;
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    node.m_pTree->TreeCall(&node, VQT_WRITE_FILE, out, &mode, const_cast<char16_t*>(name.c_str()));
    // Success is judged by the stream's error flag alone. Buffered output can still fail when the
    // stream is closed, which is why SaveModelFile tests fclose as well.
    return !std::ferror(out);
}

// Reads the sub-tree after a path header into the node, which the tree
// replaces only when the whole stream was good; false when it was not.
bool ReadNode(const CVQVar& node, std::FILE* in, const std::filesystem::path& file) {
    // Seeking past the end of a file succeeds, so a file that is too short usually gets past this
    // test and is caught by the Exists test at the end.
    if (std::fseek(in, kPathHeader, SEEK_CUR) != 0) return false;
    // The node goes first, so that its existence after the read can only come from this stream and
    // not from an earlier load.
    node.Remove(1);
    int32_t mode = 0;
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    node.m_pTree->TreeCall(&node, VQT_READ_FILE, in, &mode, const_cast<char16_t*>(name.c_str()));
    return node.Exists() != 0;
}

// ---- Reading tables -------------------------------------------------------------------

struct TableText {
    std::vector<std::u16string> lines;
    // True for a file, false for the clipboard. ReadTable treats the two differently in what
    // counts as a header line and in how the columns are counted.
    bool file = false;
};

// Splits at ";" and drops empty fields: ";A;B" gives A and B, and "S1;;4" gives S1 and 4. The
// leading separator of a header line therefore yields no empty first name.
std::vector<std::u16string> Fields(std::u16string line) {
    std::vector<std::u16string> fields;
    std::u16string field;
    for (char16_t c : line) {
        if (c == u';') {
            if (!field.empty()) fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

// Takes the number at the start of the text and ignores what follows, so "1.5 mg" gives 1.5. Text
// that does not start with a number gives 0.
double WideNumber(const std::u16string& text) {
    const std::string narrow = kestrola::os::utf16ToUtf8(text);
    char* end = nullptr;
    const double v = std::strtod(narrow.c_str(), &end);
    return end == narrow.c_str() ? 0.0 : v;
}

// Reads lines (separators already turned into ";") into the staging node:
// header lines name "Cols", data lines fill "Rows" and the matrix.
void ReadTable(const TableText& text, const CVQVar& staging, const char* matrixName) {
    bool labels = false, headerSeen = false;
    int32_t row = 0, widest = 0, last = 0;
    for (const std::u16string& line : text.lines) {
        // A line that starts with a separator is a header. In a file only the first one is, and
        // later ones are read as data; in pasted text each one is, and its names overwrite the
        // earlier ones from column 0. For example ";A;B" then "S1;1;2" gives Cols A and B, Rows[0]
        // S1, the values 1 and 2, and CountCols 2.
        if (!line.empty() && line[0] == u';' && (!text.file || !headerSeen)) {
            headerSeen = true;
            labels = true;
            int32_t i = 0;
            for (const std::u16string& name : Fields(line)) staging["Cols"][i++] = name.c_str();
            continue;
        }
        std::vector<std::u16string> fields = Fields(line);
        // Without a header the first field is a value like the others, and no "Rows" node is made.
        size_t first = 0;
        // A line without fields (an empty line of a file) is a row without
        // a label: it keeps its place but, last in the file, adds no row.
        if (labels && !fields.empty()) {
            staging["Rows"][row] = fields[0].c_str();
            first = 1;
        }
        int32_t values = 0;
        for (size_t i = first; i < fields.size(); ++i) staging[matrixName][row][values++] = WideNumber(fields[i]);
        widest = std::max(widest, values);
        last = values;
        ++row;
    }
    // A trailing empty line in a file sets last to 0, so a file is measured by its widest row.
    // Pasted text has no empty lines left and is measured by its last row: rows of 3 and then 2
    // values count as 3 columns from a file and 2 from the clipboard.
    staging["CountCols"] = text.file ? widest : last;
}

// "Rows" exists only when a header switched labels on. It is preferred because a row with a label
// and no values is counted there but has no entry in the matrix.
int32_t RowsRead(const CVQVar& staging, const char* matrixName) {
    return staging["Rows"].Exists() ? staging["Rows"].GetSize() : staging[matrixName].GetSize();
}

// The lines of a table file; nothing (and the user told which file and why)
// when it cannot be opened or is a folder.
std::optional<TableText> FromFile(const std::filesystem::path& file, CVQStatus* ctx) {
    TableText text;
    text.file = true;
    const std::string name = file.string();
    // The extension is matched in lower case anywhere in the path, with ".csv" tried first. When
    // neither is found the separator is 0, and lines are split only at the ";" they already
    // contain.
    const char16_t separator = name.find(".csv") != std::string::npos ? u',' : name.find(".txt") != std::string::npos ? u'\t' : 0;
    std::error_code ignored;
    // On POSIX systems a folder can be opened for reading and fails only at the first read, which
    // would look like an empty table. The error_code overload keeps the test itself from throwing.
    if (std::filesystem::is_directory(file, ignored)) {
        CannotOpen(ctx, file, EISDIR);
        return std::nullopt;
    }
    // The stream is not bound to set errno on failure. Clearing it first keeps an older error out
    // of the message, and ENOENT stands in when no number was set.
    errno = 0;
    std::ifstream in(file);
    if (!in) {
        CannotOpen(ctx, file, errno ? errno : ENOENT);
        return std::nullopt;
    }
    for (std::string line; std::getline(in, line);) {
        // getline removes only the line feed. Without this, the carriage return of a CR LF file
        // would end up in the last name or value of each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The same code page as SaveConcentrationFile writes, so names with accents survive saving
        // and loading.
        std::u16string wide = kestrola::os::cp1252ToUtf16(line);
        if (separator)
            for (char16_t& c : wide)
                if (c == separator) c = u';';
        text.lines.push_back(wide);
    }
    return text;
}

// CR and LF each end a line and empty lines are dropped, so CR LF counts as one break and blank
// lines take no row. Commas separate fields just as tabs do: "1,5" becomes the two values 1 and 5.
TableText FromClipboard(const std::u16string& clip) {
    TableText text;
    std::u16string line;
    for (char16_t c : clip) {
        if (c == u'\r' || c == u'\n') {
            if (!line.empty()) text.lines.push_back(line);
            line.clear();
        } else {
            line += (c == u'\t' || c == u',') ? u';' : c;
        }
    }
    // The last line often has no line break after it and would otherwise be lost.
    if (!line.empty()) text.lines.push_back(line);
    return text;
}

// The columns a model holds: its ingredient names or its widest row of
// concentrations, whichever is more.
int32_t HeldColumns(const CVQVar& model) {
    int32_t widest = model["Cols"].GetSize();
    for (int32_t r = 0; r < model["Matrix"].GetSize(); ++r) widest = std::max(widest, model["Matrix"][r].GetSize());
    return widest;
}

// Only the values replace the live ones; staged row names, column names and the column count stay
// behind in Temp.
void CommitKnownTable(CVQStatus* ctx) {
    const CVQVar p = GetPredictionNode(ctx);
    p["KnownMatrix"].Remove(1);
    p["KnownMatrix"].CopyFrom(SoloLocals(ctx)["Temp"]["PLS.Prediction"]["KnownMatrix"]);
}

}  // namespace

// ---- Model files ----------------------------------------------------------------------

int32_t SaveModelFile(const std::filesystem::path& file, CVQStatus* ctx) {
    const CVQVar model = GetModelNode(ctx);
    // The live model takes the file's name, without its folder, before it is written, so the name
    // is stored in the file too.
    model["Model"] = kestrola::os::utf8ToCp1252(file.filename().string()).c_str();
    const CVQVar version = SoloLocals(ctx)["Temp"]["Version"];
    // The handle is const, but assigning to it writes the tree node it refers to. This node goes
    // out first and the model second, the order in which LoadModelFile reads them.
    version = 2;
    // Made in memory, then written whole over the earlier model.
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&bytes, &size);
    if (!out) return 0;
    const bool made = WriteNode(version, out, file) && WriteNode(model, out, file);
    // The memory stream guarantees its final pointer and size only after a flush or close, so this
    // must come before bytes is used. It runs even when writing failed, to release the stream.
    const bool closed = std::fclose(out) == 0;
    // The file on disk is touched only once both nodes were written and the stream closed without
    // error.
    if (made && closed) VQWriteKeptFile(SoloRoot(), ctx, file, std::string_view(bytes, size));
    // The buffer of open_memstream belongs to the caller and outlives the stream, so it is freed
    // on success and failure alike.
    std::free(bytes);
    return 0;
}

int32_t LoadModelFile(CVQManager& m, const std::filesystem::path& file, CVQStatus* ctx) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        // Nothing changes; the user learns which file and why.
        CannotOpen(ctx, file, errno);
        return 0;
    }
    // Both streams are read apart first; a damaged file, or one whose second
    // stream holds no model branch, changes nothing.
    const CVQVar temp = SoloLocals(ctx)["Temp"];
    // Both nodes are scratch space under Temp. The version stream is read to check it and to move
    // the file position on to the model; its value is not compared with anything here.
    const CVQVar version = temp["LoadVersion"], staging = temp["ModelStaging"];
    const bool good = ReadNode(version, in, file) && ReadNode(staging, in, file) &&
                      (staging.GetKind() & 0xFF) == VQ_BRANCH;
    std::fclose(in);
    if (!good) {
        staging.Remove(1);
        ErrorBox(ctx, u"File structure was corrupted.\n" + kestrola::os::utf8ToUtf16(file.string()));
        return 0;
    }
    // From here on the old state is given up, so this must stay below the check of both streams.
    // The old calibration set and model go before the new model is copied in.
    DeleteCalibrationData(GetCalibrationList(ctx), ctx);
    DeleteModel(ctx);
    const CVQVar model = GetModelNode(ctx);
    model.CopyFrom(staging);
    staging.Remove(1);
    // A count beyond the columns the file holds (a damaged file) would have
    // the panels name and lay out columns without end.
    const CVQVar count = model["CountCols"];
    // The count is only ever lowered. With 3 names, a widest row of 4 values and a stored count of
    // 1000 it becomes 4; a count of 2 stays 2, and a missing count is not created.
    if (count.Exists() && static_cast<int32_t>(count) > HeldColumns(model)) count = HeldColumns(model);
    RestoreCalibrationFromModel(ctx);
    m.m_bModelToEngine = 1;
    temp["ModelData"]["Loaded"] = 0;
    return 0;
}

void RegisterModelFileType() {
    // In a DefaultIcon value a negative number after the comma names the icon by resource id, not
    // by its position in the module.
    const std::string icon = (kestrola::os::installRoot() / "MODULES/COMMON/CUSTOM/VQMultivariate.so").string() + ",-333";
    const std::u16string value = u"Kestrola6 PLS model", wideIcon = kestrola::os::utf8ToUtf16(icon);
    kestrola::os::regSetString(HKEY_CLASSES_ROOT, u".K6P", u"", value);
    kestrola::os::regSetString(HKEY_CLASSES_ROOT, u".K6P\\DefaultIcon", u"", wideIcon);
    // The desktop's file types, as the program's own are: the model files
    // named and shown with the module's picture (calibration points and
    // their regression line on a page).
    static const std::string kPicture =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        "<path d=\"M12 4 H42 L54 16 V60 H12 Z\" fill=\"#ffffff\" stroke=\"#4a4a4a\" stroke-width=\"2\"/>\n"
        "<path d=\"M42 4 V16 H54\" fill=\"#dddddd\" stroke=\"#4a4a4a\" stroke-width=\"2\"/>\n"
        "<path d=\"M18 48 L48 20\" stroke=\"#2f6fb3\" stroke-width=\"3\"/>\n"
        "<circle cx=\"22\" cy=\"42\" r=\"3\" fill=\"#c1121f\"/>\n"
        "<circle cx=\"30\" cy=\"38\" r=\"3\" fill=\"#c1121f\"/>\n"
        "<circle cx=\"37\" cy=\"27\" r=\"3\" fill=\"#c1121f\"/>\n"
        "<circle cx=\"45\" cy=\"25\" r=\"3\" fill=\"#c1121f\"/>\n"
        "</svg>\n";
    kestrola::registration::RegisterModuleFileType(
        {"pls", "Kestrola6 PLS model", "application/x-kestrola6-pls", ".K6P", kPicture});
}

// ---- Concentration tables ----------------------------------------------------------------

std::u16string ConcentrationText(CVQStatus* ctx, char16_t separator) {
    const CVQVar c = GetConcentrationNode(ctx);
    const int32_t rows = c["Matrix"].GetSize(), columns = c["CountCols"];
    std::u16string text;
    if (rows < 1) return text;
    // Each name is preceded by the separator, so the first line starts with one, which is how
    // ReadTable recognises a header. With tabs, one row under A and B reads "\tA\tB", then
    // "S1\t1.000000\t2.000000". Without names the first line is empty.
    for (int32_t i = 0; i < c["Cols"].GetSize(); ++i) text += separator + WideText(c["Cols"][i]);
    for (int32_t r = 0; r < rows; ++r) {
        text += u"\n";
        // With no columns, each row is still given its line break, but neither a label nor values.
        if (columns < 1) continue;
        text += WideText(c["Rows"][r]);
        for (int32_t col = 0; col < columns; ++col) {
            const CVQVar cell = c["Matrix"][r][col];
            // This writes the zero into the live table and not just into the text, so building the
            // text fills the gaps in the matrix.
            if (!cell.Exists()) cell = 0;
            char value[64];
            // Rounding to single precision also bounds the length: the largest float takes 39
            // digits, a point and 6 decimals, which with a sign fits in the 64 characters. A large
            // double could need over 300.
            std::snprintf(value, sizeof value, "%f", static_cast<double>(static_cast<float>(static_cast<double>(cell))));
            text += separator + Widen(value);
        }
    }
    return text;
}

int32_t SaveConcentrationFile(const std::filesystem::path& file, CVQStatus* ctx) {
    std::string text;
    // Tabs match the separator FromFile picks for ".txt". The line ends are widened to CR LF here,
    // because ConcentrationText uses bare line feeds.
    for (char c : kestrola::os::utf16ToCp1252(ConcentrationText(ctx, u'\t'))) {
        if (c == '\n') text += '\r';
        text += c;
    }
    VQWriteKeptFile(SoloRoot(), ctx, file, text);
    return 0;
}

int32_t CopyConcentrationTable(CVQStatus* ctx) {
    // Written with commas, every one of which (also one in a name) becomes a tab.
    std::u16string text = ConcentrationText(ctx, u',');
    std::replace(text.begin(), text.end(), u',', u'\t');
    CopyTextToClipboard(text);
    return 0;
}

int32_t CommitConcentrationTable(CVQStatus* ctx) {
    const CVQVar live = GetConcentrationNode(ctx), staged = SoloLocals(ctx)["Temp"]["PLS.Concentration"];
    live["Matrix"].CopyFrom(staged["Matrix"]);
    // Names are staged only if the source had a header. Without one, the live names stay and only
    // the values and the column count change.
    for (const char* name : {"Rows", "Cols"})
        if (staged[name].Exists()) live[name].CopyFrom(staged[name]);
    live["CountCols"].CopyFrom(staged["CountCols"]);
    return 0;
}

int32_t PasteConcentrationTable(const std::u16string& clip, CVQStatus* ctx) {
    // An empty clipboard leaves both the live table and anything still staged as they are.
    if (clip.empty()) return 0;
    const CVQVar staged = SoloLocals(ctx)["Temp"]["PLS.Concentration"], live = GetConcentrationNode(ctx);
    staged.Remove(1);
    ReadTable(FromClipboard(clip), staged, "Matrix");
    // Pasting needs the same number of rows and columns as the live table. On a mismatch the live
    // table is left alone and the pasted one stays in Temp.
    if (RowsRead(staged, "Matrix") == live["Rows"].GetSize() &&
        static_cast<int32_t>(staged["CountCols"]) == static_cast<int32_t>(live["CountCols"]))
        CommitConcentrationTable(ctx);
    else
        RequestDialog(ctx, 98);
    return 0;
}

int32_t LoadConcentrationFile(const std::filesystem::path& file, CVQStatus* ctx) {
    const std::optional<TableText> text = FromFile(file, ctx);
    if (!text) return 0;
    const CVQVar staged = SoloLocals(ctx)["Temp"]["PLS.Concentration"];
    staged.Remove(1);
    ReadTable(*text, staged, "Matrix");
    // Only the rows are compared; the column count is taken over from the file. With 5 live rows,
    // a file of 6 asks through dialog 92 and one of 4 through dialog 89, while the staged table
    // waits for follow-up 91 or 94 to commit it.
    const int32_t read = RowsRead(staged, "Matrix"), rows = GetConcentrationNode(ctx)["Rows"].GetSize();
    if (read > rows)
        RequestDialog(ctx, 92);
    else if (read < rows)
        RequestDialog(ctx, 89);
    else
        CommitConcentrationTable(ctx);
    return 0;
}

int32_t CheckKnownTable(CVQStatus* ctx, bool forceRows, bool forceColumns) {
    const CVQVar staged = SoloLocals(ctx)["Temp"]["PLS.Prediction"];
    const int32_t m = RowsRead(staged, "KnownMatrix"), c = staged["CountCols"];
    const CVQVar p = GetPredictionNode(ctx), model = GetModelNode(ctx);
    // The expected shape comes from the prediction if there is one, otherwise from the model. With
    // neither, the table is refused through dialog 108, even when both force flags are set.
    int32_t r = 0, w = 0;
    if (p["ApplyMatrix"].Exists()) {
        r = p["ApplyMatrix"].GetSize();
        w = p["CountCols"];
    } else if (!model["Rows"].Exists()) {
        RequestDialog(ctx, 108);
        return 0;
    } else {
        r = model["Rows"].GetSize();
        w = model["CountCols"];
    }
    // Rows are settled before columns, and one question is asked at a time. If 5 rows are
    // expected, 6 staged ones give dialog 110 and 4 give 113; the column test below works the same
    // way with 116 and 119.
    if (!forceRows && r != m) {
        RequestDialog(ctx, r < m ? 110 : 113);
        return 0;
    }
    if (!forceColumns && w != c) {
        RequestDialog(ctx, w < c ? 116 : 119);
        return 0;
    }
    CommitKnownTable(ctx);
    return 0;
}

int32_t LoadKnownFile(const std::filesystem::path& file, CVQStatus* ctx) {
    const std::optional<TableText> text = FromFile(file, ctx);
    if (!text) return 0;
    const CVQVar staged = SoloLocals(ctx)["Temp"]["PLS.Prediction"];
    staged.Remove(1);
    ReadTable(*text, staged, "KnownMatrix");
    return CheckKnownTable(ctx, false, false);
}

int32_t PasteKnownTable(const std::u16string& clip, CVQStatus* ctx) {
    if (clip.empty()) return 0;
    const CVQVar staged = SoloLocals(ctx)["Temp"]["PLS.Prediction"], p = GetPredictionNode(ctx);
    staged.Remove(1);
    ReadTable(FromClipboard(clip), staged, "KnownMatrix");
    // A text without rows matches no prediction's shape, not even the empty
    // one before any prediction, and replaces no known values.
    const int32_t rows = RowsRead(staged, "KnownMatrix");
    // Stricter than loading a file: the shape must equal that of the prediction, with no fallback
    // to the model and no way to force it.
    if (rows > 0 && rows == p["ApplyMatrix"].GetSize() &&
        static_cast<int32_t>(staged["CountCols"]) == static_cast<int32_t>(p["CountCols"]))
        CommitKnownTable(ctx);
    else
        RequestDialog(ctx, 98);
    return 0;
}

// ---- Commands ----------------------------------------------------------------------------

int32_t OperPLSProc(void* object, int32_t command, int32_t param, CVQStatus* ctx) {
    // The cast is unchecked, so whoever registers or calls this must pass a CVQManager as the
    // object.
    return OperPLS(*static_cast<CVQManager*>(object), command, param, ctx);
}

int32_t OperPLS(CVQManager& m, int32_t command, int32_t param, CVQStatus* ctx) {
    if (!SoloRoot() || !ctx) return 0;
    const CVQVar params = SoloParams(ctx);
    const CVQVar concentration = GetConcentrationNode(ctx);
    const std::u16string textFilter = u"Text files (*.txt)|*.txt|All Files (*.*)|*.*||";
    const std::u16string modelFilter = u"PLS Model (*.k6p)|*.k6p|";
    switch (command) {
        case VQI_SOLO_PLS_CHECK: {
            const CVQVar check = params["PLSCheck"];
            // Switches between 1 and 2. Any value other than 1 becomes 1, so the first press on an
            // unset check turns it on.
            check = static_cast<int32_t>(check) == 1 ? 2 : 1;
            ShowAnalysisResults(m, VQ_SOLO_PLS, static_cast<int32_t>(check) == 1 ? 1 : 2, ctx);
            break;
        }
        case VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION:
        case VQI_SOLO_SHOW_SCATTER_PLS:
            ShowPLSPrediction(params["PLSMode"], ActiveImage(ctx), ctx);
            MakeAnalysisPlotExclusive(VQ_SOLO_PLS, ctx);
            break;
        case VQI_SOLO_PLS_CALIBRATION_DELETE:
            DeleteCalibrationData(GetCalibrationList(ctx), ctx);
            break;
        case VQI_SOLO_PLS_CALIBRATION_CONC_OPEN:
            if (auto path = FileDialog(false, u"*.txt", u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", u"txt", ctx))
                LoadConcentrationFile(kestrola::os::utf16ToUtf8(*path), ctx);
            break;
        case VQI_SOLO_PLS_CALIBRATION_CONC_SAVE:
            if (auto path = FileDialog(true, u"concentration.txt", textFilter, u"txt", ctx))
                SaveConcentrationFile(kestrola::os::utf16ToUtf8(*path), ctx);
            break;
        case VQI_SOLO_PLS_CALIBRATION_CONC_DELETE:
            // A cleared table keeps one column, not none.
            concentration["CountCols"] = 1;
            for (const char* name : {"Matrix", "Rows", "Cols"}) concentration[name].Remove(1);
            break;
        case VQI_SOLO_PLS_CALIBRATION_CONC_COPY:
            CopyConcentrationTable(ctx);
            break;
        case VQI_SOLO_PLS_CALIBRATION_CONC_PASTE:
            {
                std::u16string clip;
                PasteTextFromClipboard(clip);
                PasteConcentrationTable(clip, ctx);
            }
            break;
        case VQI_SOLO_PLS_MODELSTAT_DELETE:
            DeleteModel(ctx);
            break;
        case VQI_SOLO_PLS_MODELSTAT_OPEN:
            // Opening a model runs in three steps: this one asks before an existing model is lost,
            // OPEN_CHECK asks before calibration data is lost, and OPEN_FILE shows the file
            // dialog. A step with nothing to ask calls the next directly; otherwise follow-up 103
            // or 106 resumes the chain.
            if (GetModelNode(ctx)["model_pls"].Exists())
                RequestDialog(ctx, 102);
            else
                OperPLS(m, VQI_SOLO_PLS_MODELSTAT_OPEN_CHECK, 0, ctx);
            break;
        case VQI_SOLO_PLS_MODELSTAT_OPEN_CHECK: {
            // Calibration data means at least one spectrum or one concentration above zero. A
            // table holding only zeros does not trigger the question.
            bool data = CountCalibrationSpectra(GetCalibrationList(ctx), ctx) > 0;
            const CVQVar matrix = concentration["Matrix"];
            for (int32_t r = 0; r < matrix.GetSize() && !data; ++r)
                for (int32_t c = 0; c < matrix[r].GetSize() && !data; ++c)
                    if (static_cast<double>(matrix[r][c]) > 0.0) data = true;
            if (data)
                RequestDialog(ctx, 105);
            else
                OperPLS(m, VQI_SOLO_PLS_MODELSTAT_OPEN_FILE, 0, ctx);
            break;
        }
        case VQI_SOLO_PLS_MODELSTAT_OPEN_FILE:
            if (auto path = FileDialog(false, u"*.k6p", modelFilter, u"k6p", ctx))
                LoadModelFile(m, kestrola::os::utf16ToUtf8(*path), ctx);
            break;
        case VQI_SOLO_PLS_MODELSTAT_SAVE:
            if (auto path = FileDialog(true, u"model.k6p", modelFilter, u"k6p", ctx))
                SaveModelFile(kestrola::os::utf16ToUtf8(*path), ctx);
            break;
        case VQI_SOLO_PLS_MODELSTAT_COPY:
        case VQI_SOLO_PLS_MODELSTAT_STATSAVE: {
            std::u16string text;
            StatisticsReport(text, ctx);
            // Commas become tabs for both commands, semicolons only when saving, so copied text
            // keeps its semicolons.
            for (char16_t& c : text)
                if (c == u',' || (command == VQI_SOLO_PLS_MODELSTAT_STATSAVE && c == u';')) c = u'\t';
            if (command == VQI_SOLO_PLS_MODELSTAT_COPY) {
                CopyTextToClipboard(text);
            } else if (auto path = FileDialog(true, u"statistics.txt", textFilter, u"txt", ctx)) {
                std::string bytes;
                // Written as UTF-16 with the low byte first, so "A" becomes the bytes 41 00. No
                // byte order mark is added here.
                for (char16_t c : text) {
                    bytes += static_cast<char>(c & 0xFF);
                    bytes += static_cast<char>(c >> 8);
                }
                VQWriteKeptFile(SoloRoot(), ctx, kestrola::os::utf16ToUtf8(*path), bytes);
            }
            break;
        }
        case VQI_SOLO_PLS_PREDICTION_COPY:
        case VQI_SOLO_PLS_PREDICTION_SAVE: {
            std::u16string text;
            FormatPLSPrediction(text, ctx);
            if (command == VQI_SOLO_PLS_PREDICTION_COPY) {
                CopyTextToClipboard(text);
            } else if (auto path = FileDialog(true, u"prediction.txt", textFilter, u"txt", ctx)) {
                // A text file of the suite: every line ends in CR LF, whether the
                // text ended it so or with a bare line feed.
                const std::string narrow = kestrola::os::utf16ToCp1252(text);
                std::string bytes;
                for (size_t i = 0; i < narrow.size(); ++i) {
                    // A CR before an LF is skipped because the LF adds its own: "a\r\nb\n" becomes
                    // "a\r\nb\r\n" with no doubled CR. A CR that stands alone is kept.
                    if (narrow[i] == '\r' && i + 1 < narrow.size() && narrow[i + 1] == '\n') continue;
                    if (narrow[i] == '\n') bytes += '\r';
                    bytes += narrow[i];
                }
                VQWriteKeptFile(SoloRoot(), ctx, kestrola::os::utf16ToUtf8(*path), bytes);
            }
            break;
        }
        case VQI_SOLO_PLS_PREDICTION_DELETE:
            DeleteAnalysisResults(m, VQ_SOLO_PLS, ctx);
            GetPredictionNode(ctx).Remove(1);
            break;
        case VQI_SOLO_PLS_KNOWN_LOAD:
            if (auto path = FileDialog(false, u"*.txt", textFilter, u"txt", ctx))
                LoadKnownFile(kestrola::os::utf16ToUtf8(*path), ctx);
            break;
        case VQI_SOLO_PLS_KNOWN_PASTE:
            {
                std::u16string clip;
                PasteTextFromClipboard(clip);
                PasteKnownTable(clip, ctx);
            }
            break;
        case VQI_SOLO_PLS_KNOWN_DELETE:
            GetPredictionNode(ctx)["KnownMatrix"].Remove(1);
            break;
        case VQI_SOLO_PLS_CREATEMODEL: {
            // The log object lives until the end of this case, so a run started directly falls
            // within it. A run confirmed through follow-up 97 goes straight to CREATEMODEL_RUN
            // without it.
            CVQOperationLog log(0, "PLS", "Create model", "Start", ctx);
            if (m.m_bModelCreated == 1)
                RequestDialog(ctx, 95);
            else
                OperPLS(m, VQI_SOLO_PLS_CREATEMODEL_RUN, 0, ctx);
            break;
        }
        case VQI_SOLO_PLS_CREATEMODEL_RUN:
            // The factor count is stored with the model before the run; APPLYMODEL does the same
            // with the prediction node.
            GetModelNode(ctx)["PLSCount"] = static_cast<int32_t>(params["PLSCount"]);
            CreatePLSModel(m, params["PLSMode"], params["PLSCount"], ctx);
            break;
        case VQI_SOLO_PLS_RESTOREDATA:
            DeleteCalibrationData(GetCalibrationList(ctx), ctx);
            RestoreCalibrationFromModel(ctx);
            break;
        case VQI_SOLO_PLS_APPLYMODEL: {
            // The id goes to the log by address and is tested only afterwards, so the value the
            // log leaves there is the one used. With -1 nothing is applied.
            int32_t id = ActiveImage(ctx);
            CVQOperationLog log("PLS", "Apply model", &id, ctx);
            // A refused operation does not run.
            if (log.IsRefused() || id == -1) break;
            GetPredictionNode(ctx)["PLSCount"] = static_cast<int32_t>(params["PLSCount"]);
            ApplyPLSModel(m, id, params["PLSCount"], ctx);
            break;
        }
        default:
            break;
    }
    (void)param;
    return 0;
}

// Resumes an operation that stopped at RequestDialog, using what it left in Temp. The param is
// used only as the id for the calibration cases 83, 84 and 88; other numbers do nothing.
int32_t PLSDialogFollowUp(CVQManager& m, int32_t command, int32_t param, CVQStatus* ctx) {
    switch (command) {
        case 83: AppendCalibrationData(param, ctx); break;
        case 84:
        case 88: OverwriteCalibrationData(param, ctx); break;
        case 91:
        // Commits the staged table without comparing shapes again, since the button already
        // accepted the difference.
        case 94: CommitConcentrationTable(ctx); break;
        case 97: OperPLS(m, VQI_SOLO_PLS_CREATEMODEL_RUN, 0, ctx); break;
        case 103: OperPLS(m, VQI_SOLO_PLS_MODELSTAT_OPEN_CHECK, 0, ctx); break;
        case 106: OperPLS(m, VQI_SOLO_PLS_MODELSTAT_OPEN_FILE, 0, ctx); break;
        case 112:
        case 115:
        case 118:
        // Both checks are forced at once, so accepting a difference in rows also accepts one in
        // columns without a second question.
        case 121: CheckKnownTable(ctx, true, true); break;
        default: break;
    }
    return 0;
}
