#pragma once
// Named script constants and macro bodies: reading the constants file,
// declaring the constants a script uses, and filling macro placeholders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/vq_tree.h"

// A constant's value as the language writes it: decimal, "&H" hex or "&O"
// (or plain "&") octal, with an optional sign and a trailing "&" type mark.
// Reading stops at the first other character; no digits give 0.
int32_t ParseConstantValue(std::u16string_view text);

// Replaces params/"MACRO_CONSTANTS" with the constants of a file; false
// (nothing changed) when it cannot be read.
bool LoadScriptConstants(const CVQVar& params, const std::filesystem::path& file);
// The text with a declaration of every known constant it uses.
std::u16string CheckScriptConstants(const CVQVar& params, std::u16string text);
// The declarations of the known constants a text uses, in list order.
std::vector<std::u16string> ConstantDeclarations(const CVQVar& params, const std::u16string& text);
// The line a declaration goes to (in front of the first code line); -1 when
// an equal line (ignoring blanks and letter case) is there already.
int32_t DeclarationLine(const std::vector<std::u16string>& lines,
                        const std::u16string& declaration);
// Adds "Const ..." in front of the first code line unless an equal line is there.
std::u16string InsertConstDeclaration(const std::u16string& text,
                                      const std::u16string& declaration);

// A macro body with every "[name:choices]" placeholder replaced by the
// variable's value under params/"MACRO_VARIABLE".
std::u16string FillMacroBody(const CVQVar& params, std::u16string body);

// The macro the browser's category and macro selections designate.
CVQVar SelectedMacro(const CVQVar& params);
// Publishes the selected macro's description and placeholders for the panel.
void SelectMacro(const CVQVar& params);
