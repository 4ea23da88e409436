// Metadata of a connection as a result set: the kinds "Tables", "Columns",
// "Indexes", "IndexColumns" and "SpecialColumns", narrowed by restrictions
// given as column name = value ("TABLE_SCHEMA", "TABLE_NAME", ...). The
// columns of each kind are listed with the provider (MySQL: UMySQLMetaData.h).
// Restriction values are bound as parameters, never spliced into SQL.
#pragma once

#include <string>
#include <string_view>

#include "platform/dac/UUniDataSet.h"

namespace tavrel::dac {

class TUniMetaData : public TUniDataSet {
 public:
  explicit TUniMetaData(TUniConnection* connection = nullptr) : TUniDataSet(connection) {}

  const std::string& MetaDataKind() const { return FKind; }
  void SetMetaDataKind(std::string kind);
  // The restrictions as name=value pairs, names compared without regard to case.
  TSpecificOptions& Restrictions() { return FRestrictions; }

  // Opens the result set of the kind; raises EUniError for unknown kinds or
  // restriction names.
  void Open();

 private:
  std::string FKind;
  TSpecificOptions FRestrictions;
};

}  // namespace tavrel::dac
