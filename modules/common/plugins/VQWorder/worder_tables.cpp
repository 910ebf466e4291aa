// The parameter tables of the word export: the table model of the active
// data, "Add table" and the tables' step of "Update", where every value cell
// tagged with a comment "KR6 <key>" gets that parameter's current value.

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_table_parameters.h"
#include "worder.h"

namespace com = kestrola::com;
using com::ComPtr;
using com::IDispatch;
using com::Variant;

namespace {

// The module's own key, under which its settings and temporary values lie in the trees; it is
// there once VQEntryPoint has started the module.
int32_t Key() { return WorderModule().Key(); }

// Without a root the message is dropped; the caller's return value is then the one sign of the
// failure.
void SayFailed(int32_t code, const char* text, CVQStatus* ctx) {
    if (IVQRoot* root = WorderModule().Root()) root->ReportError("VQWorder", code, text, 0, 0, ctx, 0);
}

// Calls a member by its dispatch id and drops the status of the call. A null object gives a
// default Variant without a call, so a chain such as Get(Get(app, 5).get(), 400) runs through to
// null and needs one test at its end.
Variant Invoke(IDispatch* object, com::DISPID id, uint16_t kind, std::vector<Variant> args = {}) {
    Variant result;
    if (object) com::invokeById(object, id, kind, args, &result);
    return result;
}
// Every other variant type, such as that of an empty result, becomes a null pointer.
ComPtr<IDispatch> Object(const Variant& v) {
    return v.vt == VT_DISPATCH ? ComPtr<IDispatch>(v.pdispVal) : ComPtr<IDispatch>();
}
ComPtr<IDispatch> Get(IDispatch* object, com::DISPID id) { return Object(Invoke(object, id, com::DISPATCH_PROPERTYGET)); }
// Accepts 32-bit and 16-bit counts. Everything else counts as 0, so a loop over a collection that
// could not be had does nothing.
int32_t Count(IDispatch* object) {
    const Variant v = Invoke(object, 2, com::DISPATCH_PROPERTYGET);
    return v.vt == VT_I4 ? v.lVal : (v.vt == VT_I2 ? v.iVal : 0);
}
void PutText(IDispatch* object, com::DISPID id, const std::u16string& text) {
    if (!object) return;
    std::vector<Variant> args{Variant(text)};
    com::invokeById(object, id, com::DISPATCH_PROPERTYPUT, args, nullptr);
}
std::u16string TextOf(IDispatch* object, com::DISPID id) {
    const Variant v = Invoke(object, id, com::DISPATCH_PROPERTYGET);
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(com::bstrView(v.bstrVal)) : std::u16string();
}
// Tag(17) gives "KR6 17"; UpdateTables reads the number back from the fifth character on.
std::u16string Tag(int32_t key) { return kestrola::os::utf8ToUtf16("KR6 " + std::to_string(key)); }

// The value text of a node of kind int, double, narrow or wide text.
bool ValueText(const CVQVar& value, std::u16string& text) {
    // The mask leaves just the basic kind to choose the case. For other kinds text stays
    // untouched, which lets a caller go on to its next source.
    switch (value.GetKind() & VQ_KIND_MASK) {
        case VQ_INT:
            text = kestrola::os::utf8ToUtf16(std::to_string(static_cast<int32_t>(value)));
            return true;
        case VQ_DOUBLE: {
            char number[64];
            // "%g" keeps six significant digits: 1234.5678 becomes "1234.57" and 1000000 becomes
            // "1e+06".
            std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
            text = kestrola::os::utf8ToUtf16(number);
            return true;
        }
        case VQ_TEXT:
            text = kestrola::os::cp1252ToUtf16(value.GetString().c_str());
            return true;
        case VQ_WTEXT:
            text = value.GetWString().c_str();
            return true;
        default:
            return false;
    }
}

}  // namespace

void CVQManager::InitTableParameters(CVQStatus* ctx, int32_t type, int32_t d) {
    // The settings hang on the data type, not on the data, so all data of one type share one list
    // and one table size.
    const CVQVar own = ParamRoot(ctx)["Params"][Key()][type];
    if (!own["TableIDs"].Exists())
        VQCollectTableParameters(own, CurrentRoot(ctx)["Datas"][d]["Tables"]);
}

int32_t CVQManager::ClearTableParameters(void*, int32_t, int32_t type, CVQStatus* ctx) {
    // Object and p1 go unused; the type alone picks the settings, so no manager is needed.
    VQClearTableParameters(ParamRoot(ctx)["Params"][Key()][type]);
    return 0;
}

// Looks in "Acq" first and in "Custom" when that gave no text. Without a value in either, or with
// one of another kind, the result is empty and the caller has to choose what to show.
std::u16string CVQManager::FormatTableValue(int32_t d, int32_t key, CVQStatus* ctx) {
    std::u16string text;
    const CVQVar tables = CurrentRoot(ctx)["Datas"][d]["Tables"];
    for (const char* source : {"Acq", "Custom"})
        if (text.empty()) ValueText(tables[source][key]["Value"], text);
    return text;
}

bool CVQManager::BuildWordTable(const CVQVar& destination, CVQStatus* ctx, int32_t type, int32_t d) {
    // Emptied before the size is tested, so a refused size leaves no cells of an earlier build
    // behind.
    destination.Remove(1);
    const CVQVar own = ParamRoot(ctx)["Params"][Key()][type];
    const CVQVar data = CurrentRoot(ctx)["Datas"][d];
    // Run on each build, even when the type already has a list, whereas InitTableParameters stops
    // at an existing one.
    VQCollectTableParameters(own, data["Tables"]);
    // With these defaults, 2 pairs and 5 rows, the table has 4 columns and room for 10 parameters.
    own["TableSize"][0].SetDefault(2);
    own["TableSize"][1].SetDefault(5);
    const int32_t pairs = own["TableSize"][0], rows = own["TableSize"][1];
    // The word processor makes tables of at most 63 columns and 32767 rows.
    if (pairs < 1 || pairs > 31 || rows < 1 || rows > 32767) return false;
    // A pair is a name column (even) and a value column (odd). 31 pairs make 62 columns; 32 would
    // make 64, over the limit of 63.
    destination["Sizes"][0] = 2 * pairs;
    destination["Sizes"][1] = rows;
    const CVQVar ids = own["TableIDs"];
    const int32_t n = ids.GetSize();
    // j runs on through the list across all rows, and k carries the parameter from the name cell
    // to the value cell beside it. With 11, 12 and 13 in use and 2 pairs, row 0 shows 11 and 12,
    // row 1 shows 13 and an empty pair.
    int32_t j = 0, k = 0;
    for (int32_t r = 0; r < rows; ++r) {
        bool leftOut = false;
        for (int32_t c = 0; c < 2 * pairs; ++c) {
            if (c % 2 == 0) {
                leftOut = false;
                bool found = false;
                // Skips parameters whose lowest "Use" bit is clear. j moves on before the test, so
                // the next pair starts behind the one found; once j reaches n, all later pairs are
                // left out.
                while (j < n) {
                    k = ids[j].GetID();
                    ++j;
                    if (static_cast<int32_t>(own["Use"][k]) & 1) {
                        found = true;
                        break;
                    }
                }
                if (!found) leftOut = true;
            }
            // Both cells of a left-out pair get no node in the model; leftOut stays set from the
            // name column to the value column.
            if (leftOut) continue;
            const CVQVar cell = destination["Table"][r][c];
            cell["ID"] = k;
            if (c % 2 == 0) {
                std::u16string name = own["Names"][k].GetWString().c_str();
                // The listed label, narrow as a rule, wide when the data's was.
                if (name.empty()) ValueText(ids[k], name);
                cell["Name"] = name.c_str();
            } else {
                // The first source with a value of a readable kind ends the search. Without a text
                // the cell keeps its "ID" but gets no "Name", so AddTable can still tag it for
                // later updates.
                std::u16string value;
                for (const char* source : {"Acq", "Custom"})
                    if (ValueText(data["Tables"][source][k]["Value"], value)) break;
                if (!value.empty()) cell["Name"] = value.c_str();
            }
        }
    }
    return true;
}

int32_t CVQManager::AddTable(IDispatch* app, IDispatch* doc, CVQStatus* ctx) {
    const CVQVar cur = CurrentRoot(ctx);
    // Data named by the context goes before the active data; 0 in the context means that it names
    // none.
    const int32_t d = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const CVQVar data = cur["Datas"][d];
    const int32_t key = data.GetID();
    // The model lies in the module's local temporary values and is all that BuildWordTable hands
    // over.
    const CVQVar model = Locals(ctx, Key())["Temp"]["Table"];
    // Built before the document is touched, so a refused size leaves the document as it was.
    if (!BuildWordTable(model, ctx, data["Type"].Get(-1), key)) {
        SayFailed(5,
                  "The word processor makes tables of 1 to 31 column pairs and 1 to 32767 rows; "
                  "no table was added.",
                  ctx);
        return E_FAIL;
    }
    const int32_t columns = model["Sizes"][0], rows = model["Sizes"][1];
    const ComPtr<IDispatch> tables = Get(doc, 6);
    const ComPtr<IDispatch> range = Get(Get(app, 5).get(), 400);
    const ComPtr<IDispatch> table =
        Object(Invoke(tables.get(), 200, com::DISPATCH_METHOD,
                      {Variant(range.get()), Variant(int32_t{rows}), Variant(int32_t{columns}), Variant::missing(),
                       Variant::missing()}));
    // One test covers the whole chain: without a document, application or range the calls above
    // end in a null table too.
    if (!table) {
        SayFailed(6, "The word processor did not make the table.", ctx);
        return E_FAIL;
    }
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // The word processor counts rows and columns from 1, the model from 0: the model's
            // cell (0, 1) is cell (1, 2) here.
            const ComPtr<IDispatch> cell =
                Object(Invoke(table.get(), 17, com::DISPATCH_METHOD, {Variant(int32_t{r + 1}), Variant(int32_t{c + 1})}));
            const ComPtr<IDispatch> text = Get(cell.get(), 0);
            const CVQVar node = model["Table"][r][c];
            std::u16string shown = node["Name"].GetWString().c_str();
            PutText(text.get(), 0, shown.empty() ? u" " : shown);
            const int32_t id = node["ID"];
            // Value cells alone get the comment that UpdateTables looks for, so names stay as
            // first written. An id of 0 belongs to a left-out pair, which has nothing to update.
            if (c % 2 == 1 && id != 0)
                Invoke(Get(text.get(), 56).get(), 4, com::DISPATCH_METHOD, {Variant(text.get()), Variant(Tag(id))});
        }
    PutText(table.get(), 119, u"KR6 Table");
    return 0;
}

// Goes through all tables of the document, not just those AddTable made. A cell is known by its
// comment alone, so rows and columns may have been moved since.
void CVQManager::UpdateTables(IDispatch* doc, CVQStatus* ctx) {
    const CVQVar cur = CurrentRoot(ctx);
    const int32_t d = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const int32_t key = cur["Datas"][d].GetID();
    const ComPtr<IDispatch> tables = Get(doc, 6);
    const int32_t count = Count(tables.get());
    for (int32_t t = 1; t <= count; ++t) {
        const ComPtr<IDispatch> table = Object(Invoke(tables.get(), 0, com::DISPATCH_METHOD, {Variant(int32_t{t})}));
        const int32_t columns = Count(Get(table.get(), 100).get()), rows = Count(Get(table.get(), 101).get());
        TextOf(table.get(), 119);
        for (int32_t r = 1; r <= rows; ++r)
            for (int32_t c = 1; c <= columns; ++c) {
                const ComPtr<IDispatch> cell =
                    Object(Invoke(table.get(), 17, com::DISPATCH_METHOD, {Variant(int32_t{r}), Variant(int32_t{c})}));
                const ComPtr<IDispatch> text = Get(cell.get(), 0);
                const ComPtr<IDispatch> comments = Get(text.get(), 56);
                // Where a table has no cell at this position, for instance because cells were
                // merged, the null cell leads to a count of 0 and is skipped here.
                if (Count(comments.get()) == 0) continue;
                // The first comment of a cell decides; a tag in a later one is not seen.
                const ComPtr<IDispatch> comment =
                    Object(Invoke(comments.get(), 0, com::DISPATCH_METHOD, {Variant(int32_t{1})}));
                const std::u16string tag = TextOf(Get(comment.get(), 1003).get(), 0);
                if (tag.size() < 4) continue;
                // The prefix matches in upper or lower case, but the space after it is required.
                const std::string head = kestrola::os::utf16ToUtf8(tag.substr(0, 4));
                if (head != "KR6 " && head != "kr6 " && head != "Kr6 " && head != "kR6 ") continue;
                // Reads up to the first character that is no digit: "KR6 17 x" gives 17. Text
                // without a number gives 0 and the cell is left alone.
                const int32_t parameter = static_cast<int32_t>(std::strtol(kestrola::os::utf16ToUtf8(tag.substr(4)).c_str(), nullptr, 10));
                if (parameter == 0) continue;
                Invoke(comment.get(), 10, com::DISPATCH_METHOD);
                const std::u16string value = FormatTableValue(key, parameter, ctx);
                PutText(text.get(), 0, value.empty() ? u" " : value);
                // The tag goes back just as it was read, through the same call AddTable uses, and
                // after the new text is in place. Without it the next update would pass this cell
                // by.
                Invoke(comments.get(), 4, com::DISPATCH_METHOD, {Variant(text.get()), Variant(tag)});
            }
    }
}
