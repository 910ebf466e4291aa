#pragma once
// Message-box requests: once the main window exists, a question is written
// into the data tree ("Temp"/"MessageBox" below the caller's data root) and
// marked pending; the GUI build declares it as a box of widgets and the
// button's command stores the answer and clears the mark.
//
// Any thread may ask; one request is open at a time (the message lock). A
// thread other than the GUI thread sleeps until the box is answered; the GUI
// thread keeps the interface alive by running update passes itself, also while
// it waits for the lock of another thread's request, so that request is shown
// and answered first. A request ends with Cancel when the program quits or
// the main window goes away while it waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "sdk/vq_codes.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// What the requests need of the GUI thread's loop. Installed by the widget
// system while the main window exists, removed (null) before it goes.
class IVQMessagePump {
public:
    virtual ~IVQMessagePump() = default;
    // On the GUI thread: runs update passes and input for at most waitMs,
    // returning early once `pending` is 0.
    virtual void PumpUpdates(const std::atomic<int32_t>& pending, uint32_t waitMs) = 0;
    // Any thread: a request was opened, so the GUI thread should run a pass
    // now rather than at its next timer tick.
    virtual void Wake() {}
};

// Translates an English message format into the current language; the
// English text stands when there is no translation.
using VQMessageTranslator =
    std::function<std::u16string(const std::string& english, CVQStatus* ctx)>;

class CVQMessageBoxRequests {
public:
    // The GUI thread test and the program's quit word are the core's.
    CVQMessageBoxRequests(std::function<bool()> isGuiThread, const std::atomic<int32_t>& quitWord);
    CVQMessageBoxRequests(const CVQMessageBoxRequests&) = delete;
    CVQMessageBoxRequests& operator=(const CVQMessageBoxRequests&) = delete;

    // The main window exists while a pump is installed. Removing it ends every
    // open request with Cancel.
    void SetPump(IVQMessagePump* pump);
    bool HasPump() const { return m_pPump.load() != nullptr; }
    void SetTranslator(VQMessageTranslator translator);

    // Writes the request below the context's data root, waits for the answer
    // and returns it (IDOK, IDCANCEL, IDYES ...). Arguments as ShowMessage;
    // the time-out, the transparency and the reserved word are not used.
    int32_t RequestMessageBox(const void* text, CVQStatus* ctx, const void* title, uint32_t boxType,
                              int32_t timeoutMs, int32_t transparency, uint32_t flags,
                              int32_t reserved);

    // A notice nobody waits for (a deferred failure shown from the GUI build).
    // Fails, changing nothing, while another request is open.
    bool PostNotice(const char* text, CVQStatus* ctx, uint32_t boxType);

    // The command of the box's buttons: stores the answer, ends the request.
    int32_t OperDialog(int32_t answer, int32_t ignored);

    bool IsPending() const { return m_BoxRunning.load() != 0; }
    // The node of the open request (valid while IsPending()).
    CVQVar PendingRequest() const;

    // The title and message the request shows, after translation when asked.
    struct Prepared {
        bool wide = false;
        uint32_t flags = 0;
        std::u16string wideTitle;
        std::u16string wideText;
        std::string title;
        std::string text;
    };
    Prepared Prepare(const void* text, const void* title, uint32_t flags, CVQStatus* ctx) const;

    // The pending and answer words, read by the GUI build.
    std::atomic<int32_t> m_BoxRunning{0};
    std::atomic<int32_t> m_BoxAnswer{0};

private:
    // One waiting caller's answer: the box's command fills the open one, so a
    // request never reads the answer of another.
    struct Waiter {
        bool done = false;
        int32_t answer = 0;
    };

    bool Ending() const;
    bool AcquireLock();
    bool WaitUntilFree();
    int32_t AwaitAnswer(Waiter& mine);
    void WaitStep(uint32_t waitMs, const Waiter* mine);
    void Write(const CVQVar& request, const Prepared& box, uint32_t boxType);
    void Open(const CVQVar& request, Waiter* waiter);
    void CancelLocked(Waiter* waiter);

    std::function<bool()> m_IsGuiThread;
    const std::atomic<int32_t>& m_QuitWord;
    std::atomic<IVQMessagePump*> m_pPump{nullptr};
    VQMessageTranslator m_Translate;
    std::recursive_timed_mutex m_MessageLock;

    mutable std::mutex m_StateLock;  // the open request: its path and its waiter
    std::condition_variable m_Answered;
    CVQVar m_RequestPath;
    Waiter* m_pOpen = nullptr;  // null for a notice nobody waits for
};

// The request node below a context's data root.
CVQVar VQMessageBoxNode(const CVQStatus& ctx);
