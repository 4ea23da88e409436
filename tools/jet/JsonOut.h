// JSON text for the tavrel-jet tool: string escaping and value encodings.
#pragma once

#include <string>
#include <string_view>

#include "platform/jet/Value.h"

namespace tavrel::jet::tool {

// Appends s as a JSON string literal (UTF-8 kept, control characters escaped).
void AppendJsonString(std::string& out, std::string_view s);
// Appends the value in the tool's row encoding (null, true/false, integers,
// shortest round-trip floats, exact decimal strings, dates, hex, GUIDs).
void AppendJsonValue(std::string& out, const Value& v);

}  // namespace tavrel::jet::tool
