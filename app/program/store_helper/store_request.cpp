/*
 * Reads a request in a fixed order: five lines, the last giving a length, then that many bytes of
 * body. The first failure stops the reading, and fields already filled stay so.
 */
#include "app/program/store_helper/store_request.h"

#include <cstdlib>

#include "platform/os/text.h"

bool VQReadStoreRequest(std::istream& in, VQStoreRequest& request, std::string& why) {
    std::string magic, size, proofLine, account;
    if (!std::getline(in, magic) || magic != "KestrolaStore 1") {
        why = "the request does not begin as a store request";
        return false;
    }
    if (!std::getline(in, request.verb) || !std::getline(in, account) ||
        !std::getline(in, proofLine) || !std::getline(in, size)) {
        why = "the request is cut short";
        return false;
    }
    request.account = kestrola::os::utf8ToUtf16(account);
    const size_t space = proofLine.find(' ');
    // Without a space the whole line is the kind, as in "none"; "token ab12" gives "token" and
    // "ab12".
    request.proofKind = proofLine.substr(0, space);
    if (space != std::string::npos) request.proof = proofLine.substr(space + 1);
    char* end = nullptr;
    const unsigned long long length = std::strtoull(size.c_str(), &end, 10);
    // An overflowing number comes back as the largest value, so the limit refuses it before the
    // body is allocated.
    if (size.empty() || *end || length > kLargestStoreRequest) {
        why = "the request gives no usable length";
        return false;
    }
    request.body.resize(length);
    if (length && !in.read(request.body.data(), static_cast<std::streamsize>(length))) {
        why = "the request is shorter than it says";
        return false;
    }
    return true;
}
