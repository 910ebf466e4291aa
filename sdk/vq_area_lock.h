#pragma once
// The main program's area-view lock held for a scope: operations that change
// a data's matrix while graph areas may be painting it enter the lock through
// the root's general call and leave it exactly once, by Unlock or at the end
// of the scope.

#include <cstdint>

#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CVQAreaLock {
public:
    // With bit 0 of `mode` set the lock is not taken and nothing is held.
    CVQAreaLock(IVQRoot* root, int32_t mode, CVQStatus* ctx = nullptr) : m_pRoot(root), m_pCtx(ctx) {
        if ((mode & 1) || !m_pRoot) return;
        m_pRoot->RootCall(VQR_AREA_LOCK, m_pCtx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        m_bHeld = true;
    }
    ~CVQAreaLock() { Unlock(); }
    CVQAreaLock(const CVQAreaLock&) = delete;
    CVQAreaLock& operator=(const CVQAreaLock&) = delete;

    // Leaves the lock when it is held; a second call does nothing.
    void Unlock() {
        if (!m_bHeld) return;
        m_bHeld = false;
        m_pRoot->RootCall(VQR_AREA_LOCK, m_pCtx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    }

private:
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
    bool m_bHeld = false;
};
