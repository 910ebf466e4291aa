// The word export: the copy menu's entries, the idle check for a running
// word processor, and "Add picture", "Add table" and "Update" through the
// word processor's automation members. Each command opens and closes its
// own link; nothing but tree nodes and the tags in the document persists.

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/running_objects.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_par.h"
#include "sdk/vq_widget_kinds.h"
#include "worder.h"

namespace com = kestrola::com;
using com::ComPtr;
using com::IDispatch;
using com::Variant;

namespace {

// The class of "Word.Application" where no registration names it.
constexpr const char16_t* kWordClass = u"{000209FF-0000-0000-C000-000000000046}";
// Milliseconds between two looks for a running word processor; CheckWordRunning returns early on
// the calls in between.
constexpr uint32_t kCheckPeriodMs = 5000;

IVQRoot* Root() { return WorderModule().Root(); }
int32_t Key() { return WorderModule().Key(); }

// The count is cut to 32 bits and so starts again from 0 after about 49.7 days. Two values may be
// compared by their signed difference, not by which is larger.
uint32_t Ticks(CVQStatus* ctx) {
    const auto now = VQProcessClock(Root(), ctx).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A null object gives an empty Variant, and the status of the call is dropped. Callers therefore
// judge success by the value: Object turns an empty one into a null pointer, Number into 0 and
// Text into an empty string, so a chain of lookups runs on quietly after its first failure.
Variant Invoke(IDispatch* object, com::DISPID id, uint16_t kind, std::vector<Variant> args = {}) {
    Variant result;
    if (object) com::invokeById(object, id, kind, args, &result);
    return result;
}
Variant Get(IDispatch* object, com::DISPID id, std::vector<Variant> args = {}) {
    return Invoke(object, id, com::DISPATCH_PROPERTYGET, std::move(args));
}
Variant Call(IDispatch* object, com::DISPID id, std::vector<Variant> args = {}) {
    return Invoke(object, id, com::DISPATCH_METHOD, std::move(args));
}
// Nothing is returned, so a caller cannot tell whether the property was accepted.
void Put(IDispatch* object, com::DISPID id, Variant value) {
    if (object) {
        std::vector<Variant> args{std::move(value)};
        com::invokeById(object, id, com::DISPATCH_PROPERTYPUT, args, nullptr);
    }
}
ComPtr<IDispatch> Object(const Variant& v) {
    return v.vt == VT_DISPATCH ? ComPtr<IDispatch>(v.pdispVal) : ComPtr<IDispatch>();
}
ComPtr<IDispatch> GetObject(IDispatch* object, com::DISPID id, std::vector<Variant> args = {}) {
    return Object(Get(object, id, std::move(args)));
}
// Other types, the empty Variant included, count as 0. A collection that could not be reached
// therefore has no members to loop over, and an unread size falls back to the copy size in
// RenderAreaPicture.
double Number(const Variant& v) {
    switch (v.vt) {
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_R4: return v.fltVal;
        case VT_R8: return v.dblVal;
        default: return 0;
    }
}
std::u16string Text(const Variant& v) {
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(com::bstrView(v.bstrVal)) : std::u16string();
}
// The test ignores case, so "kr6 12" is a tag too. Update passes over every picture whose text
// fails it, which keeps the document's other pictures untouched. It also guarantees the four
// characters that RenderAreaPicture skips before the area number.
bool IsTag(const std::u16string& text) {
    if (text.size() < 4) return false;
    const char16_t head[4] = {u'K', u'R', u'6', u' '};
    for (int i = 0; i < 4; ++i)
        if (std::towupper(text[static_cast<size_t>(i)]) != head[i]) return false;
    return true;
}
// The plain decimal conversion of a tag's numbers: no number gives 0.
int32_t NumberIn(const std::u16string& text, size_t from, size_t to) {
    const std::string narrow = kestrola::os::utf16ToUtf8(text.substr(from, to > from ? to - from : 0));
    // strtol stops at the first character that is not part of the number, so the "3)" left over
    // from a tag such as "KR6 7(3)" still reads as 3.
    return static_cast<int32_t>(std::strtol(narrow.c_str(), nullptr, 10));
}
std::u16string Wide(const char* text) { return kestrola::os::utf8ToUtf16(text ? text : ""); }

// The pending window messages of the thread, as after each insertion.
void Pump() {
    if (IVQRoot* root = Root()) root->RootCall(VQR_REFRESH_NOW, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The temporary picture file of one command ("PCT" in the temporary folder),
// a metafile name: the data manager writes the vector picture it stands for.
std::u16string PictureFile(CVQStatus* ctx) {
    // The buffer starts zeroed, so if no folder is written to it the text is empty and "/tmp/" is
    // used.
    char16_t folder[1024] = {};
    Root()->RootCall(VQR_TEMP_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    std::string base = kestrola::os::utf16ToUtf8(folder);
    if (base.empty()) base = "/tmp/";
    if (base.back() != '/' && base.back() != '\\') base += '/';
    static std::atomic<uint32_t> counter{0};
    for (;;) {
        const std::string name = base + "PCT" + std::to_string(::getpid() & 0xFFFF) + "_" + std::to_string(++counter) + ".wmf";
        // The "x" mode makes the creation fail when the name exists. That matters because the name
        // holds just 16 bits of the process number (70000 gives "PCT4464_1.wmf"), so two processes
        // can arrive at the same one; the loser goes on to the next counter value.
        FILE* file = std::fopen(name.c_str(), "wx");
        if (file) {
            std::fclose(file);
            return kestrola::os::utf8ToUtf16(name);
        }
        // In a folder where no file can be created the loop would run forever; past 100000
        // attempts in this process the last name is handed back without a file behind it.
        if (counter > 100000) return kestrola::os::utf8ToUtf16(name);
    }
}

// The plain function that the menu entries bind. The object must be the CVQManager itself, since
// the cast is unchecked; p1 carries the command number on to Oper.
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(p1, p2, ctx);
}

}  // namespace

// The registered class is preferred and the fixed one is the fallback. The answer is kept in
// m_Class, and while m_bClass is set a later change of the registration goes unnoticed.
com::CLSID CVQManager::WordClass() {
    if (!m_bClass) {
        if (com::CLSIDFromProgID(u"Word.Application", &m_Class) != S_OK)
            com::CLSIDFromString(kWordClass, &m_Class);
        m_bClass = true;
    }
    return m_Class;
}

// The first call does no search: it resolves the class and sets the first check one period ahead.
// Later calls search at most once a period and store the finding in m_bWord. The return value is 0
// on every path, so it says nothing about what was found.
int32_t CVQManager::CheckWordRunning(CVQStatus* ctx) {
    const uint32_t now = Ticks(ctx);
    if (!m_bChecked) {
        WordClass();
        m_bChecked = true;
        m_nNextCheck = now + kCheckPeriodMs;
        return 0;
    }
    // The signed difference keeps working when the counter wraps. A check set at 4294965000 is due
    // at 2704 after the wrap; at 4294966000 the difference reads as -4000, so the wait goes on,
    // where a plain comparison would call the check overdue.
    if (static_cast<int32_t>(now - m_nNextCheck) < 0) return 0;
    ComPtr<com::IUnknown> object;
    const uint8_t present = com::GetActiveObject(WordClass(), nullptr, object.put()) == S_OK && object ? 1 : 0;
    // The reference is given up before the refresh, so the idle check holds no link to the word
    // processor while other code runs.
    object.reset();
    m_nNextCheck = now + kCheckPeriodMs;
    // The exchange returns the previous state, so a refresh is asked for when the word processor
    // appears or disappears and not at every check.
    if (m_bWord.exchange(present) != present)
        Root()->RootCall(VQR_REFRESH, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int32_t CVQManager::BuildCopyMenuEntries(IVQWidger* w, CVQStatus* ctx) {
    const CVQVar cur = CurrentRoot(ctx);
    // A data number in the status wins over the active data; with neither, d is -1. The type
    // looked up from it selects the set of table parameters shown further down.
    const int32_t d = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const int32_t type = cur["Datas"][d]["Type"].Get(-1);
    const uint32_t D = WordPresent() ? 0 : VQWF_DISABLED;
    CVQPanelWriter p(w, ctx, Key(), this);
    // An entry with its face: the mark cell, then the caption.
    auto entry = [&](const char* label, uint32_t flags, int32_t identity, int32_t command, const char* text) {
        p.Add(VQW_KIND_MENU_ENTRY, label, nullptr, flags);
        if (text)
            p.Bind(OperProc, command, 0, text);
        else
            p.NoCommand();
        p.OpenMarkRow(identity, VQW_KIND_LABEL, nullptr, 0, 0, 0, [&] { p.NoCommand(); });
        p.Close();
        p.Label(label, 0x10000);
        p.Close();
    };
    p.Separator(1);
    entry("Copy to MS Word", D | 0x4800, 50, 0, nullptr);
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    entry("Add picture", D, 54, VQI_DOC_ADD_PICTURE_WORD,
          "&CVQManager::Oper,GetParam_(VQI_DOC_ADD_PICTURE_WORD),GetParam_()");
    entry("Add table", D, 55, VQI_DOC_ADD_TABLE_WORD, "&CVQManager::Oper,GetParam_(VQI_DOC_ADD_TABLE_WORD),GetParam_()");
    entry("Update", D, 56, VQI_DOC_UPDATE_WORD, "&CVQManager::Oper,GetParam_(VQI_DOC_UPDATE_WORD),GetParam_()");
    // The check entry and its mark cell share this one node, so they show the same state.
    // AddPicture reads its bits to decide how much goes into a picture's tag.
    const CVQVar mode = ParamRoot(ctx)["Params"][Key()]["TableMode"];
    p.NextFlags(1u << 22);
    p.NextFlags(1u << 23);
    p.Add(VQW_KIND_CHECK_ENTRY, "Save display parameters", &mode, D, 2);
    p.NoCommand();
    p.OpenMarkRow(57, VQW_KIND_CHECK, &mode, D, 2, 0, [&] { p.NoCommand(); });
    p.Close();
    p.Label("Save display parameters", 0x10000);
    p.Close();
    entry("Table Properties", D | 0x4800, 59, 0, nullptr);
    p.Open();
    // The parameters of the table for this data type (listed from the
    // active data the first time): each one's name as shown and whether it
    // is shown, then the table's rows and column pairs and "Clear".
    InitTableParameters(ctx, type, d);
    const CVQVar own = ParamRoot(ctx)["Params"][Key()][type];
    // Place 0 holds the columns and place 1 the rows, as the "Col" and "Row" lines below bind
    // them; the defaults are thus 2 columns and 5 rows.
    own["TableSize"][0].SetDefault(2);
    own["TableSize"][1].SetDefault(5);
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Add(VQW_KIND_SMALL_LABEL, "Parameters");
    p.Identity(61);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    p.Open();
    const CVQVar ids = own["TableIDs"];
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        // The node's ID, not the loop index, ties the three lists together: the same key finds the
        // parameter's shown name in "Names" and its check mark in "Use".
        const int32_t key = ids[i].GetID();
        // The listed label, narrow as a rule, wide when the data's was.
        if ((ids[i].GetKind() & VQ_KIND_MASK) == VQ_WTEXT)
            p.AddWide(VQW_KIND_LABEL, ids[i].GetWString().c_str());
        else
            p.Add(VQW_KIND_LABEL, ids[i].GetString().c_str());
        const CVQVar name = own["Names"][key], use = own["Use"][key];
        p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000000, 8);
        p.NoCommand();
        p.Add(VQW_KIND_CHECK, nullptr, &use, 0, 1);
        p.NoCommand();
    }
    p.Close();
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    p.Identity(78);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    p.Open();
    // The edit field and the spinner are bound to the same node, so either one changes the same
    // number.
    auto sizeRow = [&](const char* label, int32_t identity, const CVQVar& node) {
        p.Add(VQW_KIND_LABEL, label);
        p.NextFlags(1024);
        p.Identity(identity);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        p.Open();
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8100001, 4);
        p.NoCommand();
        p.Property(VQWP_SIZE, 3.5, 0);
        p.Add(VQW_KIND_SPINNER, nullptr, &node, 0x100000);
        p.NoCommand();
        p.Close();
    };
    sizeRow("Row", 81, own["TableSize"][1]);
    sizeRow("Col", 83, own["TableSize"][0]);
    p.Close();
    p.Add(VQW_KIND_BUTTON, "Clear");
    // The type goes along as the second parameter, the same one that selected the parameters
    // listed above.
    p.Bind(&CVQManager::ClearTableParameters, 0, type, "&CVQTabler::Clear,GetParam_(0),GetParam_(Type)");
    // The four closes end, from the inside out, the table popup, the "Table Properties" entry, the
    // copy popup and the "Copy to MS Word" entry. A level opened above needs its own close here.
    p.Close();
    p.Close();
    p.Close();
    p.Close();
    return 0;
}

// Writes the area to a temporary file through its tree and turns each byte into two hex digits,
// which can stand in the text of a tag. If no temporary file can be had the dump is empty; the tag
// then reads like "KR6 7(3,)", and a later update reports unreadable settings and draws the live
// area.
std::u16string CVQManager::SettingsDump(const CVQVar& area, CVQStatus*) {
    FILE* file = std::tmpfile();
    if (!file) return {};
    int32_t mode = 0;
    area.m_pTree->TreeCall(&area, VQT_WRITE_FILE, file, &mode, nullptr);
    std::fflush(file);
    std::rewind(file);
    std::u16string dump;
    const char digits[] = "0123456789abcdef";
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        // The low digit comes first: byte 0x4B is written "b4". The decoder in RenderAreaPicture
        // relies on this order, and so do the tags already stored in documents.
        dump += static_cast<char16_t>(digits[c & 0xF]);
        dump += static_cast<char16_t>(digits[(c >> 4) & 0xF]);
    }
    std::fclose(file);
    return dump;
}

// An empty tag draws the active area, otherwise the tag names the area. The mode goes in and out:
// a tag with a bracket overwrites the caller's value, and GetMF receives the pointer to it. The
// path to insert comes back in written, which callers use after checking the result.
int32_t CVQManager::RenderAreaPicture(const std::u16string& tag, const std::u16string& file, double w, double h,
                                      int32_t* mode, CVQStatus* ctx, std::u16string* written) {
    const CVQVar cur = CurrentRoot(ctx);
    CVQVar area = cur["Areas"][static_cast<int32_t>(cur["ActArea"])];
    if (!tag.empty()) {
        // The search starts behind "KR6 ". "KR6 12" names area 12 and leaves the mode alone; in
        // "KR6 12(3,b4)" the bracket is at 6, so the area is 12, the mode 3 and the settings "b4".
        const size_t open = tag.find(u'(', 4);
        if (open == std::u16string::npos || open < 1) {
            area = cur["Areas"][NumberIn(tag, 4, tag.size())];
        } else {
            area = cur["Areas"][NumberIn(tag, 4, open)];
            const size_t comma = tag.find(u',', open);
            const size_t end = comma == std::u16string::npos ? tag.size() : comma;
            // The display mode stands alone when no settings follow it: it
            // is kept for the update all the same.
            *mode = NumberIn(tag, open + 1, end);
            if (comma != std::u16string::npos) {
                // The stored settings, restored apart from the live area and
                // taken only when the whole dump reads.
                std::vector<unsigned char> bytes;
                // The index of the closing bracket, where the digits end. In "KR6 7(3,b4c1)" it is
                // 12 and the comma is at 7: the pairs at 8 and 10 give 0x4B and 0x1C, then the
                // loop stops before the bracket.
                const size_t n = tag.size() - 1;
                auto hex = [](char16_t c) -> int {
                    if (c >= u'0' && c <= u'9') return c - u'0';
                    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
                    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
                    // Other characters count as 0, so a damaged tag still yields bytes; whether
                    // they are usable is settled by the read further down.
                    return 0;
                };
                if (comma + 2 < n)
                    for (size_t l = comma + 1; l + 1 < tag.size(); l += 2) {
                        bytes.push_back(static_cast<unsigned char>(hex(tag[l + 1]) * 16 + hex(tag[l])));
                        if (l + 3 >= n) break;
                    }
                const CVQVar temp = Locals(ctx, Key())["Temp"];
                const CVQVar staging = temp["Staging"];
                // Leftovers of an earlier tag must go first, because the test of this read is
                // whether staging exists afterwards.
                staging.Remove(1);
                FILE* stream = std::tmpfile();
                if (stream) {
                    std::fwrite(bytes.data(), 1, bytes.size(), stream);
                    std::fflush(stream);
                    std::rewind(stream);
                    int32_t fileMode = 0;
                    // The dump holds the file from its first byte, but the read begins at byte 56.
                    // A dump of 56 bytes or fewer is not read at all and ends in the error report
                    // below.
                    if (bytes.size() > 56 && std::fseek(stream, 56, SEEK_SET) == 0)
                        staging.m_pTree->TreeCall(&staging, VQT_READ_FILE, stream, &fileMode, nullptr);
                    std::fclose(stream);
                }
                if (staging.Exists()) {
                    const CVQVar restored = temp["Area"];
                    restored.Remove(1);
                    restored.CopyFrom(staging);
                    staging.Remove(1);
                    // The stored display settings are combined with today's data. A slot on both
                    // sides keeps its settings and takes the live "ID"; a missing slot is copied
                    // whole from the live area; surplus ones are removed. With 3 live slots and 2
                    // stored, slots 0 and 1 get new IDs and slot 2 is a copy.
                    const CVQVar live = area["Datas"], kept = restored["Datas"];
                    const int32_t liveCount = live.GetSize();
                    // Slot by slot, by place: a live slot's key may name
                    // another place among the stored slots.
                    for (int32_t k = 0; k < liveCount; ++k) {
                        if (k < kept.GetSize())
                            kept[k]["ID"] = static_cast<int32_t>(live[k]["ID"]);
                        else
                            kept[kept.GetSize()].CopyFrom(live[k]);
                    }
                    while (kept.GetSize() > liveCount) kept[liveCount].Remove(1);
                    area = restored;
                } else {
                    // After the report the drawing still goes ahead, with the live area and the
                    // mode taken from the tag.
                    Root()->ReportError("VQWorder", 1, "The stored display settings of a picture cannot be read.", 0,
                                        0, ctx, 0);
                }
            }
        }
    }
    const int32_t perInch = kestrola::ui::ScreenPixelsPerInch();
    // A size the document reports that no page holds (not a number, not
    // positive, beyond 22 inches) is drawn at the data manager's copy size.
    auto pixels = [&](double points) {
        // A point is 1/72 inch, so at 96 pixels per inch 144 points become 192 pixels, and the
        // limit is 1584 points. The finite test also keeps a value that is not a number away from
        // the integer conversion.
        return std::isfinite(points) && points > 0 && points <= 22 * 72 ? static_cast<int32_t>(points * perInch / 72)
                                                                         : 0;
    };
    const int32_t sizeX = pixels(w), sizeY = pixels(h);
    const std::string path = kestrola::os::utf16ToUtf8(file);
    // Without a slash, find_last_of gives npos and the addition below wraps to 0: the folder is
    // then empty and the name is the whole path.
    const size_t slash = path.find_last_of('/');
    std::u16string folder = kestrola::os::utf8ToUtf16(path.substr(0, slash + 1));
    std::u16string name = kestrola::os::utf8ToUtf16(path.substr(slash + 1));
    char16_t out[1024] = {};
    // The list holds pointers to the local area, name, folder and out, so these must stay alive
    // and unmoved until CallModule returns. "WrittenSize" has to match the length of out.
    CVQParList params("Area", CVQPar::ByPointer(0x1000, &area), "Mode", CVQPar::ByPointer(VQ_INT, mode), "Name",
                      CVQPar::ByPointer(VQ_WTEXT, name.data()), "Folder", CVQPar::ByPointer(VQ_WTEXT, folder.data()),
                      "Written", CVQPar::ByPointer(VQ_WTEXT, out), "WrittenSize", CVQPar(1024), "SizeX",
                      CVQPar(sizeX), "SizeY", CVQPar(sizeY));
    const int32_t result = Root()->CallModule("VQApplicator", "GetMF", &params, ctx, 0);
    // If the module reports no path of its own, the requested one is taken as written.
    if (written) *written = out[0] ? std::u16string(out) : file;
    return result;
}

int32_t CVQManager::AddPicture(IDispatch* app, IDispatch* doc, const std::u16string& file, CVQStatus* ctx) {
    const ComPtr<IDispatch> inline_ = GetObject(doc, 68);
    int32_t mode = -1;
    std::u16string written;
    // A picture that could not be drawn is not put in.
    if (FAILED(RenderAreaPicture(u"", file, 0, 0, &mode, ctx, &written))) {
        Root()->ReportError("VQWorder", 2, "The active graph could not be drawn; no picture was added.", 0, 0, ctx,
                            0);
        return E_FAIL;
    }
    const ComPtr<IDispatch> selection = GetObject(app, 5);
    // The new picture goes where the selection stands in the document at this moment.
    const ComPtr<IDispatch> range = GetObject(selection.get(), 400);
    const ComPtr<IDispatch> picture = Object(
        Call(inline_.get(), 100, {Variant(written), Variant(int16_t{0}), Variant(int16_t{1}), Variant(range.get())}));
    Pump();
    if (!picture) {
        Root()->ReportError("VQWorder", 4, "The word processor did not take the picture.", 0, 0, ctx, 0);
        return E_FAIL;
    }
    const CVQVar cur = CurrentRoot(ctx);
    // The area's ID is stored rather than its place in the list; Update hands the number back as
    // the key into "Areas".
    const int32_t areaID = cur["Areas"][static_cast<int32_t>(cur["ActArea"])].GetID();
    std::u16string tag = u"KR6 " + Wide(std::to_string(areaID).c_str());
    // The short tag is set before the settings are dumped, so Update can recognise the picture
    // even if the longer text is not accepted.
    Put(picture.get(), 131, Variant(tag));
    const int32_t tableMode = ParamRoot(ctx)["Params"][Key()]["TableMode"];
    // For area 7 and mode 3, neither bit set leaves "KR6 7", bit 2 alone gives "KR6 7(3)", and bit
    // 1, with or without bit 2, gives "KR6 7(3,...)" with the dump.
    if (tableMode & 3) {
        tag += u"(" + Wide(std::to_string(mode).c_str());
        if (tableMode & 1) tag += u"," + SettingsDump(cur["Areas"][static_cast<int32_t>(cur["ActArea"])], ctx);
        tag += u")";
        Put(picture.get(), 131, Variant(tag));
    }
    return 0;
}

int32_t CVQManager::Update(IDispatch* doc, const std::u16string& file, CVQStatus* ctx) {
    // A picture whose area cannot be drawn again keeps its old picture.
    int32_t undrawn = 0, refused = 0;
    // Inline pictures: redrawn at their size, in their place.
    const ComPtr<IDispatch> inline_ = GetObject(doc, 68);
    // Counted once, then kept in step by hand. Numbering starts at 1, and a replaced picture takes
    // its predecessor's place, so neither the count nor the index changes for it.
    int32_t inlineCount = static_cast<int32_t>(Number(Get(inline_.get(), 1)));
    for (int32_t i = 1; i <= inlineCount; ++i) {
        const ComPtr<IDispatch> shape = Object(Call(inline_.get(), 0, {Variant(int32_t{i})}));
        const std::u16string tag = Text(Get(shape.get(), 131));
        if (!IsTag(tag)) continue;
        const double w = Number(Get(shape.get(), 9)), h = Number(Get(shape.get(), 8));
        // Set afresh for each picture, so a tag without a mode does not inherit that of the
        // picture before.
        int32_t mode = -1;
        std::u16string written;
        if (FAILED(RenderAreaPicture(tag, file, w, h, &mode, ctx, &written))) {
            ++undrawn;
            continue;
        }
        // The range has to be fetched while the old shape still exists; it marks the spot for the
        // new picture after the next call removes the old one.
        const ComPtr<IDispatch> range = GetObject(shape.get(), 2);
        Call(shape.get(), 102);
        const ComPtr<IDispatch> fresh = Object(
            Call(inline_.get(), 100, {Variant(written), Variant(int16_t{0}), Variant(int16_t{1}), Variant(range.get())}));
        Pump();
        if (!fresh) {
            // The old one is gone and none took its place: the next picture
            // now has this one's number.
            ++refused;
            // With 5 pictures and a refusal at 2, the index drops to 1 and the loop raises it to 2
            // again, where the former third picture now stands; the count becomes 4.
            --i;
            --inlineCount;
            continue;
        }
        Put(fresh.get(), 131, Variant(tag));
    }
    // Floating pictures: the same with their position, anchor and wrapping.
    const ComPtr<IDispatch> shapes = GetObject(doc, 62);
    int32_t remaining = static_cast<int32_t>(Number(Get(shapes.get(), 2)));
    for (int32_t s = 1; s <= remaining;) {
        const ComPtr<IDispatch> shape = Object(Call(shapes.get(), 0, {Variant(int32_t{s})}));
        const std::u16string tag = Text(Get(shape.get(), 131));
        if (!IsTag(tag)) {
            ++s;
            continue;
        }
        const float w = static_cast<float>(Number(Get(shape.get(), 128)));
        const float h = static_cast<float>(Number(Get(shape.get(), 109)));
        const float top = static_cast<float>(Number(Get(shape.get(), 123)));
        const float left = static_cast<float>(Number(Get(shape.get(), 111)));
        const ComPtr<IDispatch> anchor = GetObject(shape.get(), 501);
        const ComPtr<IDispatch> wrap = GetObject(shape.get(), 303);
        // Read out as a number now, because the wrapping object belongs to the old shape, which is
        // deleted before the value is set on the new one.
        const int32_t wrapType = static_cast<int32_t>(Number(Get(wrap.get(), 100)));
        int32_t mode = -1;
        std::u16string written;
        if (FAILED(RenderAreaPicture(tag, file, w, h, &mode, ctx, &written))) {
            ++undrawn;
            ++s;
            continue;
        }
        // The new picture goes in before the old one is deleted: one the
        // word processor refuses leaves the old picture where it was.
        const ComPtr<IDispatch> fresh = Object(Call(shapes.get(), 15,
                                                     {Variant(written), Variant(int16_t{0}), Variant(int16_t{1}),
                                                      Variant(left), Variant(top), Variant(w), Variant(h),
                                                      Variant(anchor.get())}));
        Pump();
        if (!fresh) {
            ++refused;
            ++s;
            continue;
        }
        Call(shape.get(), 11);
        Put(GetObject(fresh.get(), 303).get(), 100, Variant(int32_t{wrapType}));
        // The tag moves over unchanged, so the stored mode and settings serve the next update as
        // well.
        Put(fresh.get(), 131, Variant(tag));
        // The index stays put: the deletion moves the next shape into this number. The count
        // shrinks so that the new shape, expected behind the old ones, is not visited again. With
        // 3 tagged shapes, the first round leaves old 2 and 3 at places 1 and 2 and the new one at
        // 3, beyond the count of 2.
        --remaining;
    }
    // The tables are renewed whatever became of the pictures.
    UpdateTables(doc, ctx);
    if (undrawn == 0 && refused == 0) return 0;
    if (undrawn > 0) {
        const std::string text = std::to_string(undrawn) +
                                 " picture(s) of the document could not be drawn again and were left as they were.";
        Root()->ReportError("VQWorder", 3, text.c_str(), 0, 0, ctx, 0);
    }
    if (refused > 0) {
        const std::string text = std::to_string(refused) + " renewed picture(s) were not taken by the word processor.";
        Root()->ReportError("VQWorder", 4, text.c_str(), 0, 0, ctx, 0);
    }
    // One failed picture is enough for this result, yet those renewed before and after it stay in
    // the document.
    return E_FAIL;
}

int32_t CVQManager::Oper(int32_t p1, int32_t, CVQStatus* ctx) {
    if (!Root() || !ctx) return E_FAIL;
    ComPtr<com::IUnknown> unknown;
    // The running word processor is looked up anew for each command, since the state found by the
    // idle check may be some seconds old.
    if (com::GetActiveObject(WordClass(), nullptr, unknown.put()) != S_OK || !unknown) return E_FAIL;
    ComPtr<IDispatch> app;
    if (unknown->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(app.put())) != S_OK || !app)
        return E_FAIL;
    // Update draws all its pictures under this one name, so each has to be inserted before the
    // next is drawn.
    const std::u16string file = PictureFile(ctx);
    const ComPtr<IDispatch> documents = GetObject(app.get(), 6);
    // With no open document this is null. The helpers then return empty values: AddPicture ends
    // with its report that the picture was not taken, and Update counts no pictures.
    const ComPtr<IDispatch> doc = GetObject(app.get(), 3);
    switch (p1) {
        case VQI_DOC_ADD_PICTURE_WORD:
            return AddPicture(app.get(), doc.get(), file, ctx);
        case VQI_DOC_ADD_TABLE_WORD:
            return AddTable(app.get(), doc.get(), ctx);
        case VQI_DOC_UPDATE_WORD:
            return Update(doc.get(), file, ctx);
        default:
            return 0;
    }
}
