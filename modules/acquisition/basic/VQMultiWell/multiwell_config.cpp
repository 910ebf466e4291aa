// The plate configuration: its ini files and the configuration table
// "Tables"/"MW" of a data document.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "multiwell.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/dialog_answers_for_tests.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"

namespace {

// Moves a plate's configuration between the module's parameters and two outside forms, an ini file
// and a table in a data document. Both directions use the same keys and the same order of well
// names. A load asks before replacing unsaved changes and checks the plate size before it stores
// anything. It then stores the dimensions ahead of the hidden wells, because ParseHiddenWells
// takes the grid from them to compute well indices. A load ends with the plate idle and, when it
// has no markers, has PlateWizard align it from the origin.
constexpr const char* kSection = "Multiwell plate";
constexpr const char* kNames = "Well names";
// Index i here and in TripleNode must mean the same value, so the two orders have to change
// together.
constexpr const char* kTripleKeys[] = {"Spacing", "Well size", "Origin"};

// The nodes of the three-number values, in file order.
CVQVar TripleNode(const CVQVar& params, int32_t i) {
    switch (i) {
        case 0: return params["Spacing"];
        case 1: return params["WellSize"];
        default: return params["Align"]["Org"];
    }
}

void ReadTriple(const CVQVar& node, double* v) {
    for (int32_t k = 0; k < 3; ++k) v[k] = node[k];
}
void WriteTriple(const CVQVar& node, const double* v) {
    for (int32_t k = 0; k < 3; ++k) node[k] = v[k];
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone gives an empty string; without this test substr would throw on the npos
    // position.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Drops the folder and the last extension: "plate.v2.ini" gives "plate.v2".
std::string Title(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Every default name in the order files and tables list them: the column
// numbers, then each row's letter followed by its wells.
template <typename Visit>
void ForEachDefaultName(const CVQManager& m, int32_t columns, int32_t rows, Visit visit) {
    // Row -1 stands for the column numbers and column -1 for the row letters; the corner where
    // both are -1 is skipped. One row of two columns makes 2 x 3 - 1 = 5 visits.
    for (int32_t r = -1; r < rows; ++r)
        for (int32_t c = -1; c < columns; ++c)
            if (r >= 0 || c >= 0) visit(m.DefaultWellName(r, c));
}

bool ReplaceAsked(CVQManager& m, CVQStatus* ctx) {
    // With no unsaved changes there is nothing to ask, and the replacement goes ahead.
    if (!static_cast<int32_t>(m.Locals(ctx)["Modif"])) return true;
    return m.Root()->ShowMessage("Current configuration is not saved. Do you want to replace it?",
                                 ctx, "Plate", MB_YESNO | MB_SYSTEMMODAL, 0, 0, 0, 0) == IDYES;
}

std::optional<std::string> AskFile(bool save, const std::string& initial) {
    kestrola::ui::FileDialogRequest request;
    request.save = save;
    request.overwritePrompt = save;
    request.filter = u"Ini Files (*.ini)|*.ini||";
    request.defaultExtension = u"ini";
    request.initialFile = kestrola::os::utf8ToUtf16(initial);
    const auto chosen = kestrola::ui::RunFileDialog(request);
    // A cancelled dialog and an empty path look the same to the callers, which then stop without a
    // change to the plate's dimensions.
    if (!chosen || chosen->empty()) return std::nullopt;
    std::string path = kestrola::os::utf16ToUtf8(*chosen);
    // A name with an extension of its own is kept: "plate" becomes "plate.ini", but "plate.txt"
    // stays as it is.
    if (save && std::filesystem::path(path).extension().empty()) path += ".ini";
    return path;
}

// The table row of that name (ASCII letters without case), or the row count.
int32_t FindTableRow(const CVQVar& table, const char* text) {
    const int32_t count = table.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = table[i]["Name"].GetString().c_str();
        // The lengths must agree first, as std::equal reads as many characters of the text as the
        // name has. Comparing the lengths also keeps a name from matching its own beginning.
        if (name.size() == std::strlen(text) &&
            std::equal(name.begin(), name.end(), text, [](char a, char b) {
                // The cast matters for bytes above 127, which may be negative as char and are then
                // outside what tolower accepts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return i;
    }
    // A missing name gives the index just past the last row, and the caller uses that index on the
    // table as it stands.
    return count;
}

}  // namespace

namespace multiwell {

// An empty result means the size is accepted. The limits match the well names ParseHiddenWells can
// read: one letter from A to Z and a column of one or two digits.
std::string PlateSizeError(const std::string& source, int64_t rows, int64_t columns) {
    if (rows >= 1 && rows <= kMaxRows && columns >= 1 && columns <= kMaxColumns) return {};
    return source + " describes a plate of " + std::to_string(rows) + " rows and " +
           std::to_string(columns) + " columns; a plate has 1 to " + std::to_string(kMaxRows) +
           " rows and 1 to " + std::to_string(kMaxColumns) + " columns.";
}

std::string Triple(const double* v) {
    char text[128];
    // %g keeps six significant digits, so 1234.567 is written as 1234.57.
    std::snprintf(text, sizeof text, "%g %g %g", v[0], v[1], v[2]);
    return text;
}

void ParseTriple(const char* text, double* v) {
    // Set first because sscanf stops at the first thing that is no number: "9 4.5" gives 9, 4.5
    // and 0, and a null text gives three zeros.
    v[0] = v[1] = v[2] = 0;
    if (text) std::sscanf(text, "%lf %lf %lf", &v[0], &v[1], &v[2]);
}

int32_t FindRow(const CVQVar& table, const char* text) { return FindTableRow(table, text); }

}  // namespace multiwell

std::string CVQManager::HiddenWellText(const CVQStatus* ctx) const {
    // Strings the names of the hidden wells together without a separator, as in "A1A12B3".
    // ParseHiddenWells can split that again because a letter begins each entry.
    std::string text;
    if (!SkipList(ctx).Exists()) return text;
    for (int32_t r = 0; r < m_nRows; ++r)
        for (int32_t c = 0; c < m_nColumns; ++c)
            if (IsWellHidden(r * m_nColumns + c, ctx)) text += DefaultWellName(r, c);
    return text;
}

// Replaces the hidden wells with those listed in the text. With 12 columns, "A1B12" marks index 0
// and index 1 x 12 + 12 - 1 = 23. The plate's "W" and "H" must be stored beforehand. Entries read
// before a bad one stay hidden.
void CVQManager::ParseHiddenWells(const char* text, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    const CVQVar skip = SkipList(ctx);
    skip.Remove(1);
    m_nHidden = 0;
    m_nColumns = params["W"];
    m_nRows = params["H"];
    const char* p = text ? text : "";
    while (*p) {
        // A lower-case letter lands at 32 or more, outside a plate of up to 26 rows, and stops the
        // parser.
        const int32_t row = *p - 'A';
        if (row < 0 || row >= m_nRows) break;
        // A text that ends after the letter stops here too, so the look at p[2] stays within the
        // string.
        if (p[1] < '1' || p[1] > '9') break;
        int32_t column = p[1] - '0';
        int32_t used = 2;
        // A second digit belongs to the column whenever there is one: on a plate of 8 columns
        // "A12" is column 12 and stops the parser, rather than being read as A1.
        if (p[2] >= '0' && p[2] <= '9') {
            column = column * 10 + (p[2] - '0');
            used = 3;
        }
        if (column < 1 || column > m_nColumns) break;
        skip[row * m_nColumns + column - 1] = 1;
        ++m_nHidden;
        p += used;
    }
    // A text the parser stopped in tells the caller where (a bad entry).
    if (*p) Locals(ctx)["SkipError"] = p;
    else Locals(ctx)["SkipError"].Remove(1);
}

// Mode 1 loads a plate from a file the user picks; other modes save it. Returns E_FAIL when the
// user backs out, the file is refused or a write fails.
int32_t CVQManager::LoadSaveConfigFile(int32_t mode, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    if (mode == 1) {
        if (!ReplaceAsked(*this, ctx)) return E_FAIL;
        const auto path = AskFile(false, "");
        if (!path) return E_FAIL;
        const char* file = path->c_str();
        // A file that is not a plate configuration changes nothing.
        std::vector<char> names(4096);
        // The names arrive one after another, each with its own terminating zero, and an empty
        // name ends the list.
        kestrola::os::getPrivateProfileSectionNames(names.data(), static_cast<uint32_t>(names.size()), file);
        bool found = false;
        for (const char* s = names.data(); *s; s += std::strlen(s) + 1)
            if (std::strcmp(s, kSection) == 0) found = true;
        if (!found) {
            const std::string text = "\"" + *path + "\" is not a plate configuration file.";
            Root()->ShowMessage(text.c_str(), ctx, "Plate", MB_OK, 0, 0, 0, 0);
            return E_FAIL;
        }
        // The size first: a plate the program cannot hold changes nothing.
        const std::string size = multiwell::PlateSizeError(
            "\"" + *path + "\"",
            kestrola::os::getPrivateProfileInt(kSection, "No. of rows", params["H"], file),
            kestrola::os::getPrivateProfileInt(kSection, "No. of columns", params["W"], file));
        if (!size.empty()) {
            Root()->ShowMessage(size.c_str(), ctx, "Plate", MB_OK, 0, 0, 0, 0);
            return E_FAIL;
        }
        params["Name"] = kestrola::os::utf8ToUtf16(Title(*path)).c_str();
        // A key missing from the file keeps the current number. The size check above uses the same
        // defaults, so it judges the very values stored here.
        auto readInt = [&](const char* key, const CVQVar& node) {
            node = kestrola::os::getPrivateProfileInt(kSection, key, node, file);
        };
        char buffer[256];
        // Unlike the whole numbers, a missing triple does not keep its old value: the empty
        // default is parsed to three zeros.
        auto readTriple = [&](const char* key, const CVQVar& node) {
            kestrola::os::getPrivateProfileString(kSection, key, "", buffer, sizeof buffer, file);
            double v[3];
            multiwell::ParseTriple(buffer, v);
            WriteTriple(node, v);
        };
        readInt("No. of rows", params["H"]);
        readInt("No. of columns", params["W"]);
        readInt("Well shape", params["Shape"]);
        readInt("No. of markers", params["Align"]["Refs"]);
        for (int32_t i = 0; i < 3; ++i) readTriple(kTripleKeys[i], TripleNode(params, i));
        // At most three markers are read, whatever the count says; a negative count reads none.
        const int32_t markers = std::min<int32_t>(params["Align"]["Refs"], 3);
        for (int32_t j = 0; j < markers; ++j)
            readTriple(("Marker " + std::to_string(j + 1)).c_str(), params["Align"]["Ref"][j]);
        readTriple("Load", params["Load"]);
        Locals(ctx)["Modif"] = 0;
        m_nParamStamp = params.GetStamp();
        m_nState = VQ_MW_IDLE;
        m_nFillLevel = 0;
        const int32_t w = params["W"], h = params["H"];
        // A hidden well takes up to three characters, a letter and two digits, plus one for the
        // final zero. A plate of 8 x 12 needs 3 x 96 + 1 = 289.
        std::vector<char> skip(std::max<size_t>(size_t{3} * w * h + 1, 256));
        kestrola::os::getPrivateProfileString(kSection, "Skip", "", skip.data(),
                                              static_cast<uint32_t>(skip.size()), file);
        ParseHiddenWells(skip.data(), ctx);
        const CVQVar renames = RenameList(ctx);
        // Earlier names go first, since wells without a name in the file get no entry below and
        // would otherwise keep those of the previous plate.
        renames.Remove(1);
        ForEachDefaultName(*this, w, h, [&](const std::string& name) {
            std::vector<char> value(skip.size());
            kestrola::os::getPrivateProfileString(kNames, name.c_str(), "", value.data(),
                                                  static_cast<uint32_t>(value.size()), file);
            if (value[0]) renames[GetHash(name.c_str())] = value.data();
        });
        // The load still succeeds. With "A1?2" well A1 is hidden and the message quotes "?2".
        if (Locals(ctx)["SkipError"].Exists()) {
            const std::string text = "\"" + *path + "\": the hidden wells from \"" +
                                     std::string(Locals(ctx)["SkipError"].GetString().c_str()) +
                                     "\" on could not be read.";
            Locals(ctx)["SkipError"].Remove(1);
            Root()->ShowMessage(text.c_str(), ctx, "Plate", MB_OK, 0, 0, 0, 0);
        }
        // With markers the plate stays idle here until an alignment is run.
        if (static_cast<int32_t>(params["Align"]["Refs"]) <= 0) PlateWizard(0, ctx);
        return 0;
    }

    // Save: the name is trimmed and stored back before the dialog offers it,
    // so a cancelled save keeps the trimmed name.
    const std::string typed = kestrola::os::utf16ToUtf8(params["Name"].GetWString().c_str());
    const std::string name = Trim(typed);
    if (name != typed) params["Name"] = kestrola::os::utf8ToUtf16(name).c_str();
    const auto path = AskFile(true, name);
    if (!path) return E_FAIL;
    const char* file = path->c_str();
    // The plate takes the name of the chosen file, even when the user typed another one before.
    params["Name"] = kestrola::os::utf8ToUtf16(Title(*path)).c_str();
    // Every write counts: a file that cannot be written is no saved plate.
    bool written = true;
    auto write = [&](const char* section, const char* key, const char* value) {
        // The write stands first in the expression, so one failure does not keep the later keys
        // from being written, and the result stays false once a write has failed.
        written = kestrola::os::writePrivateProfileString(section, key, value, file) && written;
    };
    // The sections are written afresh, so keys of an earlier save do not come back.
    write(kSection, nullptr, nullptr);
    // A null key removes the whole section.
    write(kNames, nullptr, nullptr);
    auto writeInt = [&](const char* key, int32_t value) {
        write(kSection, key, std::to_string(value).c_str());
    };
    auto writeTriple = [&](const char* key, const CVQVar& node) {
        double v[3];
        ReadTriple(node, v);
        write(kSection, key, multiwell::Triple(v).c_str());
    };
    writeInt("No. of rows", params["H"]);
    writeInt("No. of columns", params["W"]);
    writeInt("Well shape", params["Shape"]);
    writeInt("No. of markers", params["Align"]["Refs"]);
    for (int32_t i = 0; i < 3; ++i) writeTriple(kTripleKeys[i], TripleNode(params, i));
    const int32_t markers = std::min<int32_t>(params["Align"]["Refs"], 3);
    for (int32_t j = 0; j < markers; ++j)
        writeTriple(("Marker " + std::to_string(j + 1)).c_str(), params["Align"]["Ref"][j]);
    writeTriple("Load", params["Load"]);
    const std::string hidden = HiddenWellText(ctx);
    // Without hidden wells the key is left out, and loading then reads an empty text, which hides
    // none.
    if (!hidden.empty()) write(kSection, "Skip", hidden.c_str());
    const CVQVar renames = RenameList(ctx);
    if (renames.Exists())
        ForEachDefaultName(*this, m_nColumns, m_nRows, [&](const std::string& n) {
            const std::string value = renames[GetHash(n.c_str())].GetString().c_str();
            if (!value.empty()) write(kNames, n.c_str(), value.c_str());
        });
    // Returning here leaves "Modif" as it was, so a plate with unsaved changes still prompts
    // before it is replaced.
    if (!written) {
        const std::string text = "\"" + *path + "\" could not be written; the plate is not saved.";
        Root()->ShowMessage(text.c_str(), ctx, "Plate", MB_OK, 0, 0, 0, 0);
        return E_FAIL;
    }
    Locals(ctx)["Modif"] = 0;
    m_nParamStamp = params.GetStamp();
    return 0;
}

// Mode 0 writes the plate into the document's table; other modes read it back. Values are found by
// row name when reading, so the order of the rows does not matter then.
int32_t CVQManager::TransferConfigTable(CVQStatus* ctx, int32_t mode, const CVQVar& data) {
    const CVQVar params = Params(ctx);
    const CVQVar table = data["Tables"]["MW"];
    const CVQVar renames = RenameList(ctx);
    if (mode == 0) {
        int32_t row = 0;
        // Names the current row, hands back its "Value" node for the caller to assign, and moves
        // on to the next row.
        auto add = [&](const char* name) {
            table[row]["Name"] = name;
            return table[row++]["Value"];
        };
        add("Name") = params["Name"].GetWString().c_str();
        add("No. of rows") = static_cast<int32_t>(params["H"]);
        add("No. of columns") = static_cast<int32_t>(params["W"]);
        add("Well shape") = static_cast<int32_t>(params["Shape"]);
        add("No. of markers") = static_cast<int32_t>(params["Align"]["Refs"]);
        auto addTriple = [&](const char* name, const CVQVar& node) {
            double v[3];
            ReadTriple(node, v);
            add(name) = kestrola::os::utf8ToUtf16(multiwell::Triple(v)).c_str();
        };
        for (int32_t i = 0; i < 3; ++i) addTriple(kTripleKeys[i], TripleNode(params, i));
        const int32_t markers = std::min<int32_t>(params["Align"]["Refs"], 3);
        for (int32_t j = 0; j < markers; ++j)
            addTriple(("Marker " + std::to_string(j + 1)).c_str(), params["Align"]["Ref"][j]);
        addTriple("Load", params["Load"]);
        const std::string hidden = HiddenWellText(ctx);
        if (!hidden.empty()) add("Skip") = hidden.c_str();
        ForEachDefaultName(*this, m_nColumns, m_nRows, [&](const std::string& n) {
            const std::string value = renames[GetHash(n.c_str())].GetString().c_str();
            // A name equal to the default one is not written, so the table lists just the wells
            // that were really renamed.
            if (!value.empty() && value != n) add(("Name[" + n + "]").c_str()) = value.c_str();
        });
        m_nParamStamp = params.GetStamp();
        return 0;
    }

    // A document without the table is refused before the user is asked about unsaved changes.
    if (!table.Exists()) return E_FAIL;
    if (!ReplaceAsked(*this, ctx)) return E_FAIL;
    auto value = [&](const char* name) { return table[multiwell::FindRow(table, name)]["Value"]; };
    // Checked before the first parameter is stored, so a refused table leaves the current plate as
    // it was.
    const std::string size =
        multiwell::PlateSizeError("The plate table", static_cast<int32_t>(value("No. of rows")),
                                  static_cast<int32_t>(value("No. of columns")));
    if (!size.empty()) {
        Root()->ShowMessage(size.c_str(), ctx, "Plate", MB_OK, 0, 0, 0, 0);
        return E_FAIL;
    }
    params["Name"] = value("Name").GetWString().c_str();
    params["H"] = static_cast<int32_t>(value("No. of rows"));
    params["W"] = static_cast<int32_t>(value("No. of columns"));
    params["Shape"] = static_cast<int32_t>(value("Well shape"));
    params["Align"]["Refs"] = static_cast<int32_t>(value("No. of markers"));
    auto readTriple = [&](const char* name, const CVQVar& node) {
        double v[3];
        multiwell::ParseTriple(kestrola::os::utf16ToUtf8(value(name).GetWString().c_str()).c_str(), v);
        WriteTriple(node, v);
    };
    for (int32_t i = 0; i < 3; ++i) readTriple(kTripleKeys[i], TripleNode(params, i));
    const int32_t markers = std::min<int32_t>(params["Align"]["Refs"], 3);
    for (int32_t j = 0; j < markers; ++j)
        readTriple(("Marker " + std::to_string(j + 1)).c_str(), params["Align"]["Ref"][j]);
    readTriple("Load", params["Load"]);
    // Needs the "W" and "H" stored above, and sets the grid the well indices are based on.
    ParseHiddenWells(value("Skip").GetString().c_str(), ctx);
    // A bad entry in the table is not reported; the wells listed before it stay hidden.
    Locals(ctx)["SkipError"].Remove(1);
    renames.Remove(1);
    ForEachDefaultName(*this, params["W"], params["H"], [&](const std::string& n) {
        const std::string v = value(("Name[" + n + "]").c_str()).GetString().c_str();
        if (!v.empty()) renames[GetHash(n.c_str())] = v.c_str();
    });
    // Read after the last parameter is stored, so the stamp belongs to the plate just taken from
    // the table.
    m_nParamStamp = params.GetStamp();
    m_nState = VQ_MW_IDLE;
    m_nFillLevel = 0;
    if (static_cast<int32_t>(params["Align"]["Refs"]) <= 0) PlateWizard(0, ctx);
    return 0;
}

// Tests answer the file dialogs of this module's own dialog layer.
KESTROLA_DIALOG_ANSWERS_FOR_TESTS()
