// Tavrel's application object: the MySQL-to-Access converter. Creates the
// single instance (see UApp.h for the chain and the run sequence).
#pragma once

#include "app/UDBToDB.h"

namespace tavrel {

class TTavrel final : public TDBToDB {
public:
  // Creates the application object on the first call (with the parameters
  // recorded by SetProcessArgs) and returns it; later calls return the same
  // object while it exists. Throws EAbort when building its services failed
  // (the error has been reported then).
  static TTavrel& Instance();
  // The same with explicit parameters, for tests and embedding.
  static TTavrel& Instance(std::vector<std::string> params);

protected:
  // "MysqlToAccess": source "Mysql", destination "Access".
  std::string ConverterCode() const override { return "MysqlToAccess"; }

private:
  using TDBToDB::TDBToDB;
};

}  // namespace tavrel
