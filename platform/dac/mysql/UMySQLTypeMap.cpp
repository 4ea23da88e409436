#include "platform/dac/mysql/UMySQLTypeMap.h"

namespace tavrel::dac::mysql {

TFieldType MapFieldType(const MYSQL_FIELD& field, const TTypeMapOptions& options) {
  for (const TTypeMapEntry& entry : kTypeMap) {
    if (entry.Type != field.type) continue;
    switch (field.type) {
      case MYSQL_TYPE_LONG:
        // INT UNSIGNED exceeds 32 bits.
        return (field.flags & UNSIGNED_FLAG) ? ftLargeint : ftInteger;
      case MYSQL_TYPE_LONGLONG:
        // BIGINT UNSIGNED goes beyond the signed 64-bit kind: exact digits.
        return (field.flags & UNSIGNED_FLAG) ? ftFMTBcd : ftLargeint;
      case MYSQL_TYPE_BIT:
        // BIT(64) values reach 2^64 - 1; narrower ones fit the signed kind.
        return field.length >= 64 ? ftFMTBcd : ftLargeint;
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL:
        // Exact digits always: a DECIMAL never reports a floating kind, so
        // no consumer routes its values through a double.
        if (options.EnableBCD && !options.EnableFMTBCD) return ftBCD;
        return ftFMTBcd;
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
        return field.decimals > 0 && field.decimals <= 6 ? ftTimeStamp : ftDateTime;
      default:
        break;
    }
    if (field.charsetnr == kBinaryCharset) return entry.Binary;
    return options.UseUnicode ? entry.Wide : entry.Text;
  }
  return ftUnknown;
}

}  // namespace tavrel::dac::mysql
