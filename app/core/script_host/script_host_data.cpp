// Script data: node names, the exchange of node values with variants, the
// current data and temporary files (general calls 25 and 26).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/instrument/motor_moves.h"
#include "app/core/script_host/script_host.h"
#include "app/core/script_host/script_host_constants.h"
#include "app/core/settings/settings.h"
#include "platform/com/bstr.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_par.h"

namespace com = kestrola::com;
namespace fs = std::filesystem;

namespace {

// "LoadSave" modes of the file module: save, and save as a copy.
constexpr int32_t kSaveMode = 0x1;
constexpr int32_t kSaveAsCopy = 0x10000;

// A variant passed by reference to a variant is read and written through.
com::VARIANT* Target(void* p) {
    auto* v = static_cast<com::VARIANT*>(p);
    if (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) return v->pvarVal;
    return v;
}

CVQVar RootOf(CVQVar* path) {
    return path ? *path : CVQVar();
}

bool IsDecimal(std::u16string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

int32_t ComponentOf(std::u16string_view part) {
    if (IsDecimal(part)) {
        int32_t number = 0;
        for (char16_t c : part) number = number * 10 + (c - u'0');
        return number;
    }
    const std::u16string text(part);
    return static_cast<int32_t>(GetHashW(text.c_str()));
}

std::vector<int32_t> BracketedParts(std::u16string_view name, size_t from) {
    std::vector<int32_t> parts;
    while (from < name.size() && parts.size() < static_cast<size_t>(VQ_MAX_PATH)) {
        const size_t open = name.find_first_of(u"([", from);
        if (open == std::u16string_view::npos) break;
        const size_t close = name.find_first_of(u")]", open + 1);
        if (close == std::u16string_view::npos) break;
        parts.push_back(ComponentOf(name.substr(open + 1, close - open - 1)));
        from = close + 1;
    }
    return parts;
}

CVQVar Extend(CVQVar base, int32_t component) {
    return base.m_nCount < VQ_MAX_PATH ? base[component] : base;
}

// A text node in its own kind: titles are wide or narrow texts.
std::u16string TextOf(const CVQVar& node) {
    switch (node.GetKind() & VQ_KIND_MASK) {
        case VQ_WTEXT:
            return node.GetWString().c_str();
        case VQ_TEXT:
            return kestrola::os::cp1252ToUtf16(node.GetString().c_str());
        default:
            return {};
    }
}

int32_t MotorValue(IVQRoot* root, const char* motor, uint32_t form, CVQStatus* ctx) {
    if (!root) return 0;
    // A stored value may be any real (a damaged configuration): it is taken
    // within the integer range.
    return VQClampToInt32(root->MoveMotor(motor, ctx, form, nullptr, nullptr));
}

}  // namespace

CVQVar CVQScripter::ResolveNode(std::u16string_view name, CVQStatus* ctx) const {
    if (!ctx) return CVQVar();
    const CVQVar config = RootOf(ctx->m_pConfigVars);
    if (name == u"SP_DFC") {
        const int32_t device = MotorValue(m_pRoot, "Instrument", VQMF_VALUE, ctx);
        const int32_t grating = MotorValue(m_pRoot, "Grating", VQMF_ENTRY_INDEX, ctx);
        return config["Hardware"]["Devices"][device]["Df"][grating];
    }
    if (name.find_first_of(u"([") != std::u16string_view::npos) return BracketedNode(name, ctx);
    const std::u16string own(name);
    return RootOf(ctx->m_pParamVars)["Params"]["Scripts"][m_CurrentScript.load()]
                                    [static_cast<int32_t>(GetHashW(own.c_str()))];
}

CVQVar CVQScripter::BracketedNode(std::u16string_view name, CVQStatus* ctx) const {
    const size_t first = name.find_first_of(u"([");
    const std::u16string_view base = name.substr(0, first);
    std::vector<int32_t> parts = BracketedParts(name, first);
    const CVQVar data = RootOf(ctx->m_pCurrVars);
    const CVQVar config = RootOf(ctx->m_pConfigVars);
    CVQVar node = data;
    size_t next = 0;
    if (base == u"ACT_AREA") {
        node = data["Areas"][static_cast<int32_t>(data["ActArea"])];
    } else if (base == u"ACT_INSTRUMENT") {
        node = config["Hardware"]["Devices"][MotorValue(m_pRoot, "Instrument", VQMF_VALUE, ctx)];
    } else if (base == u"HARDWARE") {
        node = config["Hardware"];
    } else if (base == u"MOTORG" && !parts.empty()) {
        // The motor's active entry: the one its selector's position names.
        const int32_t motor = parts[0];
        const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
        const int32_t entry = config["Common"]["MotorPos"][selector][0];
        node = config["Hardware"]["Motors"][motor][entry];
        next = 1;
    }
    for (; next < parts.size(); ++next) node = Extend(node, parts[next]);
    return node;
}

void CVQScripter::ReadNode(const CVQVar& node, com::VARIANT* out) {
    if (!out) return;
    com::VariantClear(out);
    switch (node.GetKind() & VQ_KIND_MASK) {
        case VQ_INT:
            out->vt = VT_I4;
            out->lVal = static_cast<int32_t>(node);
            break;
        case VQ_DOUBLE:
            out->vt = VT_R8;
            out->dblVal = node.Get(0.0);
            break;
        case VQ_TEXT:
            out->vt = VT_BSTR;
            out->bstrVal = com::allocBstr(kestrola::os::cp1252ToUtf16(node.GetString().c_str()));
            break;
        case VQ_WTEXT:
            out->vt = VT_BSTR;
            out->bstrVal = com::allocBstr(node.GetWString().c_str());
            break;
        default:
            break;
    }
}

void CVQScripter::WriteNode(const CVQVar& node, const com::VARIANT& given, int32_t mode) {
    com::VARIANT value;
    if (FAILED(com::VariantCopyInd(&value, &given))) return;
    const bool always = mode == 1;
    auto setInt = [&](int32_t v) { always ? void(node = v) : void(node.SetDefault(v)); };
    auto setDouble = [&](double v) { always ? void(node = v) : void(node.SetDefault(v)); };
    switch (value.vt) {
        case VT_I2:
            setInt(value.iVal);
            break;
        case VT_UI2:
            setInt(value.uiVal);
            break;
        case VT_I4:
        case VT_INT:
            setInt(value.lVal);
            break;
        case VT_UI4:
        case VT_UINT:
            setInt(static_cast<int32_t>(value.ulVal));
            break;
        case VT_R4:
            if (always) node = static_cast<double>(value.fltVal);
            break;
        case VT_R8:
            setDouble(value.dblVal);
            break;
        case VT_BSTR: {
            const std::string text =
                kestrola::os::utf16ToCp1252(value.bstrVal ? com::bstrView(value.bstrVal) : u"");
            always ? void(node = text.c_str()) : void(node.SetDefault(text.c_str()));
            break;
        }
        default:
            break;
    }
    com::VariantClear(&value);
}

int32_t CVQScripter::DeclareEntry(VQGeneralCall& call) {
    if (call.i1 == KR_RESULT) {
        std::lock_guard guard(m_EventLock);
        if (m_Event.nScriptID == 0 || m_Event.nScriptID != m_CurrentScript) return 0;
        if (com::VARIANT* out = Target(call.p3)) {
            com::VariantClear(out);
            out->vt = VT_I4;
            out->lVal = m_Event.nType;
        }
        const int32_t entry = m_Event.nEntryID;
        m_Event = PendingEvent{};
        return entry;
    }
    VQScriptTable& back = m_Tables[m_BackIndex];
    VQScriptEntry entry;
    const char* label = static_cast<const char*>(call.p1);
    if (label && *label) entry.nLabel = back.AddText(kestrola::os::cp1252ToUtf16(label));
    const char16_t* node = static_cast<const char16_t*>(call.p2);
    if (node && *node) {
        entry.nNode = back.AddText(node);
        ReadNode(ResolveNode(node, call.pCtx), Target(call.p3));
    }
    const int32_t* words = static_cast<const int32_t*>(call.p4);
    entry.nKind = call.i1;
    entry.nFlags = words ? words[0] : 0;
    entry.nID = call.i2;
    entry.nScriptID = m_CurrentScript;
    entry.nValue = words ? words[1] : 0;
    back.entries.push_back(entry);
    return 0;
}

int32_t CVQScripter::CurrentDataIndex(CVQStatus* ctx) const {
    if (ctx->m_nCurrData) return ctx->m_nCurrData;
    return static_cast<int32_t>(RootOf(ctx->m_pCurrVars)["ActData"]);
}

int32_t CVQScripter::ScriptData(VQGeneralCall& call) {
    CVQStatus* ctx = call.pCtx;
    if (!ctx) return E_POINTER;
    com::VARIANT* value = Target(call.p2);
    const CVQVar data = RootOf(ctx->m_pCurrVars);
    switch (call.i1 & VQSD_MODE_MASK) {
        case VQSD_CURRENT_DATA: {
            const int32_t id = data["Datas"][CurrentDataIndex(ctx)].GetID();
            if (value) {
                com::VariantClear(value);
                value->vt = VT_I4;
                value->lVal = id;
            }
            return id;
        }
        case VQSD_TEMP_FILE:
        case VQSD_SAVED_TO_TEMP: {
            std::u16string name;
            const int32_t made = TempFileName(static_cast<const char16_t*>(call.p1), ctx, name);
            if (value) {
                com::VariantClear(value);
                if (made == S_OK) {
                    value->vt = VT_BSTR;
                    value->bstrVal = com::allocBstr(name);
                }
            }
            if (made != S_OK || (call.i1 & VQSD_MODE_MASK) == VQSD_TEMP_FILE) return made;
            return SaveDataToFile(call.i2, name, ctx);
        }
        default:
            break;
    }
    if (!call.p1) return 0;
    const CVQVar node = ResolveNode(static_cast<const char16_t*>(call.p1), ctx);
    if (call.i1 == 0)
        ReadNode(node, value);
    else if (value)
        WriteNode(node, *value, call.i1);
    return 0;
}

// Names are taken in the user's private temporary folder and created there
// with O_EXCL, so no other user can plant or redirect the file and no file
// of ours is deleted to free a name.
int32_t CVQScripter::TempFileName(const char16_t* extension, CVQStatus* ctx, std::u16string& name) {
    std::lock_guard guard(m_Lock);
    if (m_TempFolder.empty()) {
        try {
            m_TempFolder = kestrola::os::privateTempFolder();
        } catch (const std::exception&) {
            return E_ACCESSDENIED;
        }
    }
    const CVQVar data = RootOf(ctx->m_pCurrVars)["Datas"][CurrentDataIndex(ctx)];
    const std::u16string title = TextOf(data["Title"]);
    for (int32_t attempt = 0; attempt < kTempNameTries; ++attempt) {
        std::u16string file = kestrola::os::formatW(u"KR6_%s_%i%s", title.c_str(), m_TempCounter++,
                                                    extension ? extension : u"");
        MakeValidFileName(file);
        for (char16_t& c : file)
            if (c == u'\\' || c == u':') c = u'_';
        const fs::path path = m_TempFolder / kestrola::os::utf16ToUtf8(file);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            name = kestrola::os::utf8ToUtf16(path.string());
            return S_OK;
        }
        if (errno != EEXIST) return E_FAIL;
    }
    return E_FAIL;
}

int32_t CVQScripter::SaveDataToFile(int32_t dataID, const std::u16string& file, CVQStatus* ctx) {
    if (!m_pRoot) return E_FAIL;
    int32_t id = dataID;
    if (id == 0) id = RootOf(ctx->m_pCurrVars)["Datas"][CurrentDataIndex(ctx)].GetID();
    std::u16string name = file;
    // Saved as a copy: the data keeps its own title and file, and is not
    // taken over by a temporary file that goes away.
    CVQParList params("Mode", CVQPar(kSaveMode | kSaveAsCopy), "DataID", CVQPar(id), "FileName",
                      CVQPar::ByPointer(VQ_WTEXT, name.data()));
    const int32_t result = m_pRoot->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
    return result < 0 ? result : S_OK;
}
