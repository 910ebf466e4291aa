// The staged store helper as the program calls it: a request on its input,
// one line of answer; the store changes only as the rules allow, and a
// damaged or unproven request leaves it as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/program/store_helper/store_secrets.h"
#include "app/program/store_helper/tests/store_fixture.h"
#include "platform/os/base64.h"

namespace {

namespace fs = std::filesystem;
using kestrola::testing::ProtectedInstall;

const fs::path kHelper = fs::path(KESTROLA_STAGE_DIR) / kStoreHelperName;
// Serves as both user and group number when a process gives up root.
constexpr uid_t kNobody = 65534;

// The status stays -1 when no helper could be started or a signal ended it, so neither passes for
// an answer of 0 or 1.
struct Reply {
    int status = -1;
    std::string line;
};

// Runs the helper with the request on its input, as another account when
// `user` is given (the test runs as root then).
Reply RunHelper(const fs::path& install, const std::string& request, uid_t user = 0) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    // Each side closes the pipe ends it does not use. A write end of the input left open in the
    // child would keep the helper from ever seeing the end of its request, and one of the output
    // left open here would keep the read loop from ending.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The codes 99 and 98 tell a failed switch or start from the helper's own refusal,
        // which is 1.
        if (user && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(99);
        ::setenv("KESTROLA_STORE_INSTALL", install.c_str(), 1);
        ::execl(kHelper.c_str(), kHelper.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], request.data(), request.size());
    ::close(in[1]);
    // Reads to the end of the output before waiting: a helper blocked on a full pipe would never
    // exit if the wait came first.
    Reply reply;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) reply.line.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    reply.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Drops the one line end, so that tests can compare the whole answer with ==.
    if (!reply.line.empty() && reply.line.back() == '\n') reply.line.pop_back();
    return reply;
}

std::string Request(const std::string& verb, const std::string& account, const std::string& proof,
                    const std::string& body = "") {
    // Four header lines, then the body's length in bytes on a line of its own, then the body. A
    // session request for Ada without a body therefore ends in "0" and a line end. Tests that need
    // a wrong length or a missing line write the text by hand instead.
    return "KestrolaStore 1\n" + verb + "\n" + account + "\n" + proof + "\n" +
           std::to_string(body.size()) + "\n" + body;
}

// The account's key is the hash of its name. What comes back refers to the node in the tree, so
// assigning through it changes the store that was passed in.
CVQVar Ada(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ada")];
}
CVQVar Ben(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ben")];
}

// Puts bytes in the place of the store, as its owner.
void ScratchWrite(const ProtectedInstall& install, const std::string& bytes) {
    // The mode is set after the write, so the umask of the test run does not decide whether the
    // helper accepts the file.
    std::filesystem::remove(install.Place().file);
    kestrola::testing::ScratchFolder::write(install.Place().file, bytes);
    ::chmod(install.Place().file.c_str(), 0644);
}

using Entries_ = std::vector<std::tuple<std::u16string, std::u16string, std::u16string>>;

// A store text as sorted entries: the same store whatever the order.
Entries_ Entries(const std::string& text) {
    CVQTree tree;
    EXPECT_TRUE(VQReadStoreText(text, tree));
    return VQSortedIniEntries(VQStoreNode(tree));
}

// What the helper holds: the store and its secrets file together.
Entries_ Held(const ProtectedInstall& install) {
    // Before the helper's first write there is no secrets file. That reads as an empty one, and
    // the merge then leaves the store's own fields in place, so this works at either stage.
    CVQTree tree, secret;
    EXPECT_TRUE(VQReadStoreFile(install.Place().file, tree));
    EXPECT_TRUE(VQReadStoreSecrets(VQStoreSecretsFile(install.Place()), secret));
    VQMergeSecrets(VQStoreNode(secret), VQStoreNode(tree), false);
    return VQSortedIniEntries(VQStoreNode(tree));
}

// Encoded so that no character of the password, a line end for instance, can break the request's
// lines.
std::string Password(const std::string& plain) {
    return "password " + kestrola::os::encodeBase64(plain);
}

// The example store with one change, in its ini form.
std::string ChangedStore(const std::function<void(const CVQVar&)>& change) {
    // The example hashes are computed once per run and kept, so two texts built here differ only
    // by what their changes do. Hashing afresh would give another text for the same password.
    CVQTree tree;
    const CVQVar store = tree.Root()[kStoreNodeName];
    kestrola::testing::FillExampleStore(store);
    change(store);
    return VQStoreText(store);
}

TEST(StoreHelperTest, AnAdministratorsSessionChangesTheStoreAndNothingElseDoes) {
    ProtectedInstall install;
    // Compared byte for byte after each refusal, which also rules out a rewrite with the same
    // content.
    const std::string original = install.StoreBytes();
    // The example store holds 0x31 here, so this is a change of policy that neither a failed
    // log-in nor an account owner may make.
    const std::string policy =
        ChangedStore([](const CVQVar& s) { s["VQProtector"]["UserMode"] = 0x21; });

    EXPECT_EQ(RunHelper(install.Install(), Request("session", "Ada", Password("wrong"))).line,
              "REFUSED the name or password of a security administrator is wrong");
    EXPECT_EQ(
        RunHelper(install.Install(), Request("session", "Ben", Password("Ben-secret1"))).status,
        1);  // not an administrator
    const Reply session =
        RunHelper(install.Install(), Request("session", "Ada", Password("Ada-secret1")));
    ASSERT_EQ(session.status, 0) << session.line;
    ASSERT_EQ(session.line.rfind("OK ", 0), 0u);
    // What follows the three characters "OK " is the token, sent back as the proof of later
    // requests.
    const std::string token = session.line.substr(3);

    struct Case {
        const char* what;
        std::string request;
        const char* answer;
    };
    // The first four fail on the proof, the others on the request itself. Several of the latter
    // carry the valid token, so that the refusal cannot come from a missing right. Ada's token
    // under Ben's name shows that a token counts only for the account it was given to. The body
    // shorter than said announces 500 bytes and brings 4.
    const Case refused[] = {
        {"no proof", Request("write", "Ada", "none", policy),
         "REFUSED only a security administrator may change these settings"},
        {"a user's own password", Request("write", "Ben", Password("Ben-secret1"), policy),
         "REFUSED only a security administrator may change these settings"},
        {"a made-up token", Request("write", "Ada", "token 00ff", policy),
         "REFUSED the name, password or session given is wrong"},
        {"another account's token", Request("write", "Ben", "token " + token, policy),
         "REFUSED the name, password or session given is wrong"},
        {"not a request", "GET / HTTP/1.1\n\n",
         "REFUSED the request does not begin as a store request"},
        {"cut short", "KestrolaStore 1\nwrite\nAda\n", "REFUSED the request is cut short"},
        {"a body shorter than said", "KestrolaStore 1\nwrite\nAda\ntoken " + token + "\n500\n[x]\n",
         "REFUSED the request is shorter than it says"},
        {"no length", "KestrolaStore 1\nwrite\nAda\ntoken " + token + "\nmany\n",
         "REFUSED the request gives no usable length"},
        {"a body that is no store", Request("write", "Ada", "token " + token, "[Common]\nx=1\n"),
         "REFUSED the new store does not read as one"},
        {"an unknown verb", Request("delete", "Ada", "token " + token),
         "REFUSED the request asks for \"delete\""},
    };
    for (const Case& c : refused) {
        const Reply reply = RunHelper(install.Install(), c.request);
        EXPECT_EQ(reply.status, 1) << c.what;
        EXPECT_EQ(reply.line, c.answer) << c.what;
        EXPECT_EQ(install.StoreBytes(), original) << c.what;
    }
    // The same token still works after all the refusals, so none of them ended the session.
    const Reply written =
        RunHelper(install.Install(), Request("write", "Ada", "token " + token, policy));
    EXPECT_EQ(written.line, "OK");
    // Compares store and secrets file together: the write moves the hashes out of the store, so
    // its bytes alone would not match the policy text.
    EXPECT_EQ(Held(install), Entries(policy));
    struct stat st {};
    ASSERT_EQ(::stat(install.Place().file.c_str(), &st), 0);
    // The rewritten store has to stay readable by everyone, because the program reads it as an
    // ordinary user.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(StoreHelperTest, ALogInRecordsItsFailuresAndAProvenUserItsOwnPassword) {
    ProtectedInstall install;
    // Ben has no count in the example store, so 1 is the single step up that a log-in without
    // proof may record.
    const std::string failed = ChangedStore(
        [](const CVQVar& s) { s["VQProtector"]["UsersW"][GetHashW(u"Ben")]["Failed"] = 1; });
    EXPECT_EQ(RunHelper(install.Install(), Request("write", "", "none", failed)).line, "OK");
    EXPECT_EQ(Held(install), Entries(failed));
    // Lifting the count again needs Ben's password.
    const std::string cleared = ChangedStore([](const CVQVar&) {});
    // The sent store has no count where the held one has 1, and going back is not a step a failed
    // log-in makes.
    EXPECT_EQ(RunHelper(install.Install(), Request("write", "", "none", cleared)).status, 1);
    EXPECT_EQ(
        RunHelper(install.Install(), Request("write", "Ben", Password("Ben-secret1"), cleared))
            .line,
        "OK");
    // Changes the password, not the name. The new hash is made once and the text kept, because the
    // request and the comparison below need the same one.
    const std::string renamed = ChangedStore([](const CVQVar& s) {
        s["VQProtector"]["UsersW"][GetHashW(u"Ben")]["Password"] =
            kestrola::os::hashSecret(std::string_view("Ben-secret2")).c_str();
    });
    EXPECT_EQ(
        RunHelper(install.Install(), Request("write", "Ben", Password("Ben-secret1"), renamed))
            .line,
        "OK");
    // The example rules have "Type" 0x10, in which the bit 4 is not set, so no history is added
    // and the entries match exactly.
    EXPECT_EQ(Held(install), Entries(renamed));
    // The old password proves nothing any more.
    EXPECT_EQ(
        RunHelper(install.Install(), Request("write", "Ben", Password("Ben-secret1"), cleared))
            .line,
        "REFUSED the name, password or session given is wrong");
}

// The example store as the helper finds it, with one change, written as the
// store's owner would.
void StoreWith(const ProtectedInstall& install, const std::function<void(const CVQVar&)>& change) {
    // Writes the hashes into the store itself and makes no secrets file, so the helper's first run
    // also has to cope with that older form.
    CVQTree tree;
    const CVQVar store = tree.Root()[kStoreNodeName];
    kestrola::testing::FillExampleStore(store);
    change(store);
    kestrola::testing::WriteStoreFile(store, install.Place().file);
}

// A store text whose placeholder number 12345.5 is replaced by `number`, as
// a caller writes it.
std::string WithNumber(const std::string& text, const std::string& number) {
    std::string out = text;
    // The placeholder is 7 characters long, the length replaced below. A text without it comes
    // back unchanged.
    const size_t at = out.find("12345.5");
    if (at != std::string::npos) out.replace(at, 7, number);
    return out;
}

TEST(StoreHelperTest, NoUnprovenRequestLiftsALockOutWithAnEndThatIsNoNumber) {
    ProtectedInstall install;
    // An hour ahead, so that the lock-out cannot run out while the helper is started again and
    // again.
    const double until = static_cast<double>(std::time(nullptr) + 3600);
    StoreWith(install, [&](const CVQVar& s) { Ada(s)["LockedUntil"] = until; });
    const std::string locked = install.StoreBytes();
    const std::string lifted =
        ChangedStore([](const CVQVar& s) { Ada(s)["LockedUntil"] = 12345.5; });
    // A NaN compares false with every number, so a range check can let it through unless it is
    // asked for by itself. 1e300 is finite but far beyond what int64_t holds, about 9.2e18, so it
    // must not be converted before it is checked.
    for (const char* number : {"nan", "-nan", "NAN", "inf", "-inf", "1e300", "-1e300"}) {
        const Reply reply =
            RunHelper(install.Install(), Request("write", "", "none", WithNumber(lifted, number)));
        EXPECT_EQ(reply.status, 1) << number << ": " << reply.line;
        // The lock-out must survive each attempt unchanged, or a later one would start from a
        // store already lifted.
        EXPECT_EQ(install.StoreBytes(), locked) << number;
    }
    // The lock-out still keeps the security administrator out.
    EXPECT_EQ(RunHelper(install.Install(), Request("session", "Ada", Password("Ada-secret1"))).line,
              "REFUSED the name or password of a security administrator is wrong");
    // A store that holds such a number is no store the helper serves.
    ScratchWrite(install, WithNumber(lifted, "nan"));
    // The password is right and the account's end is no number: the store is turned down as a
    // whole, not read as an account without a lock-out.
    const Reply onNan =
        RunHelper(install.Install(), Request("session", "Ada", Password("Ada-secret1")));
    EXPECT_EQ(onNan.status, 1) << onNan.line;
    EXPECT_NE(onNan.line.find("does not read"), std::string::npos) << onNan.line;
}

TEST(StoreHelperTest, AnUnprovenRequestLocksOnlyAsAFailedLogInDoes) {
    ProtectedInstall install;
    // Ben stands one failure short of the 3 attempts, so the next failed log-in is the one that
    // locks.
    StoreWith(install, [](const CVQVar& s) {
        s["VQProtector"]["Enter"]["Attempt"] = 3;
        s["VQProtector"]["Enter"]["Unlock"] = 30;
        Ben(s)["Failed"] = 2;
    });
    const std::string before = install.StoreBytes();
    // Taken once for all cases. The helper looks at the clock a little later, so the end accepted
    // below has to allow for that difference.
    const double now = static_cast<double>(std::time(nullptr));
    const auto lockOut = [](double until, int32_t failed, const char16_t* who) {
        return ChangedStore([&](const CVQVar& s) {
            s["VQProtector"]["Enter"]["Attempt"] = 3;
            s["VQProtector"]["Enter"]["Unlock"] = 30;
            // Ben's count of 2 is set before the fields of the chosen account. For Ada it stays as
            // the store holds it, so that only her lock-out differs; for Ben it is overwritten by
            // the count given.
            const CVQVar account = s["VQProtector"]["UsersW"][GetHashW(who)];
            Ben(s)["Failed"] = 2;
            account["Failed"] = failed;
            account["LockedUntil"] = until;
        });
    };
    struct Case {
        const char* what;
        std::string body;
    };
    // Each body breaks the rule in one way: an account with no failures, an end far too late, one
    // too early, one at 90 minutes instead of 30, and a count of 3 that is kept instead of turning
    // into a lock-out.
    const Case refused[] = {
        {"the security administrator until 9999", lockOut(253402300799.0, 0, u"Ada")},
        {"Ben until 9999", lockOut(253402300799.0, 0, u"Ben")},
        {"a 2-second lock-out that starts the count over", lockOut(now + 2, 0, u"Ben")},
        {"a lock-out an hour longer than the policy's", lockOut(now + 5400, 0, u"Ben")},
        {"the count at the attempts, no lock-out", lockOut(0.0, 3, u"Ben")},
    };
    for (const Case& c : refused) {
        const Reply reply = RunHelper(install.Install(), Request("write", "", "none", c.body));
        // The exact reason matters: a body refused for its form would also give status 1 and prove
        // nothing about the lock-out rule.
        EXPECT_EQ(reply.line, "REFUSED only a security administrator may change a lock-out")
            << c.what;
        EXPECT_EQ(install.StoreBytes(), before) << c.what;
    }
    // What the third failed log-in writes: the count over, the policy's 30 minutes.
    const std::string third = lockOut(now + 1800, 0, u"Ben");
    EXPECT_EQ(RunHelper(install.Install(), Request("write", "", "none", third)).line, "OK");
    EXPECT_EQ(Held(install), Entries(third));
}

TEST(StoreHelperTest, PasswordHashesAreTheHelpersToReadAlone) {
    ProtectedInstall install;
    // A store written before: the hashes and a sealed key in the store itself.
    StoreWith(install, [](const CVQVar& s) { Ben(s)["SignSeal"] = "c2VhbA"; });
    // Repeats the sealed key the store holds, so that the count is the only difference and the
    // write needs no proof.
    const std::string failed = ChangedStore([](const CVQVar& s) {
        Ben(s)["SignSeal"] = "c2VhbA";
        Ben(s)["Failed"] = 1;
    });
    ASSERT_EQ(RunHelper(install.Install(), Request("write", "", "none", failed)).line, "OK");
    // Nothing got lost in the move: both files together still give every entry that was sent.
    EXPECT_EQ(Held(install), Entries(failed));
    // Every user reads the store: no hash, no sealed key is left in it.
    const std::string open = install.StoreBytes();
    // The text every hash begins with, so its absence covers both accounts at once.
    EXPECT_EQ(open.find("$argon2"), std::string::npos) << open;
    EXPECT_EQ(open.find("c2VhbA"), std::string::npos) << open;
    struct stat st {};
    ASSERT_EQ(::stat(install.Place().file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const fs::path secrets = VQStoreSecretsFile(install.Place());
    ASSERT_EQ(::stat(secrets.c_str(), &st), 0);
    // Only the owner may read it, and that owner is the account the helper ran as, here the test's
    // own.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A typed password is proven by the helper, which answers the account's own fields.
    const Reply wrong = RunHelper(install.Install(), Request("check", "Ben", Password("guess")));
    EXPECT_EQ(wrong.line, "REFUSED the name or password is wrong");
    const Reply right =
        RunHelper(install.Install(), Request("check", "Ben", Password("Ben-secret1")));
    // Password first, then the sealed key. The key is encoded once more although it looks encoded
    // already, since every text field is. There is no earlier password, so the line ends there.
    EXPECT_EQ(right.line, "OK t" + kestrola::os::encodeBase64(kestrola::testing::BenHash()) + " t" +
                              kestrola::os::encodeBase64("c2VhbA"));
    // The program sends the store as it reads it, without them: they stay.
    const std::string second = ChangedStore([](const CVQVar& s) {
        Ada(s)["Password"].Remove(1);
        Ben(s)["Password"].Remove(1);
        Ben(s)["Failed"] = 2;
    });
    ASSERT_EQ(RunHelper(install.Install(), Request("write", "", "none", second)).line, "OK");
    // Only the kept hash can prove this password, so the answer shows that the write did not drop
    // it.
    EXPECT_EQ(RunHelper(install.Install(), Request("check", "Ben", Password("Ben-secret1"))).status,
              0);
    // Nor does an unproven request put a password of its own in their place.
    const std::string taken = ChangedStore([](const CVQVar& s) {
        Ben(s)["Password"] = kestrola::os::hashSecret(std::string_view("mine")).c_str();
        Ben(s)["Failed"] = 2;
    });
    EXPECT_EQ(RunHelper(install.Install(), Request("write", "", "none", taken)).status, 1);
    // The refused hash must not have reached the secrets file either, which a look at the store
    // would not show.
    EXPECT_EQ(RunHelper(install.Install(), Request("check", "Ben", Password("mine"))).status, 1);
}

TEST(StoreHelperTest, AnAdministratorsResetKeepsTheReplacedHashInTheHistory) {
    ProtectedInstall install;
    // Used for the held store and for the one sent: the history follows the rules of the new
    // store, so a reset without them would keep nothing.
    const auto policy = [](const CVQVar& s) {
        s["VQProtector"]["Enter"]["Type"] = 0x10 | 4;  // history on
        s["VQProtector"]["Enter"]["Recent"] = 3;
    };
    StoreWith(install, policy);
    const Reply session =
        RunHelper(install.Install(), Request("session", "Ada", Password("Ada-secret1")));
    ASSERT_EQ(session.status, 0) << session.line;
    // The administrator's program never read Ben's hashes: it sends the new one alone.
    const std::string fresh = kestrola::os::hashSecret(std::string_view("Temp-1234"));
    // Sends no "OldPassword" for Ben. One of its own would be taken as it is, and the helper would
    // add nothing.
    const std::string reset = ChangedStore([&](const CVQVar& s) {
        policy(s);
        Ben(s)["Password"] = fresh.c_str();
        Ben(s)["New"] = 1;
    });
    ASSERT_EQ(RunHelper(install.Install(),
                        Request("write", "Ada", "token " + session.line.substr(3), reset))
                  .line,
              "OK");
    const Reply check =
        RunHelper(install.Install(), Request("check", "Ben", Password("Temp-1234")));
    // The new hash, "-" because Ben has no sealed key, then the replaced hash as the only entry of
    // the history.
    EXPECT_EQ(check.line, "OK t" + kestrola::os::encodeBase64(fresh) + " - t" +
                              kestrola::os::encodeBase64(kestrola::testing::BenHash()));
    // A hash in the history is there for comparison with new passwords and no longer opens the
    // account.
    EXPECT_EQ(RunHelper(install.Install(), Request("check", "Ben", Password("Ben-secret1"))).status,
              1);
}

TEST(StoreHelperTest, AnotherAccountCannotChangeTheStore) {
    // Only root can switch to another user; elsewhere the test would fail for that reason alone.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    ProtectedInstall install;
    const std::string original = install.StoreBytes();
    const pid_t pid = ::fork();
    // A failed expectation in the child would not reach the parent's results, so it reports by
    // exit code: 0 when both attempts are turned away, 1 when they are not, 2 when it could not
    // change accounts. It leaves by _exit, without the clean-up that belongs to the parent.
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int fd = ::open(install.Place().file.c_str(), O_WRONLY | O_TRUNC);
        // The folder counts as much as the file: whoever can create entries in it could put
        // another store in the place of this one.
        const int made = ::open((install.Place().folder / "x").c_str(), O_WRONLY | O_CREAT, 0644);
        ::_exit(fd < 0 && errno == EACCES && made < 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without the helper's rights even an allowed change cannot be written.
    const std::string failed = ChangedStore(
        [](const CVQVar& s) { s["VQProtector"]["UsersW"][GetHashW(u"Ben")]["Failed"] = 1; });
    const Reply reply = RunHelper(install.Install(), Request("write", "", "none", failed), kNobody);
    // Status 1, not 98 or 99, shows that the helper did start under the other account and gave the
    // refusal itself.
    EXPECT_EQ(reply.status, 1) << reply.line;
    EXPECT_EQ(install.StoreBytes(), original);
}

TEST(StoreHelperTest, AStoreItsUsersCanChangeIsRefused) {
    ProtectedInstall install;
    ::chmod(install.Place().file.c_str(), 0666);
    // Name and password are right, so the file's mode is the only reason left to refuse.
    const Reply reply =
        RunHelper(install.Install(), Request("session", "Ada", Password("Ada-secret1")));
    EXPECT_EQ(reply.status, 1);
    // Looks for a part of the answer, because the full text also depends on the scratch folder's
    // path.
    EXPECT_NE(reply.line.find("can be changed by the users it governs"), std::string::npos)
        << reply.line;
}

}  // namespace
