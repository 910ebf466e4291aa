#pragma once
// The fault switches of the emulated boards and fixtures: a set of the
// addresses or channels that a fault is injected on.

#include <set>

namespace kestrola::hw::testing {

// Puts `key` into `keys` when `on`, else takes it out.
template <class Key>
void SetFaultSwitch(std::set<Key>& keys, Key key, bool on) {
    if (on)
        keys.insert(key);
    else
        keys.erase(key);
}

}  // namespace kestrola::hw::testing
