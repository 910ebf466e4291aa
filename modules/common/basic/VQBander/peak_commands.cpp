// The peak commands of the panel, the peak table and the pop-up menu: search,
// fit, copy and paste, removal, shape change, conversion into the fitted
// model or into band files. Each user operation is announced to the
// operation observer and backed up with its parameters in the history.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace {

// The previous request, by which a run of searches from the panel's edits is announced once.
std::atomic<int32_t> g_nLastCode{-1};
// A search continues a run only if this equals its own second and that value is not 0. For example
// find(5), find(5), fit, find(5) is announced at the first and the last search, because the fit in
// between replaced the stored code.
std::atomic<int32_t> g_nLastSecond{-1};

const char* Title(int32_t code) {
    switch (code) {
        case VQI_PEAK_FIND: return "Peaks:Find";
        case VQI_PEAK_FIT: return "Peaks:Fit";
        case VQI_PEAK_PASTE: return "Peaks:Paste";
        case VQI_PEAK_CLEAR: return "Peaks:Clear";
        case VQI_PEAK_CHANGE: return "Peaks:Change Shape";
        case VQI_PEAK_CONV: return "Peaks:Convert All";
        case VQI_PEAK_REMOVE: return "Peaks:Remove";
        case VQI_PEAK_REMOVE_ALL: return "Peaks:Remove All";
        case VQI_PEAK_SCONV: return "Peaks:Convert Single";
        case VQI_PEAK_REFRESH: return "Peaks:Initialize";
        default: return "Peaks:";
    }
}

// The file module's "LoadSave": saves one data, with the save dialog (mode 5)
// or to the name given (mode 1).
int32_t SaveThroughFiler(int32_t mode, int32_t id, const std::u16string* name, CVQStatus* ctx) {
    // The request carries a pointer into this local string, so it has to stay in scope until the
    // call returns. Without a name an empty text is passed.
    std::u16string text = name ? *name : std::u16string();
    CVQParList request("Mode", CVQPar(mode), "DataID", CVQPar(id), "FileName",
                       CVQPar::ByPointer(VQ_WTEXT, text.data()));
    return BanderRoot()->CallModule("VQFiler", "LoadSave", &request, ctx, 0);
}

}  // namespace

// <stem>_<z><ext>, or the first of <stem>_<z>-2<ext>, -3 ... that no file takes
// yet: the user chose one name in the dialog, not the right to overwrite its
// neighbours.
std::u16string FreeBandName(const std::u16string& stem, int32_t z, const std::u16string& extension) {
    // 32 characters are enough: the longest suffix, an 11-character number with "_", "-" and four
    // digits, takes 17.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%i", static_cast<int>(z));
    std::u16string name = stem + kestrola::os::utf8ToUtf16(suffix) + extension;
    // Each pass tests the name built by the pass before. With stem "run", z 3 and ".dat" the order
    // is run_3.dat, run_3-2.dat, run_3-3.dat. An error from the file system counts as taken, so
    // that name is skipped as well.
    for (int32_t k = 2; k < 10000; ++k) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::path(kestrola::os::utf16ToUtf8(name)), error) &&
            !error)
            break;
        std::snprintf(suffix, sizeof suffix, "_%i-%i", static_cast<int>(z), static_cast<int>(k));
        name = stem + kestrola::os::utf8ToUtf16(suffix) + extension;
    }
    return name;
}

namespace {

// The id stays -1 unless the operation writes one, so callers test for a negative value before
// they convert or save.
int32_t Duplicate(int32_t id, CVQStatus* ctx) {
    int32_t copy = -1;
    BanderRoot()->DataOperation(VQD_DUPLICATE, id, ctx, nullptr, &copy, 0, u"_band", nullptr,
                                nullptr);
    return copy;
}

void Close(int32_t id, CVQStatus* ctx) {
    BanderRoot()->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr);
}

// Every band in a file of its own: the whole model through the save dialog,
// then each peak alone (on the baseline) next to it as <base>_<k><ext>. The
// names are chosen by the user once; the band files never overwrite a file
// that is there already, so a taken name moves on to the next free one.
int32_t ExportAllBands(CVQPeaker& module, int32_t id, CVQStatus* ctx) {
    // Works on duplicates, one for each file, because the conversion overwrites the values and
    // removes the peak and baseline nodes that the next band still needs.
    const CVQVar data = DataPath(ctx, id);
    const int32_t peaks = data["Peaks"]["Table"].GetSize();
    InitialiseWithMode(module, data, ctx, false);
    const CVQVar saveName = (*ctx->m_pCurrVars)["Locals"]["VQFiler"]["Temp"]["SaveName"];
    // Cleared before the dialog runs, so that a name left by an earlier save cannot be taken for
    // the one chosen now.
    saveName.Remove(1);
    std::u16string stem, extension;
    // Pass 0 converts with peak index -1, the whole model, and pass z converts peak z - 1. Three
    // peaks thus give four files, the bands numbered 1 to 3.
    for (int32_t z = 0; z <= peaks; ++z) {
        const int32_t copy = Duplicate(id, ctx);
        if (copy < 0) break;
        if (ConvertToModel(copy, 0, z - 1, ctx) != 0) {
            // Not a band: the copy is not saved under a band's name.
            Close(copy, ctx);
            return E_FAIL;
        }
        if (z == 0) {
            SaveThroughFiler(5, copy, nullptr, ctx);
            const std::u16string chosen = saveName.GetWString().c_str();
            const size_t slash = chosen.find_last_of(u"/\\");
            const size_t dot = chosen.find_last_of(u'.');
            // A dot counts as the start of an extension only behind the last separator:
            // "dir/run.dat" splits into "dir/run" and ".dat", while "dir.x/run" has none and stays
            // whole.
            const bool hasExtension = dot != std::u16string::npos &&
                                      (slash == std::u16string::npos || dot > slash);
            stem = hasExtension ? chosen.substr(0, dot) : chosen;
            extension = hasExtension ? chosen.substr(dot) : std::u16string();
            const std::u16string base =
                slash == std::u16string::npos ? stem : stem.substr(slash + 1);
            // "dir/.dat" leaves the stem "dir/" with no base name. Clearing the stem makes the
            // next pass stop instead of writing files called "_1.dat".
            if (base.empty()) stem.clear();
        } else {
            // No usable name came from the dialog, so the bands are not written. The current
            // duplicate is closed first, and the function still returns 0.
            if (stem.empty()) {
                Close(copy, ctx);
                break;
            }
            const std::u16string name = FreeBandName(stem, z, extension);
            SaveThroughFiler(1, copy, &name, ctx);
        }
        Close(copy, ctx);
    }
    return 0;
}

int32_t ExportOneBand(CVQPeaker& module, int32_t id, CVQStatus* ctx) {
    InitialiseWithMode(module, DataPath(ctx, id), ctx, false);
    const int32_t copy = Duplicate(id, ctx);
    if (copy < 0) return 0;
    // The menu index is the peak stored by the last select command. Flags 0 leave out the stop
    // check, so the copy is not cut short halfway.
    if (ConvertToModel(copy, 0, module.m_nMenuIndex, ctx) != 0) {
        Close(copy, ctx);
        return E_FAIL;
    }
    SaveThroughFiler(5, copy, nullptr, ctx);
    return 0;
}

}  // namespace

// Numbers outside the range are clamped: -3 gives entry 0 and 9 gives entry 6. Entry 0 is a single
// space, which the drawing code treats as a peak without a curve. The strings are static, so the
// caller owns nothing.
const char* ShapeText(int32_t shape) {
    static constexpr const char* kShapes[] = {" ",        "Gauss()",  "Loren()",    "GaussLor()",
                                              "AGauss()", "ALoren()", "AGaussLor()"};
    return kShapes[shape < 0 ? 0 : shape > 6 ? 6 : shape];
}

// Overwrites each spectrum with its baseline plus the peaks, or plus one peak if peakIndex is not
// negative, then removes the fit nodes. Every E_FAIL return comes before the first value is
// written, so a failed call leaves the spectra as they were.
int32_t ConvertToModel(int32_t dataID, int32_t flags, int32_t peakIndex, CVQStatus* ctx) {
    IVQRoot* root = BanderRoot();
    const CVQVar data = DataPath(ctx, dataID);
    const int32_t spectra = SpectrumCount(data);
    CVQVar table = data["Peaks"]["Table"];
    int32_t slots = 0;
    // Called without a value buffer, this only asks for the number of parameter slots in the
    // table, which is the row length if per-spectrum rows have to be created.
    root->ExchangeParameters(&table, nullptr, 0, &slots, 0, 0, 0, nullptr, nullptr);
    CVQFloatBlock baseRows(data["BaseArray"], spectra >= 2 ? VQT_GET_BLOCK : 0);
    CVQFloatBlock peakRows(data["PeaksArray"], spectra >= 2 ? VQT_EDIT_BLOCK : 0);
    const bool newRows = spectra >= 2 && !peakRows.data;
    if (newRows) {
        // Multiplied in 64 bits because the block's count is 32-bit: 100000 spectra of 30000 slots
        // would be 3000000000 values, beyond INT32_MAX.
        const int64_t values = static_cast<int64_t>(spectra) * slots;
        if (values > INT32_MAX) return E_FAIL;
        peakRows.Open(VQT_NEW_BLOCK, static_cast<int32_t>(values));
        if (!peakRows.data && slots > 0) return E_FAIL;
    }
    // Row lengths follow from the block sizes: 12 baseline values for 4 spectra make rows of 3,
    // and row r starts at 3 * r. A length of 0 means there are no rows, and the data's own nodes
    // are used instead.
    const int32_t B = baseRows.data ? baseRows.count / spectra : 0;
    const int32_t R = peakRows.data ? peakRows.count / spectra : 0;
    // A map's spectra are evaluated from a working copy that takes each spectrum's row.
    CVQVar work = ModuleLocals(ctx)["Temp"]["Model"];
    if (spectra >= 2) {
        work.Remove(1);
        work.CopyFrom(table);
    }
    CVQVar evalTable = spectra >= 2 ? work : table;
    // Nothing is converted, so the fit tables stay; per-spectrum rows made
    // only for this pass go again (zeroed rows would replace the table).
    const auto fail = [&] {
        peakRows.Release();
        if (newRows) data["PeaksArray"].Remove(1);
        return E_FAIL;
    };
    const CVQAxisLine x(data);
    if (!x.data) return fail();
    const int32_t n = x.count;
    {
        // The inner scope closes the reader before the parameter blocks are released and their
        // nodes removed.
        CVQLineReader reader(data, n, VQT_EDIT_BLOCK_PAGED);
        if (!reader.IsOpen()) return fail();
        const int32_t lines = reader.Lines();
        // Rows are addressed by line number but were measured by the spectrum count, so the two
        // must agree or a line would take another spectrum's parameters.
        if (lines != spectra) return fail();
        std::vector<float> peaks(static_cast<size_t>(n));
        for (int32_t r = 0; r < lines; ++r) {
            float* line = reader.Line(r);
            if (!line || !data.Exists()) break;
            // Only callers that pass bit 0 can be stopped. The loop is left with some lines
            // already converted and the function still removes the nodes and returns 0, so such a
            // caller needs a backup to restore the data.
            if ((flags & 0x1) && ctx->IsStopped()) break;
            if (lines > 1) {
                root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
                root->RootCall(VQR_PANE_TIMER, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
            }
            const float* baseRow = B > 0 ? baseRows.data + static_cast<size_t>(r) * B : nullptr;
            std::vector<float> base(static_cast<size_t>(n), 0.0f);
            // The baseline is evaluated from the line's present values, so this has to come before
            // the line is overwritten at the end of the pass.
            EvaluateBaseline(base.data(), x.data, data, x.data, n, line, n, spectra == 1, ctx,
                             baseRow, B);
            // Loads this spectrum's row into the working table, which is the one evaluated below.
            // The data's own table is not touched.
            if (R > 0)
                root->ExchangeParameters(&work, peakRows.data + static_cast<size_t>(r) * R, R,
                                         nullptr, 2, 0, 0, nullptr, nullptr);
            std::fill(peaks.begin(), peaks.end(), 0.0f);
            if (evalTable.GetSize() > 0) {
                CVQVar path = data;
                // Bit 0 is set together with a peak index and restricts the evaluation to that
                // peak. Without it the index is passed as 0 and the sum covers the whole table.
                const uint32_t options = peakIndex >= 0 ? 0x11u : 0x10u;
                root->Evaluate(nullptr, x.data, nullptr, peaks.data(), static_cast<uint32_t>(n),
                               nullptr, 0, 0, &evalTable, &path, peakIndex >= 0 ? peakIndex : 0,
                               VQ_FLOAT, options);
            }
            for (int32_t i = 0; i < n; ++i) line[i] = base[i] + peaks[i];
        }
    }
    // Both blocks were opened on nodes removed just below, so they are released first.
    peakRows.Release();
    baseRows.Release();
    for (const char* node : {"Peaks", "Base", "BaseArray", "PeaksArray"}) data[node].Remove(1);
    return 0;
}

// The first switch settles what needs no log entry and returns early when there is nothing to do;
// codes that break out of it go on to the announcement and the backup. The second switch then
// changes the data while both are in force.
int32_t RunPeakCommand(const CVQPeakCommand& request) {
    CVQPeaker& module = *request.module;
    CVQStatus* ctx = request.ctx;
    const int32_t code = request.code;
    const CVQVar data = DataPath(ctx, request.dataID);
    const CVQVar params = ModuleParams(ctx);
    const int32_t fitMode = params["FitMode"];
    switch (code) {
        case VQI_PEAK_COPY:
            if (data["Peaks"].Exists()) {
                const CVQVar copy = params["PeaksCopy"];
                copy.Remove(1);
                copy.CopyFrom(data["Peaks"]);
                // Keeps only the active peak in the copy. With peak 3 active, three entries are
                // removed from the front, which moves it to entry 0, and everything from entry 1
                // on is then removed.
                if (fitMode & 0x8) {
                    const int32_t active = data["Peaks"]["Active"];
                    if (active != 0) copy["Table"][0].Remove(active);
                    copy["Table"][1].Remove(-1);
                }
                CopyPeakTable(module, data, ctx);
            }
            return 0;
        case VQI_PEAK_PASTE:
            // Returning here, before the log and the backup are created, keeps an empty paste out
            // of the history.
            if (!params["PeaksCopy"].Exists()) return 0;
            break;
        case VQI_PEAK_CLEAR:
            if (!data["Peaks"].Exists()) return 0;
            break;
        case VQI_PEAK_CONV:
            // Export to files changes only duplicates, so it bypasses this data's log and backup.
            if (fitMode & 0x10) return ExportAllBands(module, request.dataID, ctx);
            break;
        case VQI_PEAK_SELECT:
            data["Peaks"]["Active"] = request.second;
            // Index and kind are the target of later commands: removal and single conversion read
            // them from the module, not from the request. Kind 0 stands for a peak, kind 1 for a
            // baseline point.
            module.m_nMenuIndex = request.second;
            module.m_nMenuKind = 0;
            module.m_nMenuMarker = 9;
            BanderRoot()->RootCall(VQR_POST_COMMAND, ctx, 0, BanderKey(), nullptr, nullptr,
                                   nullptr, nullptr);
            break;
        case VQI_PEAK_SCONV:
            if (fitMode & 0x10) return ExportOneBand(module, request.dataID, ctx);
            break;
        case VQI_PEAK_ADJUST: {
            const CVQVar tree = *ctx->m_pCurrVars;
            tree["Areas"][tree["ActArea"].Get(-1)]["Redraw"] += 1;
            break;
        }
        case VQI_PEAK_INTENS: {
            const double intensity = params["FitIntens"];
            data["Peaks"]["FitMode"] = fitMode;
            // Two writes, so that the node's stamp moves even when the value stays.
            data["Peaks"]["FitIntens"] = intensity + 1;
            data["Peaks"]["FitIntens"] = intensity;
            return 0;
        }
        default:
            break;
    }

    const char* title = Title(code);
    VQNamedValue values[2];
    int32_t count = 0;
    // Only a fit reads the stored count; for the other codes the 25 is a filler that is not used.
    const int32_t iterations = code == VQI_PEAK_FIT ? params["CountIter"].SetDefault(25).Get(25) : 25;
    if (code == VQI_PEAK_FIND) {
        // The request holds a fraction and the log shows a percentage: 0.1 is reported as 10.
        values[0] = {"Ampl", VQ_DOUBLE, {.d = request.fraction * 100}};
        values[1] = {"Size", VQ_INT, {.i = request.halfWindow}};
        count = 2;
        // A run of searches from the panel's edits is announced once, started
        // and ended at once. A refused one changes nothing and ends the run,
        // so the next search asks again.
        if (request.second == 0 || g_nLastCode != VQI_PEAK_FIND ||
            g_nLastSecond != request.second) {
            bool refused = false;
            {
                CVQOperationLog announce(request.dataID, "Treatment", title, "Start", ctx);
                refused = announce.IsRefused();
            }
            if (refused) {
                g_nLastCode = -1;
                return E_FAIL;
            }
        }
    } else if (code == VQI_PEAK_FIT) {
        values[0] = {"Iterations", VQ_INT, {.i = iterations}};
        values[1] = {"FitBase", VQ_TEXT, {.text = (fitMode & 0x1) ? "No" : "Yes"}};
        count = 2;
    }
    const VQNamedValueList list{count, values};
    // Stored only after the refusal check, and for every code that gets this far, so another
    // command between two searches ends their run.
    g_nLastCode = code;
    g_nLastSecond = request.second;

    int32_t id = request.dataID;
    // The id is passed by address, and -1 afterwards means the operation was refused. The test
    // must precede the backup, so that a refused command leaves no history entry.
    CVQOperationLog log(&id, "Treatment", title, "Start", request.flags, ctx);
    if (id == -1) return E_FAIL;
    // Declared after the log and therefore destroyed before it: the backup finishes, with any
    // restoring, while the operation is still open in the log.
    CVQDataBackup backup(id, request.flags, title, &list, ctx);
    // The result is the operation's own; the backup restores the data only when
    // stopped or out of memory, so spectra fitted before a failing one stay.
    switch (code) {
        case VQI_PEAK_FIND:
            return FindPeaks(module, id, request.halfWindow, request.flags, ctx, request.fraction);
        case VQI_PEAK_FIT:
            InitialiseWithMode(module, data, ctx, false);
            // Only bits 0, 6, 10 and 13 of the fit mode reach the fit; those for copying and
            // exporting are masked out. Bit 0 is the one announced above as FitBase "No".
            return FitPeaks(0, 0, module, id, static_cast<uint32_t>(fitMode & 0x2441), iterations,
                            request.flags, ctx);
        case VQI_PEAK_PASTE:
            data["Peaks"].Remove(1);
            data["Peaks"].CopyFrom(params["PeaksCopy"]);
            // The per-spectrum rows belong to the replaced peaks. If they stayed, a later
            // conversion of a map would load them over the pasted table.
            data["PeaksArray"].Remove(1);
            break;
        case VQI_PEAK_CLEAR:
            data["Peaks"].Remove(1);
            data["PeaksArray"].Remove(1);
            break;
        case VQI_PEAK_CHANGE: {
            int32_t shape = params["PeakShape"];
            // Clamped as in ShapeText. Shape 0 writes the blank formula, which turns the peaks
            // into markers without a curve.
            shape = shape < 0 ? 0 : shape > 6 ? 6 : shape;
            const CVQVar table = data["Peaks"]["Table"];
            for (int32_t j = 0; j < table.GetSize(); ++j) table[j]["Formula"] = ShapeText(shape);
            data["AppoxPeaks"] = 0;
            break;
        }
        case VQI_PEAK_CONV:
            InitialiseWithMode(module, data, ctx, false);
            return ConvertToModel(id, request.flags, -1, ctx);
        case VQI_PEAK_REMOVE:
            // The index counts within the list that the kind selects. A kind other than 0 or 1
            // removes nothing here, whereas Remove All treats everything but 1 as peaks.
            if (module.m_nMenuKind == 0)
                data["Peaks"]["Table"][module.m_nMenuIndex].Remove(1);
            else if (module.m_nMenuKind == 1)
                data["Base"]["Points"][module.m_nMenuIndex].Remove(1);
            break;
        case VQI_PEAK_REMOVE_ALL:
            if (module.m_nMenuKind == 1) {
                // The points and the per-spectrum baseline rows go together, since rows left
                // behind would still be used by a conversion.
                data["Base"].Remove(1);
                data["BaseArray"].Remove(1);
            } else {
                data["Peaks"].Remove(1);
                data["PeaksArray"].Remove(1);
            }
            break;
        case VQI_PEAK_SCONV:
            InitialiseWithMode(module, data, ctx, false);
            return ConvertToModel(id, request.flags, module.m_nMenuIndex, ctx);
        case VQI_PEAK_REFRESH:
            data["AppoxPeaks"] = 0;
            break;
        default:
            break;
    }
    return 0;
}

// Entry point that fills a request from the stored parameters. A current data id of 0 means none
// is given, so the active data is taken, or -1 if there is none.
int32_t OperPeak(void* object, int32_t code, int32_t second, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
    int32_t id = ctx->m_nCurrData;
    if (!id) id = (*ctx->m_pCurrVars)["ActData"].Get(-1);
    const CVQVar params = ModuleParams(ctx);
    const double amplitude = params["PeakAmpl"].SetDefault(10.0).Get(10.0);
    const int32_t size = params["PeakSize"].SetDefault(15).Get(15);
    CVQPeakCommand request;
    request.module = static_cast<CVQPeaker*>(object);
    request.dataID = id;
    request.code = code;
    request.second = second;
    request.halfWindow = size;
    // A search gets 2 and all other commands get 3. The extra bit 0 is the one that lets a
    // conversion be stopped.
    request.flags = code != VQI_PEAK_FIND ? 3 : 2;
    request.ctx = ctx;
    // The panel's amplitude is a percentage, so the default 10 becomes a fraction of 0.1.
    request.fraction = amplitude / 100;
    return RunPeakCommand(request);
}

// Table moves are added up in PeakShift, so several requests accumulate: 1 and then 2 give a shift
// of 3. A refresh only sets a flag on the module, and without a module it is ignored.
int32_t OperTable(void* object, int32_t code, int32_t second, CVQStatus* ctx) {
    if (code == VQI_PEAK_TABLE) {
        ModuleLocals(ctx)["PeakShift"] += second;
    } else if (code == VQI_PEAK_TABLE_REFRESH && object) {
        static_cast<CVQPeaker*>(object)->m_bTableRefresh = 1;
    }
    return 0;
}

// A nonzero p1 also removes the widget's SmPeaks node; bit 0 of PeakTMode is cleared in either
// case.
int32_t CVQBeter::Oper(void*, int32_t p1, int32_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    if (p1 != 0) (*ctx->m_pCurrVars)["Widgets"][BanderKey()]["SmPeaks"].Remove(1);
    ModuleParams(ctx)["PeakTMode"] &= ~0x1;
    return 0;
}
