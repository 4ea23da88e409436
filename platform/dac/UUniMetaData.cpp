#include "platform/dac/UUniMetaData.h"

#include "platform/dac/UUniError.h"

namespace tavrel::dac {

void TUniMetaData::SetMetaDataKind(std::string kind) {
  Close();
  FKind = std::move(kind);
}

void TUniMetaData::Open() {
  Close();
  if (FKind.empty()) throw EUniError("MetaDataKind is not defined");
  IProviderConnection& provider = RequireConnection().OpenProvider();
  Attach(provider.MetaData().OpenMetaData(FKind, FRestrictions.Items()));
}

}  // namespace tavrel::dac
