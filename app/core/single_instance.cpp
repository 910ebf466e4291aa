#include "app/core/single_instance.h"

#include <cerrno>

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

constexpr int kReceiveWaitMs = 2000;

}  // namespace

CVQSingleInstance::~CVQSingleInstance() {
    Release();
}

std::filesystem::path CVQSingleInstance::Folder() const {
    return m_Folder.empty() ? kestrola::os::runtimeFolder() : m_Folder;
}

std::filesystem::path CVQSingleInstance::SocketPath(const std::string& name) const {
    return Folder() / (name + ".socket");
}

bool CVQSingleInstance::Acquire(const std::string& name, Receiver receiver) {
    if (!m_Lock.acquireIn(Folder(), name)) return false;
    m_Receiver = std::move(receiver);
    // A socket left by an instance that died is replaced: we hold the lock.
    // Without a socket the lock is held all the same, but nobody can hand over.
    if (m_Listener.listen(SocketPath(name), 4) != 0) return true;
    m_Thread = std::thread([this] { Listen(); });
    return true;
}

void CVQSingleInstance::Listen() {
    for (;;) {
        kestrola::os::LocalConnection connection;
        const int rc = m_Listener.accept(&connection);
        if (rc == ECANCELED || rc == ENOTCONN) return;
        if (rc != 0) continue;
        Serve(connection);
    }
}

// A name is a length word (4 bytes, little-endian) followed by its UTF-8 bytes.
void CVQSingleInstance::Serve(kestrola::os::LocalConnection& connection) {
    if (!connection.peerIsSameUser()) return;
    std::string bytes;
    if (connection.receiveAll(&bytes, kMaxName + 4, kReceiveWaitMs) == EMSGSIZE) return;
    if (bytes.size() < 4) return;
    const uint32_t size = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                          static_cast<uint8_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
    if (size != bytes.size() - 4) return;  // cut short: nothing is taken
    if (m_Receiver) m_Receiver(kestrola::os::utf8ToUtf16(bytes.substr(4)));
}

bool CVQSingleInstance::HandOff(const std::string& name, const std::u16string& file) {
    const std::string text = kestrola::os::utf16ToUtf8(file);
    if (text.size() > kMaxName) return false;
    kestrola::os::LocalConnection connection;
    if (connection.connect(SocketPath(name)) != 0) return false;
    const uint32_t size = static_cast<uint32_t>(text.size());
    const char header[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    return connection.sendAll(header, 4) == 0 && connection.sendAll(text.data(), text.size()) == 0;
}

void CVQSingleInstance::Release() {
    if (m_Thread.joinable()) {
        m_Listener.wake();
        m_Thread.join();
    }
    // Only the holder of the lock removes the socket file.
    if (m_Lock.held()) m_Listener.close();
    m_Lock.release();
}
