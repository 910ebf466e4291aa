// Local sockets: what one end sends the other reads whole until the close,
// a longer message than the limit stops the read, a listener's wait ends on
// wake, and a path too long for a socket address is refused.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/os/local_socket.h"
#include "platform/os/testing/scratch_folder.h"

using namespace kestrola::os;

namespace {

TEST(LocalSocket, MessagesArriveWholeUpToTheLimitAndAWaitEndsOnWake) {
    kestrola::testing::ScratchFolder scratch("local-socket");
    const auto path = scratch.path() / "test.socket";
    LocalListener listener;
    ASSERT_EQ(listener.listen(path, 4), 0);
    struct Case {
        std::string sent;
        size_t limit;
        int status;
    };
    for (const Case& c : {Case{"hello", 64, 0}, Case{std::string(10000, 'x'), 20000, 0},
                          Case{std::string(10000, 'y'), 100, EMSGSIZE}}) {
        SCOPED_TRACE(c.sent.size());
        LocalConnection client;
        ASSERT_EQ(client.connect(path), 0);
        std::thread sender([&] {
            EXPECT_EQ(client.sendAll(c.sent.data(), c.sent.size()), 0);
            client.close();
        });
        LocalConnection served;
        ASSERT_EQ(listener.accept(&served), 0);
        EXPECT_TRUE(served.peerIsSameUser());
        std::string got;
        EXPECT_EQ(served.receiveAll(&got, c.limit, 5000), c.status);
        if (c.status == 0) {
            EXPECT_EQ(got, c.sent);
        }
        served.close();
        sender.join();
    }
    std::thread waiter([&] {
        LocalConnection none;
        EXPECT_EQ(listener.accept(&none), ECANCELED);
    });
    listener.wake();
    waiter.join();
    listener.close();
    EXPECT_FALSE(std::filesystem::exists(path));
    LocalConnection late;
    EXPECT_NE(late.connect(path), 0);
    EXPECT_EQ(listener.listen(scratch.path() / std::string(200, 'n'), 4), ENAMETOOLONG);
    EXPECT_EQ(late.connect(scratch.path() / std::string(200, 'n')), ENAMETOOLONG);
}

}  // namespace
