// The value encodings of session files: bar lists, record lists, comma lists,
// multi-line texts and the boolean texts inside list entries.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/UDBHelper.h"     // TNameValueList
#include "db/ULogonOption.h"  // StrToIntStrict

namespace tavrel {

// Items joined with "|".
std::string JoinBar(const std::vector<std::string>& items, std::string_view separator = "|");
// The value trimmed of blanks as a whole, then cut at every separator; the
// pieces are not trimmed. An empty value gives one empty piece (callers test
// for an empty value first).
std::vector<std::string> SplitList(std::string_view value, char separator = '|');

// Comma text: items that hold blanks, commas or double quotes are enclosed in
// double quotes with inner quotes doubled; items joined with ",".
std::string ToCommaText(const std::vector<std::string>& items);
// Reads a comma text back; an empty text gives no items.
std::vector<std::string> FromCommaText(std::string_view text);

// Multi-line texts: every line break (CR LF, or a lone LF or CR) is written as
// "{<br>}", and "{<br>}" reads back as CR LF.
std::string EncodeLineBreaks(std::string_view text);
std::string DecodeLineBreaks(std::string_view text);

// Boolean texts inside list entries: "-1" or "0" when written.
inline const char* BoolListText(bool value) { return value ? "-1" : "0"; }
// "-1", "1", "true" (any case) are true; "0", "false" are false; any other
// text throws tavrel::Exception "'<text>' is not a valid boolean value".
bool StrToBoolStrict(std::string_view text);
// The same, giving `fallback` for any other text.
bool StrToBoolDef(std::string_view text, bool fallback);
// StrToIntStrict (decimal integers; "'<text>' is not a valid integer value"
// otherwise) comes from db/ULogonOption.h.

std::string TrimText(std::string_view text);
std::string LowerText(std::string_view text);
bool ContainsText(std::string_view text, std::string_view part);
// Position of the name in the list compared without regard to ASCII case, or -1.
int IndexOfText(const std::vector<std::string>& list, std::string_view name);

}  // namespace tavrel
