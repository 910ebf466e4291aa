#pragma once
// One running instance per user: the first holds a lock file in the user's
// runtime folder and listens on a local socket beside it; a second instance
// sends its start file's name there and ends. Only a peer of the same user is
// heard, and a name is taken only when it arrived whole.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/local_socket.h"
#include "platform/os/sync.h"

class CVQSingleInstance {
public:
    using Receiver = std::function<void(std::u16string file)>;
    static constexpr size_t kMaxName = 64 * 1024;

    CVQSingleInstance() = default;
    ~CVQSingleInstance();
    CVQSingleInstance(const CVQSingleInstance&) = delete;
    CVQSingleInstance& operator=(const CVQSingleInstance&) = delete;

    // The folder of the lock file and the socket (default: the runtime folder).
    void SetFolder(std::filesystem::path folder) { m_Folder = std::move(folder); }

    // True when this is the first instance; it then listens and hands every
    // name it receives to receiver (on the listening thread).
    bool Acquire(const std::string& name, Receiver receiver);
    // Second instance: sends the file name to the first; false when none listens.
    bool HandOff(const std::string& name, const std::u16string& file);
    // Stops listening and releases the lock.
    void Release();
    bool Held() const { return m_Lock.held(); }

private:
    std::filesystem::path Folder() const;
    std::filesystem::path SocketPath(const std::string& name) const;
    void Listen();
    void Serve(kestrola::os::LocalConnection& connection);

    std::filesystem::path m_Folder;
    kestrola::os::SingleInstanceLock m_Lock;
    kestrola::os::LocalListener m_Listener;
    std::thread m_Thread;
    Receiver m_Receiver;
};
