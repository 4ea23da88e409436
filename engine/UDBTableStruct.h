// The table structure filled from a database connection: field names,
// declared database types and data-access field kinds of a table, a view or
// a query's result.
//
// Callers: the table source options and the destination table options call
// SetFactory with their side's factory, set schema and table, then
// FillStruct; the query source options call SetFactory and FillStructFromSql
// with the user's query. Owned by the option object that created it; the
// factory is not owned and must outlive it. Main thread only.
// Errors: metadata and query errors propagate (dac::EUniError, Exception).
#pragma once

#include "engine/UTableStruct.h"

#include <string>

namespace tavrel {

class TDBObjectFactory;

class TDBTableStruct : public TTableStruct {
public:
  // Stores the factory and sets the database type to its type name (which
  // picks the date-format parser).
  void SetFactory(TDBObjectFactory* factory);
  TDBObjectFactory* GetFactory() const noexcept { return FFactory; }

  // For a table source or destination (schema and table already set): the
  // dictionary's declared types, then the names and kinds of an empty result
  // of "select * from <table> where 1=0".
  void FillStruct();
  // For a query source: the names and kinds of the query's result.
  void FillStructFromSql(const std::string& sql);
  // Clears both name lists and the kind map, opens the statement (one row,
  // no record count) and records each result field's name and kind in order.
  void FetchFieldNamesAndTypes(const std::string& sql);

private:
  TDBObjectFactory& RequireFactory() const;

  TDBObjectFactory* FFactory = nullptr;
};

}  // namespace tavrel
