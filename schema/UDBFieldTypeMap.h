// Mapping of column types between database products.
//
// TDBFieldTypeMap turns a declared column type of one product (a table
// description's type text, e.g. "varchar(100)", "decimal(10,2)") into a type
// text of another, through an intermediate vocabulary: the source product's
// table maps the bare type name to an intermediate name, the destination
// product's table maps that to the destination's type, and the length or
// precision part of the source text is carried over and adjusted. Used for
// table sources.
//
// TDelphiFieldTypeMap maps a data-access field kind (what a query's result
// field reports) to a destination column type. Used for query sources.
//
// The tables of the source MySQL, the destination Access and the Access kind
// table decide every result of this program; the MySQL destination and kind
// tables and the Access source table serve the other directions. The other
// products' tables are empty: no path of the program selects them.
//
// Objects are created per use and owned by their creator. Main thread only.
// Errors: none of their own; unknown products give empty results.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel {

// One type table: name -> type, looked up without regard to case.
using TTypeEntry = std::pair<std::string_view, std::string_view>;
using TTypeTable = std::span<const TTypeEntry>;

// The entry of a table for a name (case-insensitive); nothing when absent.
const std::string_view* FindTypeEntry(TTypeTable table, std::string_view name);

// Products in the order of the type tables.
enum class TTypeProduct { Access, MsSql, Oracle, Mysql, DB2, Postgres, Sqlite, DBF, None };

// NormalizeDBType lower-cased: "mysql", "access", "mssql", ...
std::string NormalizedLowerType(std::string_view typeText);
// The product of a type or provider name; None for an unknown one.
TTypeProduct TypeProductOf(std::string_view typeText);

// The type tables of one product.
TTypeTable SourceTypeTable(TTypeProduct product);
TTypeTable DestTypeTable(TTypeProduct product);
TTypeTable KindTypeTable(TTypeProduct product);

class TDBFieldTypeMap : public TObject {
public:
  TDBFieldTypeMap();
  ~TDBFieldTypeMap() override;

  // Keep the text, normalise it, select the table of that product (none for
  // an unknown product). SetDestDBType also makes the product's TDBHelper
  // (none for a product without a registered helper).
  void SetSourceDBType(const std::string& typeText);
  void SetDestDBType(const std::string& typeText);
  const std::string& SourceDBType() const noexcept { return FSourceType; }
  const std::string& DestDBType() const noexcept { return FDestType; }

  // column = type list rewritten for the destination; owned by the caller.
  // Different products (by normalised name): every type through ConvertType, then the
  // destination helper's AdjustVarcharTypes. Equal products: a copy with the
  // destination's same-product fix-ups (AdjustSameDBTypes).
  TNameValueList MapTypes(const TNameValueList& types) const;
  // One type text converted; empty when either table is missing.
  std::string ConvertType(std::string_view typeText) const;

  // The type text trimmed and lower-cased, cut before its first "(" unless
  // it contains "(max)".
  static std::string GetBaseTypeName(std::string_view typeText);

  // Major version of a SQL Server destination (its fix-ups apply for 8 and
  // lower); 0 when unknown. Not used by this program's products.
  void SetDestServerMajorVersion(int version) { FDestServerMajorVersion = version; }

private:
  std::string AdjustTypeText(std::string result) const;
  void AdjustSameDBTypes(TNameValueList& types) const;
  // The wider forms a value of a decimal type with more digits than a
  // Double holds needs on the destination; empty when none is needed.
  std::string WideDecimalType(std::string_view intermediate, std::string_view suffix) const;

  TTypeTable FSourceTable;
  TTypeTable FDestTable;
  std::string FSourceType;
  std::string FDestType;
  std::string FSourceLower;
  std::string FDestLower;
  TTypeProduct FSourceProduct = TTypeProduct::None;
  TTypeProduct FDestProduct = TTypeProduct::None;
  std::unique_ptr<TDBHelper> FDestHelper;
  int FDestServerMajorVersion = 0;
};

class TDelphiFieldTypeMap : public TObject {
public:
  // Keep the text and select the kind table of that product.
  void SetDBType(const std::string& typeText);
  const std::string& DBType() const noexcept { return FDBType; }
  // The kind name ("ftWideString") lower-cased with every "ft" removed;
  // "string" gives the program-wide DefaultFieldType when that is set;
  // otherwise the table's entry, or its "unknown" entry. Empty when no table
  // is selected.
  std::string MapKind(std::string_view kindName) const;

private:
  std::string FDBType;
  TTypeTable FTable;
};

}  // namespace tavrel
