// The RegExp object with its Matches, Match and SubMatches collections.
#pragma once

#include "platform/script/value.h"

namespace kestrola::script {

Value createRegExpObject();

}  // namespace kestrola::script
