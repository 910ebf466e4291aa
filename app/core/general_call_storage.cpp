// General calls over the tree's storage: its temporary storage files and the
// counters of the tree code.

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"

namespace {

enum StorageMode : int32_t {
    kOpen = 0,
    kClose = 1,
    kSeek = 2,
    kRead = 3,
    kWrite = 4,
    kReadAt = 5,  // i2 element size, p3 the byte position: no seek, so no shared position
    kWriteAt = 6,
};

int32_t StorageCall(VQGeneralCall& c) {
    VQTreeStorage& storage = VQTreeStorage::Instance();
    switch (c.i1) {
        case kOpen:
            if (c.p1)
                *static_cast<VQStorageFile**>(c.p1) =
                    storage.OpenTemp(VQS_READ | VQS_WRITE | VQS_DELETE_ON_CLOSE);
            return 0;
        case kClose:
            if (c.p1) storage.Close(static_cast<VQStorageFile*>(c.p1));
            return 0;
        case kSeek:
            if (c.p1 && c.p2) {
                auto* position = static_cast<int64_t*>(c.p2);
                *position = storage.Seek(static_cast<VQStorageFile*>(c.p1), *position, c.i2);
            }
            return 0;
        case kRead:
        case kWrite:
            if (c.p1 && c.p2 && c.p3 && c.p4) {
                auto* count = static_cast<int32_t*>(c.p4);
                *count = static_cast<int32_t>(
                    storage.ReadWrite(c.i1 == kWrite, c.p2, *static_cast<int32_t*>(c.p3), *count,
                                      static_cast<VQStorageFile*>(c.p1)));
            }
            return 0;
        case kReadAt:
        case kWriteAt:
            if (c.p1 && c.p2 && c.p3 && c.p4) {
                auto* count = static_cast<int32_t*>(c.p4);
                *count = static_cast<int32_t>(storage.ReadWriteAt(
                    c.i1 == kWriteAt, c.p2, c.i2, *count, static_cast<VQStorageFile*>(c.p1),
                    *static_cast<const int64_t*>(c.p3)));
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void CVQRoot::RegisterStorageCalls() {
    auto& calls = m_Runner.m_Calls;
    m_AllocFailures = [] { return TreeCounters().nAllocFailures.load(); };
    calls.Register(VQR_STORE_FILE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        r = StorageCall(c);
        return true;
    });
    // i1 = 0 asks for the last mouse movement over a widget window: the widget
    // system takes the code over once it runs, answering the renewals the same way.
    calls.RegisterDefault(VQR_COUNTERS, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        r = c.i1 != 0 ? TreeCounters().nRenewedAfterWrap.load() : 0;
        return true;
    });
}
