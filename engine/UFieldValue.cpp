#include "engine/UFieldValue.h"

namespace tavrel {

using namespace dac;

void AppendHex(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t start = out.size();
  out.resize(start + bytes.size() * 2);
  char* p = out.data() + start;
  for (unsigned char b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 0x0F];
  }
}

std::string_view ValueText(const TFieldValue& value, std::string& buffer) {
  switch (value.Kind) {
    case TFieldValue::TKind::Null: return {};
    case TFieldValue::TKind::Binary:
      buffer.clear();
      AppendHex(value.Data, buffer);
      return buffer;
    case TFieldValue::TKind::Text: break;
  }
  return value.Data;
}

bool IsDateKind(TFieldType k) noexcept {
  return k == ftDate || k == ftTime || k == ftDateTime || k == ftTimeStamp || k == ftTimeStampOffset;
}

bool IsNumericKind(TFieldType k) noexcept {
  switch (k) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftShortint:
    // The exact and single-precision kinds the MySQL provider reports for
    // DECIMAL, BIGINT UNSIGNED, BIT(64) and FLOAT: numbers like the rest.
    case ftFMTBcd: case ftSingle:
      return true;
    default:
      return false;
  }
}

bool IsIntegerKind(TFieldType k) noexcept { return k == ftSmallint || k == ftInteger || k == ftWord || k == ftAutoInc; }

bool IsFloatKind(TFieldType k) noexcept {
  return k == ftFloat || k == ftCurrency || k == ftBCD || k == ftLargeint || k == ftFMTBcd || k == ftSingle ||
         k == ftExtended || k == ftShortint || k == ftByte || k == ftLongWord;
}

bool IsBinaryLobKind(TFieldType k) noexcept { return k == ftVarBytes || k == ftBlob || k == ftGraphic || k == ftOraBlob; }
bool IsCharLobKind(TFieldType k) noexcept { return k == ftMemo || k == ftFmtMemo || k == ftOraClob || k == ftWideMemo; }
bool IsLobKind(TFieldType k) noexcept { return IsBinaryLobKind(k) || IsCharLobKind(k); }
bool IsBinaryKind(TFieldType k) noexcept { return k == ftBytes || IsBinaryLobKind(k) || k == ftTypedBinary; }

}  // namespace tavrel
