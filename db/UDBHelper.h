// The SQL dialect of one database product: name quoting, string escaping,
// row limits, large-object type names, transaction and commit policy, the
// insert-or-update statement and the text-to-date function.
//
// TDBHelper holds the defaults; TMysqlDBHelper and TAccessDBHelper override
// what differs. Helpers are stateless, created by class name wherever needed
// (TDBObjectFactory::CreateRoleObject<TDBHelper>(type, "DBHelper")) and owned
// by whoever created them. Safe to use from any thread.
// Errors: GetUpsertSql of a product without one raises EAbstractError;
// GetStringToDateFunction of a product that needs one but names none raises
// Exception("Class: <class> Should implement GetStringToDateFunction").
#pragma once

#include "app/UException.h"
#include "app/UObject.h"
#include "platform/dac/UFieldType.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

namespace dac {
class TUniConnection;
}

// An ordered list of name=value pairs whose names are compared without regard
// to ASCII case (column = type lists, the lists of a table description).
class TNameValueList {
public:
  using TItem = std::pair<std::string, std::string>;

  // The value of the first entry with that name; empty when there is none.
  std::string Values(std::string_view name) const;
  // Replaces the value of the first entry with that name, or appends one.
  void SetValues(std::string_view name, std::string_view value);
  // Appends an entry even when the name exists already.
  void Add(std::string_view name, std::string_view value) { FItems.emplace_back(name, value); }
  // The position of the first entry with that name, -1 when there is none.
  int IndexOfName(std::string_view name) const;
  bool Contains(std::string_view name) const { return IndexOfName(name) >= 0; }
  std::size_t Count() const noexcept { return FItems.size(); }
  bool Empty() const noexcept { return FItems.empty(); }
  const TItem& operator[](std::size_t i) const { return FItems[i]; }
  TItem& operator[](std::size_t i) { return FItems[i]; }
  const std::vector<TItem>& Items() const noexcept { return FItems; }
  std::vector<TItem>::const_iterator begin() const noexcept { return FItems.begin(); }
  std::vector<TItem>::const_iterator end() const noexcept { return FItems.end(); }
  void Clear() noexcept { FItems.clear(); }

private:
  std::vector<TItem> FItems;
};

// A virtual operation that a product's class does not provide was called.
class EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};

class TDBHelper : public TObject {
public:
  // The name as an identifier of this product. Default: unchanged.
  virtual std::string QuoteName(std::string_view name) const;
  // The text ready to stand between single quotes. Default: every "'" doubled.
  virtual std::string EscapeString(std::string_view text) const;
  // Writes a literal of binary data into `out` and returns true; false when
  // the product's SQL has no such literal. Default: false.
  virtual bool BinaryLiteral(std::string_view bytes, std::string& out) const { return false; }
  // Whether writers run inside transactions. Default: true.
  virtual bool UseTransaction() const { return true; }
  // Rows per transaction of writers. Default: 1000.
  virtual int GetCommitCount() const { return 1000; }
  // The insert-or-update statement of one row: values[i] is the placeholder
  // or literal of columns[i]; every column other than keyColumn is updated
  // when the key exists. `result` is the statement builder's text so far and
  // is not used by the products that provide this. Default: EAbstractError.
  virtual std::string GetUpsertSql(std::string_view schema, std::string_view table, std::string_view result,
                                   const std::vector<std::string>& values, const std::vector<std::string>& columns,
                                   std::string_view keyColumn) const;
  // ":" + name; the format is not used by any product.
  virtual std::string GetParamName(std::string_view name, std::string_view format) const;
  virtual std::string GetParamNameWithFormat(std::string_view name, std::string_view format) const;
  // A date value with a meaning of its own; empty for every product.
  virtual std::string GetSpecialDateValue() const { return {}; }
  // Whether date texts go through a conversion function in statements.
  virtual bool NeedStringToDateFunction() const = 0;
  // The conversion function's name. Default: raises when
  // NeedStringToDateFunction is true, else empty.
  virtual std::string GetStringToDateFunction(dac::TFieldType kind) const;
  // A cheap statement to test a connection; empty when there is none.
  virtual std::string GetTestSql() const { return {}; }
  // The statement limited to n rows. Default: unchanged.
  virtual std::string LimitSql(std::string_view sql, long long n) const;
  virtual std::string QuoteTableName(std::string_view name) const { return QuoteName(name); }
  virtual std::string QuoteColumnName(std::string_view name) const { return QuoteName(name); }
  virtual std::string GetBlobTypeName() const { return "BLOB"; }
  virtual std::string GetClobTypeName() const { return "CLOB"; }
  // Whether readers may take a result's record count for this statement.
  // Default: true.
  virtual bool CanCountRecords(dac::TUniConnection* connection, std::string_view sql) const;
  // Rewrites a column = type list for the product's row-size limits.
  // Default: nothing.
  virtual void AdjustVarcharTypes(TNameValueList& columnTypes) const;

  // QuoteName(trimmed table), preceded by QuoteName(trimmed schema) + "."
  // when the trimmed schema is not empty.
  std::string GetQualifiedName(std::string_view schema, std::string_view table) const;
  // QuoteName of each entry, joined with ",".
  std::string QuoteNameList(const std::vector<std::string>& names) const;
};

// Text helpers shared by the dialect and dictionary classes.
namespace dbtext {
// Without leading and trailing blanks and control characters.
std::string_view TrimBlanks(std::string_view text);
// ASCII letters lower-cased.
std::string LowerText(std::string_view text);
// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
}  // namespace dbtext

}  // namespace tavrel
