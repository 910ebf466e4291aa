/*
 * Keeps a VBScript engine together with the objects, text and marks one script needs, and swaps
 * the engine for a new one when old code has to go. The working order is CreateEngine, AddObject,
 * a script text, StartScript, then StopScript, which also frees the host after a script that ended
 * without an error. StartScript and StopScript meet on m_EngineLock, m_bRunning and m_bRunOver:
 * the two marks decide whether a stop goes to live code or to a finished script. The completion
 * methods look an object up in m_mapObjects and list names from its type description; the language
 * queries are static and need no engine.
 */
#include "script_runner.h"

#include <algorithm>

#include "language_names.h"

#include "platform/com/bstr.h"
#include "platform/com/type_info.h"
#include "platform/os/case_compare.h"
#include "platform/os/wide_format.h"
#include "platform/script/builtins.h"
#include "platform/script/engine.h"
#include "script_file.h"

namespace com = kestrola::com;
namespace script = kestrola::script;
using kestrola::os::formatW;

namespace {

// Changes a to z only, so other letters, accented ones included, must match exactly in IsObject.
std::u16string Upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    return kestrola::os::toLowerAscii(a) == kestrola::os::toLowerAscii(b);
}

// The interface description behind an object: its class's default interface
// when it provides class information, else its own type information.
com::ComPtr<com::ITypeInfo> DispatchTypeOf(com::IDispatch* object) {
    com::ComPtr<com::ITypeInfo> info;
    if (!object) return info;
    com::ComPtr<com::IProvideClassInfo> provide;
    if (SUCCEEDED(object->QueryInterface(com::IProvideClassInfo::iid, provide.putVoid())) &&
        provide) {
        com::ComPtr<com::ITypeInfo> cls;
        if (SUCCEEDED(provide->GetClassInfo(cls.put())) && cls &&
            SUCCEEDED(cls->GetImplementedType(com::ImplementedRole::defaultInterface, info.put())))
            return info;
    }
    // A failed first attempt must not leave a half-filled result, so the fallback starts from
    // null. The pointer may still be null on return, and callers test it.
    info.reset();
    object->GetTypeInfo(0, 0, info.put());
    return info;
}

// The event interface of an object's class, when it provides class
// information and its class names one.
com::ComPtr<com::ITypeInfo> EventTypeOf(com::IDispatch* object) {
    // Unlike DispatchTypeOf there is no fallback to the object's own type information: that
    // describes what can be called on the object, not the events it raises. Null therefore means
    // "no events".
    com::ComPtr<com::ITypeInfo> info;
    if (!object) return info;
    com::ComPtr<com::IProvideClassInfo> provide;
    if (FAILED(object->QueryInterface(com::IProvideClassInfo::iid, provide.putVoid())) || !provide)
        return info;
    com::ComPtr<com::ITypeInfo> cls;
    if (FAILED(provide->GetClassInfo(cls.put())) || !cls ||
        FAILED(cls->GetImplementedType(com::ImplementedRole::defaultSource, info.put())))
        info.reset();
    return info;
}

// Parameter names of an object's member: the descriptions carry types only,
// so parameters are numbered, and listed as they stand (only the language's
// own functions mark their optional ones); at most 19.
int32_t AppendParameters(const com::MemberInfo& member, std::vector<std::u16string>& out) {
    int32_t added = 0;
    // A count of 3 gives Param1 to Param3; a count of 25 stops at Param19.
    for (uint16_t i = 0; i < member.paramCount && i < 19; ++i) {
        out.push_back(formatW(u"Param%d", i + 1));
        ++added;
    }
    return added;
}

// Returns the first member of that name, whatever its kind. The result is a pointer obtained from
// the type description, so callers hold their ComPtr to it while they read the member.
const com::MemberInfo* FindMember(com::ITypeInfo* info, std::u16string_view name) {
    uint32_t count = 0;
    if (!info || FAILED(info->GetMemberCount(&count))) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const com::MemberInfo* member = nullptr;
        if (SUCCEEDED(info->GetMember(i, &member)) && member && member->name &&
            SameName(member->name, name))
            return member;
    }
    return nullptr;
}

// Splits "A.B(1, 2).C" into its names, dropping argument lists; false when
// the text is not a plain member chain.
bool ChainOf(std::u16string_view expression, std::vector<std::u16string>& names) {
    std::u16string current;
    int depth = 0;
    for (char16_t c : expression) {
        if (depth > 0) {
            if (c == u'(') ++depth;
            if (c == u')') --depth;
            continue;
        }
        if (c == u'(') {
            depth = 1;
        } else if (c == u'.') {
            // An empty name before a dot, as in ".A" or "A..B", rejects the whole text.
            if (current.empty()) return false;
            names.push_back(std::move(current));
            // A moved-from string has no specified content, so it is emptied before the next name
            // is collected.
            current.clear();
        } else if (c == u' ' || c == u'\t') {
            if (!current.empty() && names.empty()) continue;
        } else {
            current += c;
        }
    }
    if (depth != 0) return false;
    // A trailing dot leaves nothing to add, so "Kestrola." and "Kestrola" both give one name,
    // while "Kestrola.Acq(1)." gives two.
    if (!current.empty()) names.push_back(std::move(current));
    return !names.empty();
}

}  // namespace

CScripter::CScripter() : m_Automation(com::makeObject<CCmdTargetPlus>()) {}

CScripter::~CScripter() {
    // Locking a mutex can throw, and an exception that leaves a destructor ends the program.
    try {
        CloseEngine();
    } catch (...) {
    }
}

void CScripter::CloseEngine() {
    std::lock_guard guard(m_EngineLock);
    m_pEngine.reset();
    m_bEngineReady = false;
}

int32_t CScripter::CreateEngine(const std::string& language) {
    // Remembered for ResetScript, which passes m_strLanguage itself; assigning a string to itself
    // is harmless.
    m_strLanguage = language;
    if (language != "VBScript") return 0;
    auto engine = std::make_unique<script::Engine>();
    engine->setHost(this);
    {
        // The engine is built and given its host before the lock is taken, so a stop from another
        // thread finds either the old engine or a complete new one.
        std::lock_guard guard(m_EngineLock);
        m_pEngine = std::move(engine);
    }
    // The new engine knows no named objects, so the lists start empty too and the owner calls
    // AddObject again. DiscardScriptCode is the way to a new engine that keeps them.
    m_mapObjects.clear();
    m_AddOrder.clear();
    m_bEngineReady = true;
    return 1;
}

void CScripter::AddObject(const std::u16string& name, com::IDispatch* object) {
    if (!m_bEngineReady) return;
    // The map holds a bare pointer and takes no reference, so the owner keeps the object alive for
    // as long as it is listed here.
    m_mapObjects[name] = object;
    // A name added again moves to the end: A, B, then A once more gives B, A.
    std::erase(m_AddOrder, name);
    m_AddOrder.push_back(name);
    m_pEngine->addNamedItem(name, object, script::kItemIsVisible | script::kItemIsSource);
}

void CScripter::ResetScript() {
    CloseEngine();
    m_mapObjects.clear();
    m_AddOrder.clear();
    // The running mark stays: the caller ends it with StopScript.
    CreateEngine(m_strLanguage);
}

void CScripter::StartScript() {
    if (!m_bEngineReady) return;
    int32_t idle = 0;
    // Only the caller that turns the mark from 0 to 1 goes on. The mark stays 1 after a script
    // that ended without an error, so another start does nothing until StopScript has been called.
    if (!m_bRunning.compare_exchange_strong(idle, 1)) return;
    m_nErrorLine = -1;
    {
        // From here a stop from another thread reaches this run's engine,
        // which is no longer replaced under it.
        std::lock_guard guard(m_EngineLock);
        m_bRunOver = false;
        // A stop that came between took the mark back: this run is stopped before it begins.
        if (m_bRunning == 0) {
            m_bRunOver = true;
            return;
        }
    }
    // Runs without m_EngineLock: StopScript needs that lock to reach the engine, and would
    // otherwise wait until the script had ended by itself.
    const bool ok = m_pEngine->parseScriptText(m_strScript);
    // onScriptError sets m_nErrorLine during the call above. A failed script does not stay
    // connected, so its mark is taken back here and a later stop finds nothing to discard.
    if (!ok || m_nErrorLine != -1) m_bRunning = 0;
    std::lock_guard guard(m_EngineLock);
    m_bRunOver = true;
    // A stop that came after the code returned had nothing left to stop.
    m_pEngine->dropPendingStop();
}

void CScripter::StopScript() {
    std::lock_guard guard(m_EngineLock);
    // The mark starts out false, so a stop before the first run takes this branch as well.
    if (!m_bRunOver) {
        // A stop may come before this host's run has begun: it still ends that run.
        if (m_pEngine) m_pEngine->stopNowOrAtStart();
        m_bRunning = 0;
        return;
    }
    // A run that is over has nothing to stop, and its stop must not reach the
    // next run; a script still connected loses its code and variables.
    if (m_bRunning.exchange(0) == 1) DiscardScriptCode();
}

void CScripter::DiscardScriptCode() {
    if (!m_bEngineReady) return;
    // StopScript already holds m_EngineLock and std::mutex is not recursive, so locking here, or
    // calling CreateEngine, would block the thread on itself.
    auto engine = std::make_unique<script::Engine>();
    engine->setHost(this);
    // AddObject changes the list and the map together, so at() finds each listed name.
    for (const std::u16string& name : m_AddOrder)
        engine->addNamedItem(name, m_mapObjects.at(name),
                             script::kItemIsVisible | script::kItemIsSource);
    m_pEngine = std::move(engine);
}

std::u16string CScripter::FormatError(const script::ScriptErrorInfo& error) {
    return formatW(u"%s\nError: %s\nIn line %d At column %d Error Code:%d\nSource line: %s",
                   error.source.c_str(), error.description.c_str(), error.line + 1, error.column,
                   static_cast<int32_t>(static_cast<uint32_t>(error.hresult) & 0xFFFF),
                   error.sourceLine.c_str());
}

void CScripter::onScriptError(const script::ScriptErrorInfo& error) {
    // After a stop has cleared the mark the user sees no message, but the line is still recorded
    // because StartScript judges the run by it.
    if (m_bRunning && m_Reporter) m_Reporter(FormatError(error));
    m_nErrorLine = error.line;
}

void CScripter::GetScriptObjects(Names& out) const {
    for (const auto& [name, object] : m_mapObjects) out.push_back(name);
}

void CScripter::GetScriptFunctions(Names& out) const {
    if (!m_bEngineReady || !m_pEngine) return;
    for (std::u16string& name : m_pEngine->procedureNames()) out.push_back(std::move(name));
}

void CScripter::GetObjectEvents(const std::u16string& object, Names& out) const {
    auto found = std::find_if(m_mapObjects.begin(), m_mapObjects.end(),
                              [&](const auto& item) { return SameName(item.first, object); });
    if (found == m_mapObjects.end()) return;
    com::ComPtr<com::ITypeInfo> events = EventTypeOf(found->second);
    uint32_t count = 0;
    if (!events || FAILED(events->GetMemberCount(&count))) return;
    for (uint32_t i = 0; i < count; ++i) {
        const com::MemberInfo* member = nullptr;
        if (SUCCEEDED(events->GetMember(i, &member)) && member && member->name)
            out.push_back(member->name);
    }
}

int32_t CScripter::GetEventParams(const std::u16string& object, const std::u16string& event,
                                  Names& out) const {
    auto found = std::find_if(m_mapObjects.begin(), m_mapObjects.end(),
                              [&](const auto& item) { return SameName(item.first, object); });
    if (found == m_mapObjects.end()) return 0;
    com::ComPtr<com::ITypeInfo> events = EventTypeOf(found->second);
    if (!events) return 0;
    if (const com::MemberInfo* member = FindMember(events.get(), event))
        AppendParameters(*member, out);
    return 1;
}

// Returns 1 only when at least one name was added, so an object with nothing to list looks the
// same as an unknown one.
int32_t CScripter::GetObjectMembers(const std::u16string& expression, Names& properties,
                                    Names& methods) const {
    if (!m_bEngineReady) return 0;
    std::vector<std::u16string> chain;
    if (!ChainOf(expression, chain)) return 0;
    auto found = std::find_if(m_mapObjects.begin(), m_mapObjects.end(),
                              [&](const auto& item) { return SameName(item.first, chain[0]); });
    // Only a named object itself has a known type: a member's result is an
    // object of unknown type, and finding out would mean running it.
    if (found == m_mapObjects.end() || chain.size() != 1) return 0;
    com::ComPtr<com::ITypeInfo> info = DispatchTypeOf(found->second);
    uint32_t count = 0;
    if (!info || FAILED(info->GetMemberCount(&count))) return 0;
    int32_t added = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const com::MemberInfo* member = nullptr;
        // Names with a leading underscore are left out of the lists.
        if (FAILED(info->GetMember(i, &member)) || !member || !member->name ||
            member->name[0] == u'_')
            continue;
        if (member->kind == com::DISPATCH_METHOD) {
            methods.push_back(member->name);
            ++added;
        } else if (member->kind == com::DISPATCH_PROPERTYGET) {
            // Only the reading side of a property is listed; entries of other kinds, such as
            // property writes, are passed over.
            properties.push_back(member->name);
            ++added;
        }
    }
    return added > 0 ? 1 : 0;
}

int32_t CScripter::GetObjectFuncParams(const std::u16string& expression,
                                       const std::u16string& method, Names& out) const {
    Names properties, methods;
    // Success here proves that the expression is one name and that the object exists, which is why
    // the chain and the search result below are used without another test.
    if (!GetObjectMembers(expression, properties, methods)) return 0;
    std::vector<std::u16string> chain;
    ChainOf(expression, chain);
    auto found = std::find_if(m_mapObjects.begin(), m_mapObjects.end(),
                              [&](const auto& item) { return SameName(item.first, chain[0]); });
    com::ComPtr<com::ITypeInfo> info = DispatchTypeOf(found->second);
    const com::MemberInfo* member = FindMember(info.get(), method);
    if (!member) return 0;
    return AppendParameters(*member, out) > 0 ? 1 : 0;
}

int32_t CScripter::IsObject(std::u16string& name) const {
    // The caller's string is changed in either case: to the registered spelling when found
    // ("kestrola" becomes "Kestrola"), otherwise to upper case.
    name = Upper(name);
    for (const auto& [objectName, object] : m_mapObjects) {
        if (Upper(objectName) == name) {
            name = objectName;
            return 1;
        }
    }
    return 0;
}

int32_t CScripter::IsLangKeyWord(std::u16string& word) {
    const std::u16string lower = kestrola::os::toLowerAscii(word);
    if (lower.empty()) return 0;
    // The language's own names are its functions and constants; operators
    // and statements are no names of its library.
    script::Value constant;
    if (script::findBuiltin(lower) < 0 && !script::findBuiltinConstant(lower, constant)) return 0;
    // A word without a listed spelling is still a keyword and stays as it was typed.
    if (const char16_t* spelling = LanguageSpelling(lower)) word = spelling;
    return 1;
}

int32_t CScripter::IsLangFunction(const std::u16string& name) {
    // Exact and with case, as the library spells it.
    const std::u16string lower = kestrola::os::toLowerAscii(name);
    const int32_t index = script::findBuiltin(lower);
    // 0 is a valid index, so "not found" has to be -1, and callers test for a negative value.
    if (index < 0) return -1;
    const char16_t* spelling = LanguageSpelling(lower);
    return std::u16string_view(spelling ? spelling : script::builtinAt(index).name) == name ? index
                                                                                            : -1;
}

int32_t CScripter::GetLangFuncParams(const std::u16string& function, Names& out) {
    const int32_t index = IsLangFunction(function);
    if (index < 0) return 0;
    const script::Builtin& builtin = script::builtinAt(index);
    int32_t added = 0;
    for (int32_t i = 1; i <= builtin.maxArgs && i <= 19; ++i) {
        std::u16string name = formatW(u"arg%d", i);
        // With minArgs 1 and maxArgs 3 the list is arg1, [arg2], [arg3].
        if (i > builtin.minArgs) name = u"[" + name + u"]";
        out.push_back(std::move(name));
        ++added;
    }
    return added > 0 ? 1 : 0;
}

bool CScripter::LoadScript() {
    std::string path;
    return m_Chooser && m_Chooser(false, path) && LoadScriptDirect(path);
}

bool CScripter::LoadScriptDirect(const std::string& path) {
    // The file is read and converted in locals, and m_strScript is replaced only at the end. "a",
    // CR LF, "b" becomes "a\nb\n"; a CR without LF stays, and an empty file gives an empty text.
    std::u16string file;
    if (!ReadScriptFile(NativePath(path), file)) return false;
    std::u16string text;
    for (size_t i = 0; i < file.size(); ++i)
        if (!(file[i] == u'\r' && i + 1 < file.size() && file[i + 1] == u'\n')) text += file[i];
    if (!text.empty() && text.back() != u'\n') text += u'\n';
    m_strScript = std::move(text);
    return true;
}

bool CScripter::SaveScript() {
    std::string path;
    if (!m_Chooser || !m_Chooser(true, path)) return false;
    // The reverse of loading: each line feed is written as CR LF.
    std::u16string text;
    for (char16_t c : m_strScript)
        text += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
    return WriteScriptFile(NativePath(path), text, ScriptEncoding::utf8);
}
