#include "db/UFieldKind.h"

#include "db/UDBHelper.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniDataSet.h"

namespace tavrel {

using namespace dac;

bool IsBlobField(TFieldType kind) {
  return kind == ftVarBytes || kind == ftBlob || kind == ftGraphic || kind == ftOraBlob;
}

bool IsMemoField(TFieldType kind) {
  return kind == ftMemo || kind == ftFmtMemo || kind == ftOraClob || kind == ftWideMemo;
}

bool IsLobField(TFieldType kind) { return IsBlobField(kind) || IsMemoField(kind); }

bool IsDateTimeField(TFieldType kind) {
  return kind == ftDate || kind == ftTime || kind == ftDateTime || kind == ftTimeStamp || kind == ftTimeStampOffset;
}

bool IsNumberField(TFieldType kind) {
  switch (kind) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency:
    case ftBCD: case ftAutoInc: case ftLargeint: case ftShortint:
      return true;
    default:
      return false;
  }
}

bool IsVarcharType(std::string_view typeText) {
  return typeText.find("varchar") != std::string_view::npos && typeText.find('(') != std::string_view::npos &&
         typeText.find(')') != std::string_view::npos;
}

bool IsNullText(std::string_view text) { return text == "null" || text == "(null)"; }

bool IsEmptyMarker(std::string_view text) {
  if (text.empty() || text == "-" || text == "--") return true;
  return text.size() == 3 && (text[0] == 'n' || text[0] == 'N') && text[1] == '/' && (text[2] == 'a' || text[2] == 'A');
}

namespace {

// The layer writes dates as "yyyy-mm-dd", times as "hh:nn:ss" and date-times
// as "yyyy-mm-dd hh:nn:ss", each with ".ffffff" when the column keeps
// fractions. Returns the text without its fraction.
std::string_view WithoutFraction(std::string_view text) {
  std::size_t dot = text.rfind('.');
  std::size_t colon = text.rfind(':');
  if (dot != std::string_view::npos && colon != std::string_view::npos && dot > colon) return text.substr(0, dot);
  return text;
}

}  // namespace

std::string_view FieldValueAsText(const TUniDataSet& dataSet, std::size_t field, std::string& buffer) {
  if (dataSet.IsNull(field)) return {};
  std::string_view text = dataSet.AsText(field);
  switch (dataSet.Field(field).DataType) {
    case ftDate:
      return text.substr(0, 10);
    case ftTime:
    case ftDateTime:
      return WithoutFraction(text);
    case ftTimeStamp:
      // The fraction keeps its digits as they are: a number written without
      // its leading zeros (".12" for 0.012 s) would change the value.
      if (WithoutFraction(text).size() != text.size()) return text;
      buffer.assign(text);
      buffer += ".0";
      return buffer;
    case ftTimeStampOffset: {
      // Layer form "yyyy-mm-dd hh:nn:ss[.f] +hh:nn": the offset follows the
      // last blank; the time gets ".0" when it has no fraction.
      std::size_t blank = text.rfind(' ');
      if (blank == std::string_view::npos || blank < 11) return text;
      std::string_view stamp = text.substr(0, blank);
      if (WithoutFraction(stamp).size() != stamp.size()) return text;
      buffer.assign(stamp);
      buffer += ".0";
      buffer.append(text.substr(blank));
      return buffer;
    }
    default:
      return text;
  }
}

std::string MakeParamName(std::string_view columnName) {
  static constexpr std::string_view kToUnderscore = " .-:\"\\?|`~!@#$%^&*()[]<>'";
  std::string name;
  name.reserve(columnName.size() + 4);
  for (char c : columnName) {
    if (c == '\n' || c == '\r') continue;
    name += kToUnderscore.find(c) != std::string_view::npos ? '_' : c;
  }
  if (auto slash = name.find('/'); slash != std::string::npos) name.erase(slash);
  name.insert(0, "p_");
  // Cut at 28 characters, never inside a UTF-8 sequence.
  std::size_t chars = 0, i = 0;
  for (; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (chars == 28) break;
    ++chars;
  }
  name.erase(i);
  name += "_0";
  return name;
}

void ReconnectConnection(TUniConnection* connection) {
  if (!connection || connection->ProviderName() == "DBF") return;
  connection->Disconnect();
  connection->Connect();
}

}  // namespace tavrel
