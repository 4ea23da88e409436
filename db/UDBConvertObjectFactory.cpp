#include "db/UDBConvertObjectFactory.h"

#include "app/URttiUtil.h"
#include "app/USettings.h"
#include "db/UDBTypeNames.h"
#include "engine/UDBWriter.h"
#include "engine/UUniDBReader.h"
#include "parse/UDateFormatParser.h"
#include "platform/dac/UUniConnection.h"

namespace tavrel {

std::string TDBConvertObjectFactory::GetDBTypeName() const {
  return FConnection ? NormalizeDBType(FConnection->ProviderName()) : std::string();
}

std::unique_ptr<parse::TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const std::string& typeName) {
  return TRttiUtil::CreateObjectAs<parse::TDateFormatParser>(GetDBClassName(typeName, "DateFormatParser"));
}

std::unique_ptr<TDBReader> TDBConvertObjectFactory::CreateReader() const {
  const std::string type = GetDBTypeName();
  std::unique_ptr<TDBReader> reader;
  if (type == "DB2") {
    reader = TRttiUtil::CreateObjectAs<TDBReader>(GetDBClassName(type, "Reader"));
  } else {
    auto uni = std::make_unique<TUniDBReader>();
    uni->SetConnection(FConnection);
    reader = std::move(uni);
  }
  reader->SetFetchRows(FetchSize());
  return reader;
}

std::unique_ptr<TDBWriter> TDBConvertObjectFactory::CreateWriter() const {
  auto writer = TRttiUtil::CreateObjectAs<TDBWriter>(GetDBClassName(GetDBTypeName(), "Writer"));
  writer->SetConnection(FConnection);
  return writer;
}

int TDBConvertObjectFactory::FetchSize() { return EffectiveFetchSize(ReadBuffer()); }

}  // namespace tavrel
