#include "platform/dac/mysql/UMySQLTypeMap.h"

namespace tavrel::dac::mysql {

TFieldType MapFieldType(const MYSQL_FIELD& field, const TTypeMapOptions& options) {
  for (const TTypeMapEntry& entry : kTypeMap) {
    if (entry.Type != field.type) continue;
    switch (field.type) {
      case MYSQL_TYPE_LONG:
        // INT UNSIGNED exceeds 32 bits.
        return (field.flags & UNSIGNED_FLAG) ? ftLargeint : ftInteger;
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL:
        if (options.EnableFMTBCD) return ftFMTBcd;
        if (options.EnableBCD) return ftBCD;
        return ftFloat;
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
