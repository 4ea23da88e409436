// Small text helpers shared by the settings, INI and command-line code.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Equal when they differ only in the case of ASCII letters, as names of INI
// sections, keys and command-line parameters are compared.
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

// Appends the UTF-8 bytes of a code point (the caller passes a valid one).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tavrel
