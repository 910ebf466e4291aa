/*
 * Makes objects by asking the registered creators in turn, and records each listed one in a row
 * appended to m_Rows. GetObject searches those rows through FindObject before it falls back to
 * CreateObject. AddProperty keeps addresses inside objects in m_Properties, which Property and
 * CopyProperties read later, so TrimObjects has to clear rows, property records and objects
 * together.
 */
#include "formats/common/zmb_host.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "formats/common/zmb_names.h"
#include "platform/os/files.h"

// Release runs library code, so a derived class that loads the libraries must keep them loaded
// until this has run, unless it has trimmed the rows itself.
CZMBHost::~CZMBHost() {
    TrimObjects(0);
}

const CZMBHost::Row* CZMBHost::RowOf(IZMBObject* object) const {
    for (const Row& row : m_Rows)
        if (row.object == object) return &row;
    return nullptr;
}

// Works from the back: with 5 rows and firstRow 3, row 4 goes first, then row 3. Property records
// and row go before the release, so no lookup can reach an object that is being destroyed.
void CZMBHost::TrimObjects(size_t firstRow) {
    while (m_Rows.size() > firstRow) {
        IZMBObject* object = m_Rows.back().object;
        std::erase_if(m_Properties, [&](const PropertyRecord& p) { return p.object == object; });
        m_Rows.pop_back();
        ZMBRelease(object);
    }
}

// When an object declared the same name twice, the earlier declaration wins.
void* CZMBHost::Property(IZMBObject* object, const char* name) const {
    for (const PropertyRecord& p : m_Properties)
        if (p.object == object && ZMBSameName(p.name.c_str(), name)) return p.address;
    return nullptr;
}

void CZMBHost::CopyProperties(IZMBObject* from, IZMBObject* to) const {
    if (!from || !to || from == to) return;
    for (const PropertyRecord& source : m_Properties) {
        if (source.object != from || source.type != 3) continue;
        // The smaller count bounds the copy: 4 source values into a target of 2 copy 8 bytes.
        // AddProperty raises counts to at least 1, so the size is never negative.
        for (const PropertyRecord& target : m_Properties)
            if (target.object == to && target.type == 3 &&
                ZMBSameName(target.name.c_str(), source.name.c_str()))
                std::memcpy(target.address, source.address,
                            sizeof(int32_t) * static_cast<size_t>(std::min(source.count, target.count)));
    }
}

std::vector<std::string> CZMBHost::TakeMessages() {
    std::vector<std::string> taken;
    taken.swap(m_Messages);
    return taken;
}

IZMBObject* CZMBHost::CreateUnlisted(const char* className) {
    if (m_Creators.empty()) LoadCreators();
    EnterLibraries();
    IZMBObject* made = nullptr;
    // A creator that reports success but leaves made null is passed over, and the next one is
    // asked.
    for (ZMBObjectCreatorFn create : m_Creators)
        if (create(&made, className, this) >= 0 && made) break;
    LeaveLibraries();
    return made;
}

// The row is added only after the creator returns. Objects that a constructor makes through the
// root therefore get earlier rows and lower identifiers than the object being built. On failure
// the caller's pointer is left untouched.
HRESULT CZMBHost::CreateObject(const char* className, const char* instanceName,
                               IZMBObject** object, IZMBObject* parent, int32_t*,
                               const char* description, const char* fileName,
                               IZMBObject* creator) {
    if (m_Creators.empty()) LoadCreators();
    IZMBObject* own = nullptr;
    // Lets a caller pass null when it does not need the pointer; the row still holds the object.
    if (!object) object = &own;
    EnterLibraries();
    IZMBObject* made = nullptr;
    for (ZMBObjectCreatorFn create : m_Creators)
        if (create(&made, className, this) >= 0 && made) break;
    LeaveLibraries();
    if (!made) return E_FAIL;
    *object = made;
    Row row;
    row.instance = instanceName ? instanceName : "";
    row.className = className ? className : "";
    row.description = description ? description : "";
    row.fileName = fileName ? fileName : "";
    // The creator's class is copied as text, so it outlives the creator's row; a creator without a
    // row leaves it empty.
    if (const Row* by = creator ? RowOf(creator) : nullptr) row.creatorClass = by->className;
    row.object = made;
    row.parent = parent;
    row.identifier = ++m_nLastID;
    m_Rows.push_back(std::move(row));
    return S_OK;
}

HRESULT CZMBHost::GetObject(const char* className, const char* instanceName, IZMBObject** object,
                            IZMBObject* parent, int32_t* identifier) {
    if (SUCCEEDED(FindObject(className, instanceName, identifier, object, parent, nullptr)))
        return S_OK;
    return CreateObject(className, instanceName, object, parent, identifier, nullptr, nullptr,
                        nullptr);
}

HRESULT CZMBHost::FindObject(const char* className, const char* instanceName,
                             const int32_t* identifier, IZMBObject** object, IZMBObject* parent,
                             const int32_t* index) {
    int32_t matches = 0;
    for (const Row& row : m_Rows) {
        if (identifier && row.identifier != *identifier) continue;
        if (className && !ZMBSameName(row.className.c_str(), className)) continue;
        if (instanceName && !ZMBSameName(row.instance.c_str(), instanceName)) continue;
        if (parent && row.parent != parent) continue;
        // Counts only rows that passed the tests above: if rows 2, 5 and 7 match and *index is 1,
        // row 5 is returned. A negative index finds nothing.
        if (index && matches++ != *index) continue;
        if (object) *object = row.object;
        return S_OK;
    }
    return E_FAIL;
}

// The texts point into the row, so they last until TrimObjects drops it.
HRESULT CZMBHost::GetObjectInfo(IZMBObject* object, int32_t*, const char** className,
                                const char** instanceName, IZMBObject** parent,
                                const char** description, const char** fileName,
                                const char** creatorClass) {
    const Row* row = RowOf(object);
    if (!row) return E_FAIL;
    if (className) *className = row->className.c_str();
    if (instanceName) *instanceName = row->instance.c_str();
    if (parent) *parent = row->parent;
    if (description) *description = row->description.c_str();
    if (fileName) *fileName = row->fileName.c_str();
    if (creatorClass) *creatorClass = row->creatorClass.c_str();
    return S_OK;
}

// Kept so that the exchange module can set a filter's options; the answer
// stays E_NOTIMPL, which the libraries ignore.
HRESULT CZMBHost::AddProperty(IZMBObject* object, const char* name, void* address, int32_t type,
                              int32_t count) {
    if (object && name && address)
        m_Properties.push_back({object, name, address, type, std::max(count, 1)});
    return E_NOTIMPL;
}

HRESULT CZMBHost::ReportError(IZMBObject*, int32_t, const char* text, const char* argument,
                              int32_t, int32_t) {
    std::string message = text ? text : "";
    // Only the first "%s" is replaced, and a null argument removes it. The text is never used as a
    // format string, so other percent signs stay as written.
    const size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, argument ? argument : "");
    m_Messages.push_back(message);
    return E_NOTIMPL;
}

// The user's private temporary folder: what a library writes there no other
// user can read or replace. A folder that cannot be made private is a failure.
HRESULT CZMBHost::GetTempFolder(const char** folder) {
    // Filled once and then kept, so the pointer handed out stays valid for the life of the host.
    // After a failure it is still empty, and the next call tries again.
    if (m_TempFolder.empty()) {
        try {
            m_TempFolder = kestrola::os::privateTempFolder().string() + '/';
        } catch (const std::exception&) {
            return E_FAIL;
        }
    }
    if (folder) *folder = m_TempFolder.c_str();
    return S_OK;
}
