// The RegExp object with its Matches, Match and SubMatches collections.
#pragma once

#include <atomic>
#include <memory>

#include "platform/script/value.h"

namespace kestrola::script {

// A RegExp whose searches end (as a stop of the script) when `stop` is set;
// `alive` tells whether the engine that owns the flag still exists.
Value createRegExpObject(const std::atomic<bool>* stop, std::shared_ptr<bool> alive);

}  // namespace kestrola::script
