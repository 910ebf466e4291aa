#pragma once
// One numbered data set of a results object: the objects a producer routed
// there with the data-item property qvDIPDataSet, by Description. Objects
// with the same Description are accumulated into the first one when they
// carry no acquisition count (qvDIPAcqCount below 1), and kept side by side
// as independent copies otherwise, so the producer may go on changing the
// object it appended.
//
// Each calling thread walks the set with its own cursor. The lock guards the
// objects and the cursor table and is never held while the set calls into a
// data object that does work (an accumulation, a copy).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/com_ptr.h"

namespace QVCOMMONOBJECTSLib {

class CQVDataSet {
public:
    explicit CQVDataSet(int32_t index) : index_(index) {}
    CQVDataSet(const CQVDataSet&) = delete;
    CQVDataSet& operator=(const CQVDataSet&) = delete;

    int32_t index() const { return index_; }

    // What Add lists for one object, made before any data set is touched:
    // the object itself to list or merge into, or its copy.
    struct Entry {
        std::u16string key;
        bool merge = false;
        kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject> object;
    };
    // The entry of `dataObj`; the copy's failure, with nothing made.
    static HRESULT Prepare(QVSYSTEMLIBLib::IQVDataObject* dataObj, Entry* entry);
    // Lists a prepared entry, or merges it into the first with its key; the
    // failure of a merge the first object refuses.
    HRESULT Take(Entry entry);
    // Stores or merges one object (see above). Fails, storing nothing, when
    // an object to be kept as a copy cannot be copied or the first object
    // refuses the accumulation.
    HRESULT Add(QVSYSTEMLIBLib::IQVDataObject* dataObj);
    // The calling thread's walk; null at the end, or from GetNext on a thread
    // that never started.
    HRESULT GetFirst(QVSYSTEMLIBLib::IQVDataObject** dataObj);
    HRESULT GetNext(QVSYSTEMLIBLib::IQVDataObject** dataObj);

    // The listed objects in order, for walks that must not move a cursor.
    std::vector<kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject>> objects();
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject> first();

private:
    using Objects =
        std::multimap<std::u16string, kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject>>;

    // A copy of `dataObj` with its identity and axis properties and axes of
    // its own; the failure of the copy otherwise.
    static HRESULT copyOf(QVSYSTEMLIBLib::IQVDataObject* dataObj, const std::u16string& key,
                          kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject>* copy);

    const int32_t index_;
    std::mutex lock_;
    Objects objects_;
    std::map<std::thread::id, Objects::iterator> cursors_;
};

}  // namespace QVCOMMONOBJECTSLib
