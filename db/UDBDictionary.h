// Metadata of one connection (schemas, tables, columns, keys), per database
// kind: TMysqlDBDictionary, TAccessDBDictionary, created by class name.
//
// TODO(issue 3, dictionaries): only binding to the connection exists so far;
// the per-database classes are empty stand-ins that answer nothing.
// Owned by whoever asked the factory for it; main thread only.
#pragma once

#include "app/UObject.h"

namespace tavrel {

namespace dac {
class TUniConnection;
}

class TDBDictionary : public TObject {
public:
  // Binds the dictionary to its connection (not owned).
  void SetConnection(dac::TUniConnection* connection) { FConnection = connection; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection; }

private:
  dac::TUniConnection* FConnection = nullptr;
};

}  // namespace tavrel
