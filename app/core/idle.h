#pragma once
// One pass of idle work, run by the GUI update pass when the interface is
// idle: feeds the "Idle" and "Background" workers, lets the storage do its
// idle work, keeps the optional module sets in step and opens the start file
// (named on the command line or handed over by a second instance). Nothing
// is done while the data-document store has a tidy pending. A start file that
// cannot be read, or that no module can open, gets a message.

#include <functional>
#include <mutex>
#include <string>

#include "app/core/background.h"

class CVQRoot;

class CVQIdleWork {
public:
    explicit CVQIdleWork(CVQRoot& root);

    // The storage's idle work.
    void SetStorageIdle(std::function<void(std::atomic<int32_t>& quit)> idle) {
        m_StorageIdle = std::move(idle);
    }

    void OnIdle(CVQStatus* ctx);

    void SetStartFile(std::u16string file);
    std::u16string StartFile() const;

    CVQHookWorker& IdleWorker() { return m_Idle; }
    CVQHookWorker& BackgroundWorker() { return m_Background; }
    bool Join(uint32_t timeoutMs);

    // Why a start file cannot be opened ("no such file", "it is a folder" ...),
    // empty when it can be read.
    static std::string StartFileProblem(const std::u16string& file);

private:
    void OpenStartFile(CVQStatus* ctx);
    void ShowStartFileError(const std::u16string& file, const std::string& why, CVQStatus* ctx);

    CVQRoot& m_Root;
    CVQHookWorker m_Idle;
    CVQHookWorker m_Background;
    std::function<void(std::atomic<int32_t>&)> m_StorageIdle;
    mutable std::mutex m_Lock;
    std::u16string m_StartFile;
};
