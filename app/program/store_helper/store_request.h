#pragma once
// A request to the store helper, as read from its standard input (the form
// is in main.cpp): anything a caller sends reads as one or is refused with a
// reason.

#include <istream>
#include <string>

struct VQStoreRequest {
    std::string verb;
    std::u16string account;
    std::string proofKind, proof;
    std::string body;
};

// The largest new store a request may carry.
inline constexpr size_t kLargestStoreRequest = 4u << 20;

// False with the reason in `why` when the input is no whole request.
bool VQReadStoreRequest(std::istream& in, VQStoreRequest& request, std::string& why);
