// The dictionary parts common to every data-access provider: tables and
// views from the metadata kind "Tables", and the connection description.
// See TDBDictionary for ownership, threading and errors.
#pragma once

#include "db/UDBDictionary.h"

namespace tavrel {

class TUniDBDictionary : public TDBDictionary {
public:
  // user + "@", server + ":", port + ":" (when above 0), database, each part
  // only when not empty, without a trailing ":".
  std::string GetConnectionDescription() override;
  // The TABLE_NAME values of table type "TABLE" in the schema.
  std::vector<std::string> GetTables(std::string_view schema) override;
  // The TABLE_NAME values of table type "VIEW" in the schema.
  std::vector<std::string> GetViews(std::string_view schema) override;

protected:
  // The table names of one table type; the catalog restriction is given when
  // not empty.
  std::vector<std::string> GetTablesOfType(std::string_view catalog, std::string_view schema,
                                           std::string_view tableType);
};

}  // namespace tavrel
