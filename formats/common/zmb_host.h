#pragma once
// The host side of the format libraries: the creators of the loaded
// libraries and the table of every object created through them, with the
// names and links the libraries ask for later. The host owns every object
// it created until TrimObjects releases it.
//
// Identifiers count up from 1 for the life of the host and are never
// reused. Not thread-safe: one request drives the host at a time.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "formats/common/zmb_object.h"

class CZMBHost : public IZMBRoot {
public:
    CZMBHost() = default;
    ~CZMBHost() override;
    CZMBHost(const CZMBHost&) = delete;
    CZMBHost& operator=(const CZMBHost&) = delete;

    // Creators are asked in the order they were added.
    void AddCreator(ZMBObjectCreatorFn creator) { m_Creators.push_back(creator); }
    bool HasCreators() const { return !m_Creators.empty(); }

    // The number of rows: noted before a request, handed to TrimObjects after.
    size_t RowCount() const { return m_Rows.size(); }
    // Releases the objects of the rows from firstRow on (newest first) and drops the rows.
    void TrimObjects(size_t firstRow);
    // The address an object declared for a property, or null.
    void* Property(IZMBObject* object, const char* name) const;
    // The 32-bit values (type 3) that from declared, copied into the
    // properties of the same names that to declared.
    void CopyProperties(IZMBObject* from, IZMBObject* to) const;
    // The libraries' messages since the last call, "%s" filled in.
    std::vector<std::string> TakeMessages();

    // An object made by the creators but kept out of the table: no request
    // finds or trims it, and the caller releases it. Null when no creator
    // knows the class.
    IZMBObject* CreateUnlisted(const char* className);

    HRESULT CreateObject(const char* className, const char* instanceName, IZMBObject** object,
                         IZMBObject* parent, int32_t* identifier, const char* description,
                         const char* fileName, IZMBObject* creator) override;
    HRESULT GetObject(const char* className, const char* instanceName, IZMBObject** object,
                      IZMBObject* parent, int32_t* identifier) override;
    HRESULT FindObject(const char* className, const char* instanceName, const int32_t* identifier,
                       IZMBObject** object, IZMBObject* parent, const int32_t* index) override;
    HRESULT GetObjectInfo(IZMBObject* object, int32_t* identifier, const char** className,
                          const char** instanceName, IZMBObject** parent,
                          const char** description, const char** fileName,
                          const char** creatorClass) override;
    HRESULT AddProperty(IZMBObject* object, const char* name, void* address, int32_t type,
                        int32_t count) override;
    HRESULT UpdateObject(IZMBObject*) override { return E_NOTIMPL; }
    HRESULT Connect(const char*, const char*, int32_t, int32_t, int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetSpectralUnit(char*, int32_t) override { return E_NOTIMPL; }
    HRESULT ReportError(IZMBObject* sender, int32_t number, const char* text,
                        const char* argument, int32_t, int32_t severity) override;
    HRESULT GetTempFolder(const char** folder) override;

protected:
    // Called by CreateObject while no creator is known (loads the libraries).
    virtual void LoadCreators() {}
    // Around each creator call (the libraries may look for files beside them).
    virtual void EnterLibraries() {}
    virtual void LeaveLibraries() {}

private:
    struct Row {
        std::string instance, className, description, fileName, creatorClass;
        IZMBObject* object = nullptr;
        IZMBObject* parent = nullptr;
        int32_t identifier = 0;
    };
    struct PropertyRecord {
        IZMBObject* object;
        std::string name;
        void* address;
        int32_t type;
        int32_t count;
    };
    const Row* RowOf(IZMBObject* object) const;

    std::vector<ZMBObjectCreatorFn> m_Creators;
    // A deque, so that the texts GetObjectInfo hands out stay where they
    // are while rows are added after them.
    std::deque<Row> m_Rows;
    std::vector<PropertyRecord> m_Properties;
    std::vector<std::string> m_Messages;
    int32_t m_nLastID = 0;
    std::string m_TempFolder;
};
