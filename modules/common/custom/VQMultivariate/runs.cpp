// The analysis runs: the data go out as an exchange file in a private
// folder of the run, the engine gets its scripts one by one, and the answers
// are parsed with bounds into the result blocks and statistics of the tree.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "modules/common/custom/VQMultivariate/answer_reader.h"
#include "modules/common/custom/VQMultivariate/line_access.h"
#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_par.h"

namespace {

// The value counts towards total, which defaults to 100, so most callers pass plain percentages; a
// loop can pass its own count instead, as ImportPreprocessedCopy does with line and lines. The
// const_cast only fits the text to the parameter type of RootCall.
void Progress(CVQStatus* ctx, int32_t value, int32_t total = 100, const char* text = nullptr) {
    SoloRoot()->RootCall(VQR_PROGRESS, ctx, value, total, const_cast<char*>(text), nullptr, nullptr, nullptr);
}

// sum[p] += xs[0][p], then += xs[1][p] and so on for the m (at most 4)
// lines, each sum loaded and stored once: the same additions in the same
// order as adding the lines one after the other. Four doubles at a time
// where the processor has AVX, else two with SSE2.
constexpr int32_t kFusedLines = 4;

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute compiles this one function with AVX instructions whatever the build flags
// are, so it may run only after the processor check in AddLines; elsewhere it would stop on an
// illegal instruction. The restrict promise means that sum must not overlap the lines.
__attribute__((target("avx"))) void AddLinesAvx(double* __restrict sum, const float* const* xs, int32_t m,
                                                int32_t n) {
    int32_t p = 0;
    // Whole groups of four only, so nothing past n is touched: with n = 10 this loop handles 0 to
    // 7 and the scalar loop below takes 8 and 9.
    for (; p + 4 <= n; p += 4) {
        __m256d s = _mm256_loadu_pd(sum + p);
        // The floats are widened to double before the addition, which is exact, and the lines are
        // added in the order of q, so the rounding matches that of the scalar loop. The loads are
        // unaligned ones because x may start at an arbitrary float.
        for (int32_t q = 0; q < m; ++q) s = _mm256_add_pd(s, _mm256_cvtps_pd(_mm_loadu_ps(xs[q] + p)));
        _mm256_storeu_pd(sum + p, s);
    }
    for (; p < n; ++p)
        for (int32_t q = 0; q < m; ++q) sum[p] += xs[q][p];
}
#endif

void AddLines(double* __restrict sum, const float* const* xs, int32_t m, int32_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Asked once per process, at the first call; the initialisation of a local static is
    // thread-safe, and later calls only read the flag.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        AddLinesAvx(sum, xs, m, n);
        return;
    }
#endif
    int32_t p = 0;
#ifdef __SSE2__
    // Pairs only: with n = 7 this loop ends at p = 6 and the scalar loop adds the last point.
    // Without SSE2 p is still 0 there and the scalar loop does the whole line.
    for (; p + 2 <= n; p += 2) {
        __m128d s = _mm_loadu_pd(sum + p);
        for (int32_t q = 0; q < m; ++q) {
            // Loads exactly eight bytes, that is two floats, through the double load. A full
            // four-float load would read past the end of the line at the last pair.
            const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(xs[q] + p)));
            s = _mm_add_pd(s, _mm_cvtps_pd(v));
        }
        _mm_storeu_pd(sum + p, s);
    }
#endif
    for (; p < n; ++p)
        for (int32_t q = 0; q < m; ++q) sum[p] += xs[q][p];
}

// The sums of lines by component and the members of each. A line that
// lasts waits in its component's queue until a few have come, which are
// then added in one pass; a line that does not last is added at once,
// after the lines waiting before it. Flush before the lines go.
class CVQComponentSums {
public:
    // One flat array of count x points sums, component k starting at k * points. The cast to
    // size_t comes before the multiplication so that the product is not formed in 32 bits.
    CVQComponentSums(int32_t count, int32_t points)
        : m_nPoints(points),
          m_Sums(static_cast<size_t>(count) * points, 0.0),
          m_Members(static_cast<size_t>(count), 0),
          m_Queues(static_cast<size_t>(count)) {}

    // k must lie in 0..count-1; both users see to that before the call. The member is counted at
    // once, even while its values still wait in the queue, and a line shorter than m_nPoints
    // counts as a full member, its absent points adding nothing to the sum.
    void Add(int32_t k, const float* x, int32_t n, bool lasting) {
        ++m_Members[static_cast<size_t>(k)];
        std::vector<const float*>& queue = m_Queues[static_cast<size_t>(k)];
        const int32_t used = std::min(n, m_nPoints);
        // A short line must not enter the queue, because Flush reads m_nPoints values from each
        // pointer in it. Flushing first keeps the additions in the order in which the lines came,
        // so the rounding does not depend on which lines last.
        if (!lasting || used != m_nPoints) {
            Flush(k);
            AddLines(Sum(k), &x, 1, used);
            return;
        }
        queue.push_back(x);
        // The queue never grows beyond kFusedLines, so Flush hands AddLines at most four lines.
        if (static_cast<int32_t>(queue.size()) == kFusedLines) Flush(k);
    }
    // Has to run while the queued lines are still held and before Total is read: until then
    // Members already counts the waiting lines but the sums lack them. Both users hand it to
    // ForEachHeldLine as the second callback.
    void FlushAll() {
        for (size_t k = 0; k < m_Queues.size(); ++k) Flush(static_cast<int32_t>(k));
    }
    double Total(int32_t k, int32_t p) const { return m_Sums[static_cast<size_t>(k) * m_nPoints + p]; }
    int32_t Members(int32_t k) const { return m_Members[static_cast<size_t>(k)]; }

private:
    double* Sum(int32_t k) { return m_Sums.data() + static_cast<size_t>(k) * m_nPoints; }
    void Flush(int32_t k) {
        std::vector<const float*>& queue = m_Queues[static_cast<size_t>(k)];
        if (queue.empty()) return;
        AddLines(Sum(k), queue.data(), static_cast<int32_t>(queue.size()), m_nPoints);
        queue.clear();
    }

    int32_t m_nPoints;
    std::vector<double> m_Sums;
    std::vector<int32_t> m_Members;
    // Borrowed pointers into the lines, not copies, so they are good only as long as the lines are
    // held.
    std::vector<std::vector<const float*>> m_Queues;
};

void Pane(CVQStatus* ctx, const char* text) { Cur(ctx)["Info"]["Pane"][0] = text; }

// The text is taken as Windows-1252, the same reading that CVQStep uses for scripts and answers.
// The converted string is a local that lives until ShowMessage returns.
void Box(CVQStatus* ctx, const std::string& text, const char16_t* title, uint32_t type) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
    SoloRoot()->ShowMessage(wide.c_str(), ctx, title, type, 0, 0, VQB_WIDE, 0);
}

// Leaves the error in the Temp locals, as a dialog code and the engine's own text, instead of
// showing a box. The steps that call it then return S_OK, so the HRESULT alone does not tell that
// the engine refused a script.
void StoreEngineError(CVQStatus* ctx, const std::string& answer) {
    const CVQVar temp = SoloLocals(ctx)["Temp"];
    temp["PLSDialog"] = VQI_SOLO_PLS_DIALOG_ERROR_SOLO;
    temp["SoloError"] = answer.c_str();
}

// One engine step: the script (lower-cased unless told otherwise) in, the
// answer (narrow) out; both go to the debug log when asked.
struct CVQStep {
    CVQManager& m;
    CVQStatus* ctx;
    int32_t result = 0;
    // Lower-casing covers the whole script, file path included, which is why IsScriptSafePath
    // turns down folders with capitals. The converted text is kept in a local so that the same
    // string goes to the log and to the engine.
    std::string Run(const std::string& script, bool lower = true, bool log = false) {
        const std::string text = lower ? Lower(script) : script;
        const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
        if (log) WriteDebugLog(ctx, wide);
        result = m.RunScript(wide);
        std::string answer = m.GetNarrowAnswer();
        // The log switch is asked here first so that a long answer, such as the scores of a big
        // map, is not converted for nothing.
        if (log && DebugLogOn(ctx)) WriteDebugLog(ctx, kestrola::os::cp1252ToUtf16(answer));
        return answer;
    }
};

// The exchange file saved through the exchange module; false when it is missing afterwards.
bool SaveExchangeFile(int32_t id, const std::filesystem::path& file, CVQStatus* ctx) {
    // Not const, since the parameter list takes a plain void pointer to its characters; the string
    // has to outlive the CallModule below.
    std::u16string wide = kestrola::os::utf8ToUtf16(file.string());
    CVQParList params("Mode", CVQPar(int32_t{1}), "DataID", CVQPar(id), "FileName",
                      CVQPar(static_cast<void*>(wide.data())));
    SoloRoot()->CallModule("VQExchanger", "LoadSave", &params, ctx, 0);
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

// The preprocessing script of a template, or an empty text.
std::string PreprocessingScript(const char* format, int32_t mode) {
    // Bits 1, 2 and 4 of the mode choose normalize, mean center and autoscale, and their number is
    // the cell size the template declares. Mode 5 gives 1 + 0 + 1 = 2, hence size "[1,2]" with the
    // normalize and autoscale cells. Mode 8 alone gives 0 and so an empty text.
    const int32_t bits = (mode & 1) + ((mode >> 1) & 1) + ((mode >> 2) & 1);
    if (bits == 0) return {};
    return Fill(format, bits, (mode & 1) ? "<td class=\"string\">normalize</td>" : "",
                (mode & 2) ? "<td class=\"string\">mean center</td>" : "",
                (mode & 4) ? "<td class=\"string\">autoscale</td>" : "");
}

// The marks go to the active image, whatever id the run worked on: the current stamp of its matrix
// and the history mark, under the names belonging to this analysis.
void SetMarks(int32_t index, CVQStatus* ctx) {
    const CVQVar active = Cur(ctx)["Datas"][ActiveImage(ctx)];
    const CVQAnalysisNames& a = Analysis(index);
    active["MVA"][a.dirty] = active["Matrix"].GetStamp();
    active["MVA"][a.dirtyTime] = GetHistoryMark(ctx);
}

// The slots are the number of cells and then the three cells, in the order in which
// PreprocessingScript fills them. The script leaves its result in the engine variable temp, which
// the assign text picks up.
constexpr const char* kPcaPrepro =
    "\t\t\tpprocell = '<prepro class=\"cell\" size=\"[1,%i]\">\t\t\t<tr>%s%s%s\t\t\t</tr>\t\t\t</prepro>';"
    "\t\t\tscript_pp = @evriscript('preprocess');\t\t\tscript_pp(1).step_mode = '\"calibrate\"';"
    "\t\t\tscript_pp(1).x         =  pprocell;\t\t\tscript_pp = script_pp.execute;"
    "\t\t\ttemp = script_pp.steps(1).ppro;\t\t\ttemp(1).userdata.normtype = '[1]';\t\t\t";
// Slots in order: file path, preprocessing text or nothing, engine name of the analysis, number of
// components, assign text or nothing. The types and the order must match the Fill call in
// ComponentRunSteps.
constexpr const char* kPcaScript =
    "\t\t\t:plain;\t\t\tx1 = '%s';\t\t\t%s\t\t\tscript_pca = @evriscript( '%s');"
    "\t\t\tscript_pca(1).step_mode = '\"calibrate\"';\t\t\tscript_pca(1).x = x1;\t\t\tncomp = '[%i]';"
    "\t\t\tscript_pca(1).ncomp = ncomp;\t\t\tscript_pca(1).options.plots  = '\"none\"';\t\t\t%s"
    "\t\t\tscript_pca = script_pca.execute; \t\t\t";
// Only to be inserted together with kPcaPrepro, which creates temp; without it the variable would
// be undefined or left from something else. The same holds for the two other assign texts and
// their templates.
constexpr const char* kPcaAssign = "\t\t\tscript_pca(1).options.preprocessing  = temp;\t\t\t";

constexpr const char* kHcaPrepro =
    "\t\t\tpprocell = '<prepro class=\"cell\" size=\"[1,%d]\">\t\t\t<tr>\t\t\t%s%s%s\t\t\t</tr>\t\t\t</prepro>';"
    "\t\t\tscript_pp = @evriscript('preprocess');\t\t\tscript_pp(1).step_mode = '\"calibrate\"';"
    "\t\t\tscript_pp(1).x         =  pprocell;\t\t\tscript_pp = script_pp.execute;"
    "\t\t\ttemp = script_pp.steps(1).ppro;\t\t\ttemp(1).userdata.normtype = '[1]';\t\t";
constexpr const char* kHcaAssign = "\t\t\tscript(1).options.preprocessing  = temp;\t\t";
// Three slots: file path, preprocessing text, assign text. The cluster count is not among them,
// because the answer holds the classes for the tree's levels and HcaRunSteps picks the row for k
// afterwards.
constexpr const char* kHcaScript =
    "\t\t    :plain;\t\t\tx1 = '%s';\t\t\t%s\t\t\tscript = @evriscript('cluster');"
    "\t\t\tscript(1).step_mode = '\"calibrate\"';\t\t\tscript(1).x       = x1;\t\t\tncomp = '[2]';"
    "\t\t\tscript(1).options.plots = '\"none\"';\t\t\t%s\t\t\tscript = script.execute;\t\t";

// This template uses the name script for the preprocessing step, and kDcaScript assigns script
// anew after it. That works because the result has already been taken out into temp.
constexpr const char* kDcaPrepro =
    "\t\t\t\t\tpprocell = '<prepro class=\"cell\" size=\"[1,%i]\">\t\t\t\t\t  <tr>\t\t\t\t\t\t%s%s%s"
    "\t\t\t\t\t  </tr>\t\t\t\t\t</prepro>';\t\t\t\t\tscript = @evriscript('preprocess');"
    "\t\t\t\t\tscript(1).step_mode = '\"calibrate\"';\t\t\t\t\tscript(1).x         =  pprocell;"
    "\t\t\t\t\tscript = script.execute;\t\t\t\t\ttemp = script.steps(1).ppro;\t\t\t\t";
constexpr const char* kDcaAssign = "script(1).options.preprocessing = temp;";
// Slots: file path, preprocessing text, number of classes, assign text. The last statement asks
// for the classes, so one step both runs the analysis and returns them.
constexpr const char* kDcaScript =
    "\t\t\t\t   :xml;\t\t\t\t\tx1 = '%s';\t\t\t\t\t%s\t\t\t\t\tscript = @evriscript('cluster_img');"
    "\t\t\t\t\tscript(1).step_mode = '\"calibrate\"';\t\t\t\t\tscript(1).x       = x1;"
    "\t\t\t\t\tscript(1).nclusters = '[%d]';\t\t\t\t\tscript(1).options.plots  = '\"none\"';"
    "\t\t\t\t\t%s\t\t\t\t\tscript = script.execute;\t\t\t\t\tscript.steps(1).clas;\t\t\t\t";

// Holds the busy word for a run and clears it on every way out.
struct CVQBusy {
    CVQManager& m;
    // A plain flag and not a counter, so holders must not nest. The runs create it after taking
    // the engine lock; as locals go in reverse order, the word is cleared while the lock is still
    // held.
    explicit CVQBusy(CVQManager& manager) : m(manager) { m.m_bBusy = 1; }
    ~CVQBusy() { m.m_bBusy = 0; }
};

// True means that the run has to stop; the user has then already been told, so callers just return
// their failure.
bool RefuseWithoutFolder(const CVQExchangeFolder& folder, CVQStatus* ctx) {
    if (folder.Ok()) return false;
    Box(ctx, "No private folder for the exchange files could be made; the analysis does not run.", u"Error",
        MB_OK | MB_ICONERROR);
    return true;
}

// The preprocessed copy: duplicated with "_pre" and filled from the
// engine's "solooutput.csv"; saved and shown. False when the copy or its
// values cannot be had: a copy holding the unprocessed values is not shown
// as the preprocessed one.
// The engine's preprocessed values are no pixels: a copy of a grey or colour
// map gets a float block of as many values for them.
void FloatValues(const CVQVar& values) {
    // The block is fetched only to learn its kind and count and is given back before a new one is
    // made. The new block does not carry the old values over; the caller fills it from the
    // engine's file.
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
    if (count > 0 && (kind & VQ_KIND_MASK) != VQ_FLOAT) CVQBlock(values, VQT_NEW_BLOCK, VQ_FLOAT, count);
}

bool ImportPreprocessedCopy(CVQManager& m, int32_t id, CVQStatus* ctx) {
    CVQVar copy;
    int32_t copyID = 0;
    SoloRoot()->DataOperation(VQD_DUPLICATE, id, ctx, &copy, &copyID, 0, u"_pre", nullptr, nullptr);
    if (copyID <= 0) return false;
    const CVQVar data = Cur(ctx)["Datas"][copyID];
    // The export step gives a bare file name, and the file is looked for in the manager's write
    // folder, not in the private folder of the run. The folder's destructor therefore does not
    // reach it, and it is removed by hand below.
    const std::filesystem::path file = kestrola::os::utf16ToUtf8(m.m_strWriteFolder + u"solooutput.csv");
    std::ifstream in(file);
    bool filled = static_cast<bool>(in);
    if (in) {
        const int32_t points = AxisPoints(data);
        const CVQVar axis0 = data["Matrix"]["Axis"][0];
        const CVQVar values = axis0["Values"];
        // Has to come before the block is opened for editing, since it may replace the block.
        FloatValues(values);
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t total = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED, &kind);
        if (block && points > 0 && (kind & VQ_KIND_MASK) == VQ_FLOAT) {
            const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
            int32_t linePoints = points;
            // Works on the opened block and ends with this scope, before the copy is saved and
            // shown. Where the block is unusable no access is built, so the else branch releases
            // it directly.
            CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &linePoints,
                                   &mask, &real, &lookUp);
            const int32_t lines = LineCount(data, total, points);
            std::string text;
            size_t at = 0;
            for (int32_t line = 0; line < lines; ++line) {
                int32_t lineTotal = lines;
                float* x = access.GetLine(line, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
                // The copy's existence is asked for on each line, so that the loop ends when the
                // copy goes away during the run.
                if (!x || !data.Exists()) break;
                Progress(ctx, line, lines);
                for (int32_t p = 0; p < points; ++p) {
                    // The file is read as one stream of numbers, so its rows need not match the
                    // spectra. An empty row leaves at >= size and the loop fetches the next one.
                    // At the end of the file the text is cleared, which the check after the loop
                    // takes as the end.
                    while (at >= text.size()) {
                        if (!std::getline(in, text)) {
                            text.clear();
                            break;
                        }
                        at = 0;
                    }
                    if (text.empty()) break;
                    // For the row "1.5,2" the comma is at 3, giving the field "1.5" and at = 4;
                    // then no comma is found, the field is "2" and at = 5, the row's size, which
                    // makes the next point fetch a new row. A trailing comma also ends at the
                    // size, so it adds no empty field.
                    const size_t comma = text.find(',', at);
                    const std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                    at = comma == std::string::npos ? text.size() : comma + 1;
                    CVQAnswerReader reader(field);
                    x[p] = static_cast<float>(reader.Number());
                }
            }
        } else {
            if (block) values.Release(block, VQT_EDIT_BLOCK_PAGED);
            filled = false;
        }
    }
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    Progress(ctx, 0, 0);
    if (!filled) {
        // The copy holds the unprocessed values: it goes.
        Cur(ctx)["Datas"][copyID].Remove(1);
        Box(ctx, "The preprocessed data could not be read back from the engine; no preprocessed copy is made.",
            u"Error", MB_OK | MB_ICONSTOP);
        return false;
    }
    CVQParList params("Mode", CVQPar(int32_t{1}), "DataID", CVQPar(copyID));
    SoloRoot()->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
    SoloRoot()->DataOperation(VQD_SHOW, copyID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return true;
}

}  // namespace

// Accepts only paths that reach the engine unchanged. "/tmp/Data" is refused because the script is
// lower-cased, a quote would end the string that the path stands in, and bytes from 0x80 would be
// converted as Windows-1252 although they are UTF-8. The unsigned char makes that last comparison
// work where char is signed.
bool IsScriptSafePath(const std::string& path) {
    if (path.empty()) return false;
    for (unsigned char c : path)
        if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '"' || c == ';' || c == '%' || c < 0x20 || c >= 0x80)
            return false;
    return true;
}

// Tries the platform's temporary folder, then the system's, then /tmp, and takes the first where a
// new folder can be made. When none works m_Path stays empty, which RefuseWithoutFolder turns into
// a message.
CVQExchangeFolder::CVQExchangeFolder(CVQStatus* ctx) {
    std::u16string temp(1024, u'\0');
    if (SoloRoot()) SoloRoot()->RootCall(VQR_TEMP_FOLDER, ctx, 0, 0, temp.data(), nullptr, nullptr, nullptr);
    // The buffer arrives with its full 1024 characters; it is cut at the first zero so that
    // empty() tells whether a folder was given.
    temp.resize(std::char_traits<char16_t>::length(temp.c_str()));
    std::vector<std::filesystem::path> bases;
    if (!temp.empty()) bases.emplace_back(kestrola::os::utf16ToUtf8(temp));
    std::error_code error;
    const std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (!error) bases.push_back(system);
    bases.emplace_back("/tmp");
    std::random_device device;
    std::mt19937 random(device());
    for (const std::filesystem::path& base : bases) {
        const std::string root = base.lexically_normal().string();
        if (!IsScriptSafePath(root)) continue;
        for (int attempt = 0; attempt < 8; ++attempt) {
            char name[32];
            // The hexadecimal digits are lower-case on purpose, as the name passes through the
            // lower-casing of the scripts. It takes 13 characters, well within the buffer.
            std::snprintf(name, sizeof name, "solo-%08x", static_cast<unsigned>(random()));
            const std::filesystem::path folder = base.lexically_normal() / name;
            // mkdir fails when the name exists already, as a link too, so a folder that gets past
            // this line is new. Another random name is tried up to eight times for each base.
            if (::mkdir(folder.c_str(), 0700) != 0) continue;
            struct stat info {};
            // lstat looks at the entry itself and not at the target of a link, so only a real
            // directory owned by this user is taken. The chmod gives back owner bits that a strict
            // umask may have taken from the mode passed to mkdir.
            if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
                ::chmod(folder.c_str(), 0700);
                m_Path = folder;
                return;
            }
        }
    }
}

CVQExchangeFolder::~CVQExchangeFolder() {
    if (m_Path.empty()) return;
    std::error_code ignored;
    // Takes the exchange files along on every way out of a run, early returns and exceptions
    // included; a failure to remove is ignored.
    std::filesystem::remove_all(m_Path, ignored);
}

// Turns row i of the engine's scores into the position in "Scores", where each component j has its
// own stretch of spectra values. Inside a block of l2 * l3 rows l3 runs fastest in the engine and
// l2 in the tree. With l2 = 2, l3 = 3, spectra = 12, j = 1 and i = 10: q = 4, so 12 + 6 + 1 * 2 +
// 1 = 21.
int32_t ZmcScorePosition(int32_t i, int32_t j, int32_t spectra, int32_t l2, int32_t l3) {
    const int32_t block = std::max(1, l2 * l3);
    const int32_t q = i % block;
    return j * spectra + (i - q) + (q % l3) * l2 + q / l3;
}

// Multiplies in 64 bits and returns -1 for a count that an int32_t cannot hold: 2 x 20000000 x 64
// is 2560000000, above 2147483647. Zero passes as 0. Callers here pass 1 or 2 blocks, which keeps
// the product itself within 64 bits.
int32_t ResultBlockCount(int32_t blocks, int32_t rows, int32_t length) {
    const int64_t count = static_cast<int64_t>(blocks) * rows * length;
    return count < 0 || count > INT32_MAX ? -1 : static_cast<int32_t>(count);
}

namespace {

// The steps of a component run, the engine lock held and the busy word set.
HRESULT ComponentRunSteps(CVQManager& m, int32_t mode, int32_t id, int32_t count, int32_t kind,
                          CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(kind);
    if (FAILED(m.StartEngine(ctx))) return E_FAIL;
    Pane(ctx, "Multivariate analysis");
    const CVQVar data = Cur(ctx)["Datas"][id];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims < 1) {
        Pane(ctx, "");
        return E_FAIL;
    }
    // Bit 8 asks for a preprocessed copy, and without a preprocessing bit there is nothing to
    // export: mode 8 becomes 0, while mode 10 keeps both mean center and the copy.
    if (!(mode & 7)) mode &= ~8;
    count = std::clamp(count, 1, 64);
    // Lives until the function returns, so the file in it is there for as long as the engine steps
    // may read it.
    CVQExchangeFolder folder(ctx);
    if (RefuseWithoutFolder(folder, ctx)) {
        Pane(ctx, "");
        return E_FAIL;
    }
    // Data of four or more dimensions go out in the other file format, whose rows come back in
    // another order; the same flag therefore decides further down where a score is stored.
    const bool zmc = sizes.dims >= 4;
    const std::filesystem::path file = folder.Path() / (zmc ? "solo.zmc" : "solo.spc");
    Progress(ctx, 7);
    SaveExchangeFile(id, file, ctx);
    Progress(ctx, 10);
    Progress(ctx, 15);
    CVQStep step{m, ctx};
    const bool prepro = (mode & 7) != 0;
    const std::string pp = PreprocessingScript(kPcaPrepro, mode);
    const std::string script = Fill(kPcaScript, file.string().c_str(), pp.c_str(), a.name, count,
                                    prepro ? kPcaAssign : "");
    // Shared by the good end and by stored engine errors: in both cases the engine is released,
    // the pane emptied and S_OK returned, as the error travels through Temp.
    auto finish = [&]() {
        m.ReleaseEngine();
        Pane(ctx, "");
        return S_OK;
    };
    const std::string a1 = step.Run(script, true, true);
    if (a1.find("ERROR") != std::string::npos) {
        StoreEngineError(ctx, a1);
        return finish();
    }
    if (prepro) {
        // Creates xpreprocessed in the engine's workspace by applying the model's own
        // preprocessing to x1; the export step needs that variable, so the order of the two is
        // fixed.
        const std::string answer =
            step.Run("\t\t\tprepro1 = script_pca(1).model.detail.preprocessing{1};\t\t\txpreprocessed = x1|prepro1;\t\t\t");
        if (answer.find("ERROR") != std::string::npos) {
            StoreEngineError(ctx, answer);
            return finish();
        }
        if (mode & 8) {
            const std::string exported = step.Run("\t\t\t   :plain; :export 'solooutput.csv' xpreprocessed.data;\t\t\t");
            if (exported.find("ERROR") != std::string::npos) {
                StoreEngineError(ctx, exported);
                return finish();
            }
        }
    }
    Progress(ctx, 20);
    // The answers are fetched into strings before the clear step below, because they come from the
    // script_pca variable in the workspace. The parsing can then wait until the engine work is
    // over.
    const std::string loadings = step.Run("\t\t\t:plain;\t\t\tscript_pca(1).model.loads{2};\t\t\t");
    const std::string variance = step.Run("\t\t\t:plain;\t\t\tscript_pca(1).model.detail.ssq;\t\t\t");
    const std::string scores = step.Run("\t\t\t:plain;\t\t\tscript_pca(1).model.loads{1};\t\t\t", true, true);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // The earlier check matches only "ERROR" in capitals and stores it for the dialog; this one
    // catches other spellings in the same answer and shows them in a box.
    if (Lower(a1).find("error") != std::string::npos) {
        Box(ctx, Lower(a1), u"Error", MB_OK | MB_ICONSTOP);
        return E_FAIL;
    }
    step.Run(":clear;\t\t\t   ", false, true);
    Pane(ctx, "Data converting");
    // Done before the result blocks are created, so when it fails the run ends with the earlier
    // "Models" and "Scores" still in place.
    if (prepro && (mode & 8) && !ImportPreprocessedCopy(m, id, ctx)) return E_FAIL;

    const int32_t points = sizes.points, spectra = sizes.spectra;
    const CVQVar branch = data[a.name];
    // Blocks of more values than their count holds cannot be created.
    const int32_t modelValues = ResultBlockCount(2, points, count);
    const int32_t scoreValues = ResultBlockCount(1, spectra, count);
    if (modelValues < 0 || scoreValues < 0) return E_FAIL;
    {
        CVQBlock models(branch["Models"], VQT_NEW_BLOCK, VQ_FLOAT, modelValues);
        if (!models.Data()) return E_FAIL;
        float* out = models.Floats();
        CVQAnswerReader reader(loadings);
        // The answer runs point by point with the components side by side, while the block keeps
        // each component together. With 3 points and 2 components the second number goes to out[3]
        // and the third to out[1].
        for (int32_t i = 0; i < points; ++i)
            for (int32_t j = 0; j < count; ++j) out[j * points + i] = static_cast<float>(reader.Number());
    }
    Progress(ctx, 30);
    {
        CVQBlock block(branch["Scores"], VQT_NEW_BLOCK, VQ_FLOAT, scoreValues);
        if (!block.Data()) return E_FAIL;
        float* out = block.Floats();
        CVQAnswerReader reader(scores);
        for (int32_t i = 0; i < spectra; ++i) {
            // Spreads the loop over 30 to 70 percent, reporting once in 256 spectra. The product
            // is formed in 64 bits because i * 40 leaves 32 bits beyond some 53 million spectra.
            if (i % 256 == 0) Progress(ctx, 30 + static_cast<int32_t>(static_cast<int64_t>(i) * 40 / spectra));
            for (int32_t j = 0; j < count; ++j) {
                const int32_t at = zmc ? ZmcScorePosition(i, j, spectra, sizes.l2, sizes.l3) : j * spectra + i;
                const float value = static_cast<float>(reader.Number());
                // The reordering can point outside the block when spectra is no multiple of l2 *
                // l3: with l2 = 2, l3 = 3 and 4 spectra, i = 2 maps to 4 in a block of 4 values.
                // Such a value is read, to keep the reader in step, but not stored.
                if (at >= 0 && at < scoreValues) out[at] = value;
            }
        }
    }
    // The second half of "Models": the mean spectrum of the spectra that
    // score highest on each component.
    {
        // The scores are read back from the tree, hence already in the order of the data's lines,
        // and copied so that the block need not stay open while the spectra are read. Values that
        // the block lacks count as 0.
        std::vector<float> score(static_cast<size_t>(spectra) * count);
        {
            CVQBlock block(branch["Scores"], VQT_GET_BLOCK, VQ_FLOAT);
            if (!block.IsFloats()) return E_FAIL;
            std::copy(block.Floats(), block.Floats() + std::min<int64_t>(block.Count(), score.size()), score.begin());
        }
        CVQComponentSums sums(count, points);
        Progress(ctx, 70);
        const bool read = ForEachHeldLine(
            data,
            [&](int32_t line, const float* x, int32_t n, bool lasting) {
                // A line beyond the spectra has no score and would index past the array.
                if (line >= spectra) return false;
                // Only a strictly greater score replaces the best one, so a tie goes to the lower
                // component: 0.2, 0.7, 0.7 gives component 1.
                int32_t best = 0;
                for (int32_t k = 1; k < count; ++k)
                    if (score[static_cast<size_t>(k) * spectra + line] >
                        score[static_cast<size_t>(best) * spectra + line])
                        best = k;
                sums.Add(best, x, n, lasting);
                return true;
            },
            [&] { sums.FlushAll(); });
        if (!read) return E_FAIL;
        Progress(ctx, 80);
        // Opened for editing and not as a new block, since the loadings in the first half must
        // stay.
        CVQBlock models(branch["Models"], VQT_EDIT_BLOCK, VQ_FLOAT);
        // The 32-bit product cannot overflow here, because ResultBlockCount has already accepted
        // the same three factors.
        if (!models.IsFloats() || models.Count() < 2 * points * count) return E_FAIL;
        float* mean = models.Floats() + static_cast<size_t>(points) * count;
        for (int32_t k = 0; k < count; ++k)
            for (int32_t p = 0; p < points; ++p) {
                const double sum = sums.Total(k, p);
                // A component on which no spectrum scores highest has no members; its sum of 0 is
                // stored and the division by zero avoided.
                mean[static_cast<size_t>(k) * points + p] =
                    static_cast<float>(sums.Members(k) ? sum / sums.Members(k) : sum);
            }
        Progress(ctx, 90);
    }
    {
        // Each component has a row of four numbers: the first two are read only to get past them,
        // the third goes to "Var" and the fourth to "AccumVar".
        CVQAnswerReader reader(variance);
        const CVQVar md = branch["MD"];
        for (int32_t j = 0; j < count; ++j) {
            reader.Number();
            reader.Number();
            md["Var"][j] = reader.Number();
            md["AccumVar"][j] = reader.Number();
        }
    }
    SetMarks(kind, ctx);
    ImportModelSpectra(id, count, kind, ctx);
    ImportScoreImages(id, count, kind, ctx);
    UpdateScoreScatter(SoloParams(ctx)[a.mode], id, count, kind, ctx);
    Progress(ctx, 100);
    return finish();
}

}  // namespace

// Gives the result of the steps, or nothing when an exception came out of them, so that callers
// can tell that case from an ordinary failure code. Locks and folders held inside the steps have
// been let go by the unwinding before the box appears.
std::optional<HRESULT> RunEngineSteps(CVQStatus* ctx, const std::function<HRESULT()>& steps) {
    try {
        return steps();
    } catch (...) {
        Box(ctx, "Can not run SOLO server", u"Catch", MB_OK);
        return std::nullopt;
    }
}

HRESULT RunComponentAnalysis(CVQManager& m, int32_t mode, int32_t id, int32_t count, int32_t kind,
                             CVQStatus* ctx) {
    if (!SoloRoot() || id == -1) return E_FAIL;
    // Brought into range before it is used to look up the names of the analysis.
    kind = std::clamp(kind, 0, 4);
    Progress(ctx, 5);
    std::lock_guard engine(m.m_EngineLock);
    CVQBusy busy(m);
    if (const auto done = RunEngineSteps(ctx, [&] { return ComponentRunSteps(m, mode, id, count, kind, ctx); }))
        return *done;
    // Reached only after an exception, which skipped the steps' own release. The user has seen the
    // box, so the run ends with S_OK.
    m.ReleaseEngine();
    Pane(ctx, "");
    return S_OK;
}

namespace {

// The class means of a cluster run: classOf(line) gives 0..k-1 (or -1 to
// skip); "Models" gets the mean of each class at c x P, "Count" and
// "CountPer" of the MD branch the sizes. False when the data cannot be read.
template <typename ClassOf>
bool ClassMeans(const CVQVar& data, const CVQVar& branch, const CVQVar& md, int32_t k, int32_t points,
                bool zeroForEmpty, ClassOf classOf) {
    CVQComponentSums sums(k, points);
    int32_t lines = 0;
    const bool read = ForEachHeldLine(
        data,
        [&](int32_t line, const float* x, int32_t n, bool lasting) {
            // Counted before the class is looked at, so that skipped lines too are part of the
            // total behind "CountPer".
            ++lines;
            const int32_t c = classOf(line);
            if (c < 0 || c >= k) return true;
            sums.Add(c, x, n, lasting);
            return true;
        },
        [&] { sums.FlushAll(); });
    if (!read) return false;
    const int32_t values = ResultBlockCount(1, k, points);
    if (values < 0) return false;
    // Created only after the reading has succeeded, so data that cannot be read leave the earlier
    // "Models" untouched.
    CVQBlock models(branch["Models"], VQT_NEW_BLOCK, VQ_FLOAT, values);
    if (!models.Data()) return false;
    for (int32_t c = 0; c < k; ++c) {
        const int32_t count = sums.Members(c);
        for (int32_t p = 0; p < points; ++p)
            models.Floats()[static_cast<size_t>(c) * points + p] =
                static_cast<float>(count ? sums.Total(c, p) / count : 0.0);
        if (count) {
            md["Count"][c] = count;
            // A share in percent of the lines read: 3 of 8 gives 37.5. The 100.0 comes first to
            // make the whole expression floating-point.
            md["CountPer"][c] = 100.0 * count / std::max(1, lines);
        } else if (zeroForEmpty) {
            md["Count"][c] = 0;
            md["CountPer"][c] = 0;
        }
    }
    return true;
}

// The tag is matched in lower case only, so the answers are passed through Lower before they come
// here.
bool IsXmlError(const std::string& answer) {
    return answer.find("</error>") != std::string::npos;
}

// The engine steps of a cluster tree run (k clusters), the engine lock held
// and the busy word set; S_OK when the results are in (or the engine's
// error is stored for its dialog).
HRESULT HcaRunSteps(CVQManager& m, int32_t mode, int32_t id, int32_t k, CVQStatus* ctx) {
    if (FAILED(m.StartEngine(ctx))) return E_FAIL;
    m.ListWorkspace();
    const CVQVar md = Cur(ctx)["Datas"][ActiveImage(ctx)]["HCA"]["MD"];
    // The old tree has to go first: "Dendomax" only ever grows during the parsing, so a value from
    // an earlier run would shift the numbers of the new nodes.
    for (const char* node : {"Dendo", "Dendomax", "HCAClass", "HCA"}) md[node].Remove(1);
    Pane(ctx, "Multivariate analysis");
    const CVQVar data = Cur(ctx)["Datas"][id];
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims < 1) return E_FAIL;
    CVQExchangeFolder folder(ctx);
    if (RefuseWithoutFolder(folder, ctx)) return E_FAIL;
    const std::filesystem::path file = folder.Path() / "solo.spc";
    SaveExchangeFile(id, file, ctx);
    CVQStep step{m, ctx};
    const std::string pp = PreprocessingScript(kHcaPrepro, mode);
    const std::string answer =
        step.Run(Fill(kHcaScript, file.string().c_str(), pp.c_str(), pp.empty() ? "" : kHcaAssign));
    // True means that a box has been shown and the caller must stop. The failure codes are those
    // of SizedStart, 1 for a missing size and 2 for unreadable data. For an XML error callers pass
    // 0 without starting the reader, since such a text holds no table.
    auto sizedError = [&](const std::string& text, int32_t failure, const char* name) {
        if (IsXmlError(text)) {
            Box(ctx, text, u"Error", MB_OK | MB_ICONSTOP);
            return true;
        }
        if (failure == 1) {
            Box(ctx, std::string("Can not find Size[] in ") + name, u"Error", MB_OK | MB_ICONSTOP);
            return true;
        }
        if (failure == 2) {
            Box(ctx, std::string("Can not parse data in ") + name, u"Error", MB_OK | MB_ICONSTOP);
            return true;
        }
        return false;
    };
    if (answer.find("ERROR") != std::string::npos) {
        StoreEngineError(ctx, answer);
    } else {
        // This step also creates the engine variable results, which the linkage and class steps
        // below read; it must therefore come first.
        const std::string order = Lower(step.Run("\t\t    :xml;\t\t\tresults = script(1).results;\t\t\tresults.order;\t\t"));
        CVQAnswerReader reader(order);
        int32_t rows = 0, columns = 0;
        if (sizedError(order, IsXmlError(order) ? 0 : reader.SizedStart(rows, columns), "results.order;")) return E_FAIL;
        // Bounded both by the size the answer claims and by its real end, so a size too large does
        // not add entries.
        for (int32_t s = 0; s < columns && !reader.AtEnd(); ++s) {
            const int32_t v = reader.Integer();
            // A sample number is one of the data's spectra: a garbled one
            // would make the tree grow to it.
            if (v < 0 || v > sizes.spectra) {
                sizedError(order, 2, "results.order;");
                return E_FAIL;
            }
            md["Dendo"][v]["value"] = 0;
            md["Dendo"][v]["index"] = v;
            // Remembers the highest sample number, after which the joins are numbered: with
            // samples 1 to 5 the first linkage row becomes node 6.
            if (static_cast<int32_t>(md["Dendomax"]) < v) md["Dendomax"] = v;
            reader.SkipIf(',');
        }
        const std::string linkage = Lower(step.Run("\t\t\tresults.linkage;\t\t"));
        CVQAnswerReader links(linkage);
        if (sizedError(linkage, IsXmlError(linkage) ? 0 : links.SizedStart(rows, columns), "results.linkage;"))
            return E_FAIL;
        for (int32_t r = 0; r < rows && !links.AtEnd(); ++r) {
            // A join gets its number purely from its place in the answer, so the rows must be
            // taken in order and none left out.
            const int32_t node = static_cast<int32_t>(md["Dendomax"]) + 1;
            md["Dendomax"] = node;
            const int32_t up = links.Integer();
            links.Skip();
            const int32_t down = links.Integer();
            links.Skip();
            const double value = links.Number();
            links.Skip();
            md["Dendo"][node]["up"] = up;
            md["Dendo"][node]["down"] = down;
            md["Dendo"][node]["value"] = value;
        }
        const std::string classes = Lower(step.Run("\t\t\tresults.class;\t\t"));
        CVQAnswerReader table(classes);
        if (sizedError(classes, IsXmlError(classes) ? 0 : table.SizedStart(rows, columns), "results.class;"))
            return E_FAIL;
        for (int32_t r = 0; r < rows && !table.AtEnd(); ++r) {
            for (int32_t c = 0; c < columns && !table.AtEnd(); ++c) {
                md["HCAClass"][r][c] = table.Integer();
                table.Skip();
            }
            table.Skip();
        }
        // The class row of k clusters; classes numbered by first appearance.
        const CVQVar row = md["HCAClass"][md["HCAClass"].GetSize() - k];
        std::vector<int32_t> values;
        std::vector<int32_t> numbers;
        const int32_t samples = row.GetSize();
        for (int32_t c = 0; c < samples; ++c) {
            // The position of a class value among those seen so far is its new number: 7, 7, 3, 7,
            // 5 becomes 0, 0, 1, 0, 2.
            const int32_t v = row[c];
            const auto found = std::find(values.begin(), values.end(), v);
            numbers.push_back(static_cast<int32_t>(found - values.begin()));
            if (found == values.end()) values.push_back(v);
        }
        const int32_t points = AxisPoints(data);
        const CVQVar branch = data["HCA"];
        std::vector<float> labels(static_cast<size_t>(k) * sizes.spectra, 0.0f);
        if (!ClassMeans(data, branch, md, k, points, true, [&](int32_t line) {
                // Spectra beyond the class row go to class 0, and the clamp keeps the number below
                // k should the row hold more than k different values.
                const int32_t c = line < static_cast<int32_t>(numbers.size()) ? std::clamp(numbers[static_cast<size_t>(line)], 0, k - 1) : 0;
                // Stored counting from 1, while ClassMeans gets the class counting from 0.
                if (line < sizes.spectra) labels[static_cast<size_t>(line)] = static_cast<float>(c + 1);
                return c;
            }))
            return E_FAIL;
        {
            const int32_t scoreValues = ResultBlockCount(1, k, sizes.spectra);
            if (scoreValues < 0) return E_FAIL;
            CVQBlock block(branch["Scores"], VQT_NEW_BLOCK, VQ_FLOAT, scoreValues);
            if (!block.Data()) return E_FAIL;
            std::copy(labels.begin(), labels.begin() + sizes.spectra, block.Floats());
        }
        step.Run("\t\t:xml;\t\tresults;\t\t");
        std::error_code removed;
        std::filesystem::remove(file, removed);
    }
    return S_OK;
}

}  // namespace

HRESULT RunHCAClustering(CVQManager& m, int32_t mode, int32_t id, int32_t count, CVQStatus* ctx) {
    if (!SoloRoot() || id == -1) return E_FAIL;
    const int32_t k = std::clamp(count, 1, 64);
    std::lock_guard engine(m.m_EngineLock);
    CVQBusy busy(m);
    const auto done = RunEngineSteps(ctx, [&] { return HcaRunSteps(m, mode, id, k, ctx); });
    if (done && FAILED(*done)) return *done;
    SetMarks(VQ_SOLO_HCA, ctx);
    ImportHCAModelSpectra(id, k, ctx);
    ImportHCAClassImages(id, k, ctx);
    BuildDendrogram(mode, id, k, VQ_SOLO_HCA, ctx);
    Pane(ctx, "");
    m.ReleaseEngine();
    return S_OK;
}

namespace {

// The engine steps of an image cluster run (k classes, 2 to 64), the engine
// lock held and the busy word set; S_OK with the classes in m_aClasses.
HRESULT DcaRunSteps(CVQManager& m, int32_t mode, int32_t id, int32_t k, CVQStatus* ctx) {
    const CVQVar data = Cur(ctx)["Datas"][id];
    if (FAILED(m.StartEngine(ctx))) return E_FAIL;
    Pane(ctx, "Multivariate analysis");
    Progress(ctx, 15);
    const CVQSizes sizes = SizesOf(data);
    if (sizes.dims < 1) return E_FAIL;
    CVQExchangeFolder folder(ctx);
    if (RefuseWithoutFolder(folder, ctx)) return E_FAIL;
    const std::filesystem::path file = folder.Path() / "solo.spc";
    SaveExchangeFile(id, file, ctx);
    Progress(ctx, 20);
    CVQStep step{m, ctx};
    const std::string pp = PreprocessingScript(kDcaPrepro, mode);
    const std::string answer = Lower(step.Run(Fill(kDcaScript, file.string().c_str(), pp.c_str(), k,
                                                   pp.empty() ? "" : kDcaAssign)));
    if (IsXmlError(answer)) {
        Box(ctx, answer, u"Error", MB_OK | MB_ICONSTOP);
        return E_FAIL;
    }
    Progress(ctx, 30);
    CVQAnswerReader reader(answer);
    int32_t rows = 0, columns = 0;
    const int32_t failure = reader.SizedStart(rows, columns);
    if (failure) {
        Box(ctx, failure == 1 ? "Can not find Size[] in script.steps(1).clas;" : "Can not parse data in script.steps(1).clas;",
            u"Error", MB_OK | MB_ICONSTOP);
        return E_FAIL;
    }
    // The entries the answer holds, however many its size claims.
    std::vector<int32_t> classes;
    // Bounded by rows, and by the answer's end.
    for (int32_t i = 0; i < rows && !reader.AtEnd(); ++i) {
        classes.push_back(reader.Integer());
        reader.Skip();
    }
    // Taken only for handing over the finished list, so readers of m_aClasses do not wait for the
    // engine. The engine lock is already held here; taking the class lock second is the order
    // RunDCAClustering keeps too.
    std::lock_guard lock(m.m_ClassLock);
    // Sized before GetData is called, since the copy needs room for the whole list.
    m.m_aClasses.SetSize(static_cast<int32_t>(classes.size()));
    std::copy(classes.begin(), classes.end(), m.m_aClasses.GetData());
    return S_OK;
}

}  // namespace

HRESULT RunDCAClustering(CVQManager& m, int32_t mode, int32_t id, int32_t count, CVQStatus* ctx) {
    if (!SoloRoot() || id == -1) return E_FAIL;
    Progress(ctx, 0);
    {
        std::lock_guard lock(m.m_ClassLock);
        // Emptied before the engine is asked, so that the classes of an earlier run cannot pass
        // for those of this one. This lock is released again before the engine lock is taken.
        m.m_aClasses.Clear();
    }
    const CVQVar md = Cur(ctx)["Datas"][ActiveImage(ctx)]["DCA"]["MD"];
    md["DCA"].Remove(1);
    const CVQVar data = Cur(ctx)["Datas"][id];
    CVQSizes sizes = SizesOf(data);
    if (sizes.dims < 1) return E_FAIL;
    Progress(ctx, 10);
    int32_t k = count;
    std::lock_guard engine(m.m_EngineLock);
    // A pointer, because the busy word is set only when the engine is really used. It is declared
    // after the engine lock and so cleared before that lock is released.
    std::unique_ptr<CVQBusy> busy;
    // One class needs no engine: each spectrum gets class 1, and a count of 0 or less is raised to
    // 1.
    if (k < 2) {
        std::lock_guard lock(m.m_ClassLock);
        m.m_aClasses.SetSize(sizes.spectra);
        for (int32_t i = 0; i < sizes.spectra; ++i) m.m_aClasses[i] = 1;
        k = std::max(k, 1);
    } else {
        busy = std::make_unique<CVQBusy>(m);
        k = std::min(k, 64);
        const auto done = RunEngineSteps(ctx, [&] { return DcaRunSteps(m, mode, id, k, ctx); });
        if (done && FAILED(*done)) return *done;
    }
    Progress(ctx, 40);
    const int32_t points = AxisPoints(data);
    std::vector<int32_t> classes;
    {
        std::lock_guard lock(m.m_ClassLock);
        // A private copy made under the lock, so that the slow reading of the spectra below does
        // not hold it.
        classes.assign(m.m_aClasses.GetData(), m.m_aClasses.GetData() + m.m_aClasses.GetSize());
    }
    Progress(ctx, 50);
    // Lines beyond the class list go to the first class.
    if (!ClassMeans(data, data["DCA"], md, k, points, false, [&](int32_t line) {
            // The engine's classes count from 1 and ClassMeans from 0, so class 3 becomes 2. A
            // class of 0 gives -1, which the clamp below moves to the first class, and one above k
            // ends in the last.
            const int32_t c = line < static_cast<int32_t>(classes.size()) ? classes[static_cast<size_t>(line)] - 1 : 0;
            return std::clamp(c, 0, k - 1);
        }))
        return E_FAIL;
    Progress(ctx, 60);
    Progress(ctx, 70);
    SetMarks(VQ_SOLO_DCA, ctx);
    ImportDCAModelSpectra(id, k, ctx);
    Progress(ctx, 80);
    ImportDCAClassImages(m, id, k, 1, ctx);
    Progress(ctx, 100);
    Pane(ctx, "");
    // Also after a run of one class: a connection an earlier run left open ends here.
    m.ReleaseEngine();
    return S_OK;
}
