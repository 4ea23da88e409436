#include "db/UDBConvertObjectFactory.h"

#include "app/URttiUtil.h"
#include "app/USettings.h"
#include "db/UDBTypeNames.h"
#include "parse/UDateFormatParser.h"
#include "platform/dac/UUniConnection.h"

namespace tavrel {

std::string TDBConvertObjectFactory::GetDBTypeName() const {
  return FConnection ? NormalizeDBType(FConnection->ProviderName()) : std::string();
}

std::unique_ptr<parse::TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& typeName) {
  return TRttiUtil::CreateObjectAs<parse::TDateFormatParser>(GetDBClassName(typeName, "DateFormatParser"));
}

int TDBConvertObjectFactory::FetchSize() { return EffectiveFetchSize(ReadBuffer()); }

}  // namespace tavrel
