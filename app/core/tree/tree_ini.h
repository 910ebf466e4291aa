#pragma once
// The ini form of a sub-tree: each node holding a number, a pair, a text or
// children is one private-profile entry. Section: the level names from the
// sub-tree's root down to the node's grandparent joined by "_" ("Common" for
// the root and its children); key: "parent[node]"; a branch's value is its
// child count followed by " key kind" for each child.

#include <string>
#include <string_view>
#include <vector>

#include "app/core/tree/tree_node.h"
#include "sdk/vq_tree.h"

// Writes the entries to the file, or appends them to entries when given
// (nothing then goes to a file). With only, only that node's entry is written.
// S_OK, or the save failure code of a file that could not be written.
int32_t WriteIniTree(const VQNodeRecord& root, const char16_t* fileName, VQIniEntries* entries,
                  const VQNodeRecord* only);

// Reads the sub-tree back; true when the node changed.
bool ReadIniTree(VQNodeRecord& root, const char16_t* fileName);
// The same from the bytes of an ini file, for a file read without the folder map.
bool ReadIniTreeText(VQNodeRecord& root, std::string_view bytes);
