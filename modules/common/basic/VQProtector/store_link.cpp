/*
 * Talks to the store helper, a separate program started anew for each request. Request builds the
 * text, Ask sends it through the helper's standard input and reads the answer from its standard
 * output, and the public functions supply the verb, the proof and the body. Control blocks in Ask
 * until the helper has closed its output and ended. Failures come back as a StoreAnswer with ok
 * false and a reason in text.
 */
#include "store_link.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/os/base64.h"
#include "platform/os/ini_document.h"
#include "platform/os/text.h"
#include "sdk/vq_tree.h"

extern char** environ;

namespace protector {

namespace {

// The node the store's ini form is written from: keyed "ProtectedStore",
// with "VQProtector" and "VQUsers"/"Table" below it.
CVQVar StoreOut(CVQStatus* ctx) {
    return (*ctx->m_pConfigVars)["Common"]["Temp"]["StoreOut"]["ProtectedStore"];
}

std::string GovernedText(CVQStatus* ctx) {
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    const CVQVar out = StoreOut(ctx);
    // The scratch node is cleared before the copy, so that nothing from an earlier call gets into
    // the text, and again once the entries are taken.
    out.Remove(1);
    out["VQProtector"].CopyFrom(setup["VQProtector"]);
    if (setup["VQUsers"]["Table"].Exists())
        out["VQUsers"]["Table"].CopyFrom(setup["VQUsers"]["Table"]);
    VQIniEntries entries;
    out.m_pTree->TreeCall(&out, VQT_WRITE_INI, nullptr, &entries, nullptr);
    out.Remove(1);
    kestrola::os::IniDocument document;
    document.setEncoding(kestrola::os::IniEncoding::utf8);
    for (const VQIniEntry& e : entries) document.setValue(e.section, e.key, e.value);
    return document.serialize();
}

// Writes the request to the helper's input. A helper that ends before it
// read everything must not end the program with SIGPIPE: the signal is
// held for this thread while writing and a pending one is taken back.
void SendAll(int fd, const std::string& bytes) {
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // With SIGPIPE blocked, writing to a pipe the helper has closed fails with EPIPE, and the loop
    // below ends.
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    const timespec none{0, 0};
    // The zero timeout makes this a poll. It has to come before the old mask is restored, or a
    // pending SIGPIPE would be delivered at that moment.
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Runs the helper with the request on its input; its one line of answer.
StoreAnswer Ask(const std::string& helper, const std::string& request) {
    int in[2], out[2];
    // Close-on-exec keeps the helper from inheriting the pipe ends themselves; the copies made by
    // adddup2 on 0 and 1 stay open. If the helper held a write end of its own input, it would
    // never see the end of it.
    if (::pipe2(in, O_CLOEXEC) != 0) return {false, "the store helper cannot be started"};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return {false, "the store helper cannot be started"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    pid_t pid = -1;
    const int started = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (started != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return {false, "the store helper " + helper + " cannot be started"};
    }
    SendAll(in[1], request);
    ::close(in[1]);
    std::string reply;
    char buffer[512];
    ssize_t n = 0;
    // End of file arrives only when no write end is left, which is why this process closed its own
    // out[1] after the spawn.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    // Both signs are needed: an "OK" from a helper that then exits with an error or is killed does
    // not count.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && reply.rfind("OK", 0) == 0;
    // "OK abc" gives "abc"; a bare "OK" has two characters and gives an empty text.
    if (ok) return {true, reply.size() > 3 ? reply.substr(3) : std::string()};
    if (reply.rfind("REFUSED ", 0) == 0) return {false, reply.substr(8)};
    return {false, "the store helper gave no answer"};
}

std::string Request(const char* verb, const std::u16string& account, const std::string& proof,
                    const std::string& body) {
    // Five header lines come before the body: format, verb, account, proof and the body's length
    // in bytes. The length lets the body contain line breaks of its own; an empty body is
    // announced as 0.
    return std::string("KestrolaStore 1\n") + verb + "\n" + kestrola::os::utf16ToUtf8(account) +
           "\n" + proof + "\n" + std::to_string(body.size()) + "\n" + body;
}

}  // namespace

std::string StoreHelper(CVQStatus* ctx) {
    // Without a status or configuration the result is the same empty string that stands for no
    // helper.
    if (!ctx || !ctx->m_pConfigVars) return {};
    const CVQVar place = (*ctx->m_pConfigVars)["Common"]["Temp"]["ProtectedStore"];
    return kestrola::os::utf16ToUtf8(place["Helper"].GetWString().c_str());
}

int32_t GovernedStamp(CVQStatus* ctx) {
    const CVQVar setup = (*ctx->m_pConfigVars)["Setup"];
    // A change in either branch raises the result, provided its stamp is the newer of the two.
    return std::max(setup["VQProtector"].GetStamp(), setup["VQUsers"]["Table"].GetStamp());
}

StoreAnswer OpenStoreSession(const std::string& helper, const std::u16string& account,
                             const std::string& password) {
    return Ask(helper,
               Request("session", account, "password " + kestrola::os::encodeBase64(password), ""));
}

StoreAnswer CheckStorePassword(const std::string& helper, const std::u16string& name,
                               const std::string& password, const CVQVar& account) {
    StoreAnswer answer =
        Ask(helper, Request("check", name, "password " + kestrola::os::encodeBase64(password), ""));
    // A refusal returns here, before anything in the account's entry is touched.
    if (!answer.ok) return answer;
    // "Password", "SignSeal", then the earlier passwords, oldest first.
    std::istringstream words(answer.text);
    std::string word;
    // The position picks the node and the first letter the type. In "tYWJj tZGVm i7", "abc" goes
    // to Password, "def" to SignSeal and the number 7 to OldPassword entry 0. A word with another
    // first letter writes nothing but still uses up its position.
    for (int32_t i = 0; words >> word; ++i) {
        const CVQVar node = i == 0   ? account["Password"]
                            : i == 1 ? account["SignSeal"]
                                     : account["OldPassword"][i - 2];
        if (word[0] == 't')
            node = kestrola::os::decodeBase64(word.substr(1)).c_str();
        else if (word[0] == 'i')
            node = static_cast<int32_t>(std::strtol(word.c_str() + 1, nullptr, 10));
    }
    // The hashes and the sealed key now stand in the account's entry, so they are not handed on in
    // the answer as well.
    answer.text.clear();
    return answer;
}

StoreAnswer WriteStore(const std::string& helper, const std::u16string& account,
                       const std::string& proof, CVQStatus* ctx) {
    return Ask(helper, Request("write", account, proof, GovernedText(ctx)));
}

}  // namespace protector
