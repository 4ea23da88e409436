// The SQL of one destination table: parameter names, value expressions,
// the insert, update, upsert, truncate and delete statements, and for
// writers that send SQL text the literal of each value in place of its
// column's parameter.
//
// Reads the table from its TTableStruct (not owned) and the dialect from the
// helper of the structure's database type (owned). Keeps, per column, the
// number notation decided from the column's first value. Owned by its
// writer; conversion thread only.
//
// Statement texts are filled through TSqlTemplate: the template is split once
// at its columns' value expressions, and each row is assembled in one pass,
// so a value that happens to contain another column's placeholder stays as
// it is.
//
// Errors: ParseNumber (hexadecimal notation), integer and boolean
// conversion, and the date parser raise for the value; the Access helper
// raises EAbstractError for an upsert statement.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/UObject.h"
#include "engine/UFieldValue.h"
#include "parse/UNumberFormatParser.h"

namespace tavrel {

class TDBHelper;
class TTableStruct;

// A statement with one slot per occurrence of a column's value expression.
// Per row each column's literal is set (SetLiteral), then Build writes the
// statement. Buffers are reused from row to row.
class TSqlTemplate {
public:
  TSqlTemplate() = default;
  // Splits `text` at the columns' value expressions (and bare placeholders
  // ":" + parameter name). A match must not run on into an identifier
  // character, so ":p_a_0" never matches inside ":p_a_0_001".
  void Parse(std::string text, const std::vector<std::string>& expressions,
             const std::vector<std::string>& paramNames);

  const std::string& Text() const noexcept { return FText; }
  // Back to every column's placeholder left as it is.
  void Reset();
  // Column i's literal; with `wholeExpression` it replaces the column's whole
  // value expression (str_to_date(:p,'..') -> null), otherwise only the
  // placeholder inside it. The returned buffer is filled by the caller.
  std::string& Literal(int column, bool wholeExpression);
  // The statement with every literal set so far in place.
  void Build(std::string& out) const;
  std::string Build() const;

private:
  struct TSegment {
    size_t Start = 0, Length = 0;  // literal text of FText before the slot
    int Column = -1;               // -1: no slot (the tail)
    bool Expression = false;       // the slot is the whole value expression
  };
  struct TColumn {
    std::string Prefix, Suffix;    // the value expression around its placeholder
    std::string Literal;
    bool Set = false;
    bool Whole = false;
  };
  std::string FText;
  std::vector<TSegment> FSegments;
  std::vector<TColumn> FColumns;
  std::vector<std::string> FPlaceholders;
};

class TSqlCreator : public TObject {
public:
  TSqlCreator();
  ~TSqlCreator() override;

  // Binds the structure and creates the helper of its database type.
  void SetTableStruct(TTableStruct* structure);
  TTableStruct* GetTableStruct() const noexcept { return FTableStruct; }
  TDBHelper* GetHelper() const noexcept { return FHelper.get(); }

  // Resets the date parser's caches, builds the parameter names, classifies
  // the fields, forgets the number notations, builds the value expressions.
  void Prepare();
  // Prepare, then the statement of the write mode: "update" GetUpdateSql,
  // "upsert" the helper's upsert statement, anything else GetInsertSql.
  std::string GetSql();
  std::string GetInsertSql() const;
  // Prepare, then an insert with ":" + field name as each value.
  std::string GetInsertParamSql();
  std::string GetUpdateSql() const;
  std::string GetTruncateSql() const;
  std::string GetDeleteSql() const;
  std::string GetQualifiedTableName() const;

  // Sets column i's literal of `value` in the statement (see the .cpp for
  // the rules per column class).
  virtual void SetSqlValue(TSqlTemplate& statement, int column, const TFieldValue& value);

  const std::string& GetColumnParamName(int column) const { return FParamNames[static_cast<size_t>(column)]; }
  const std::vector<std::string>& GetParamNames() const noexcept { return FParamNames; }
  const std::vector<std::string>& GetValueExpressions() const noexcept { return FValueExpressions; }
  // ftUnknown when the structure has no kind for the field.
  dac::TFieldType GetFieldType(int column) const;
  const std::string& GetFieldName(int column) const;
  int GetColumnCount() const;

  bool IsNullMarker(std::string_view fieldName, std::string_view value) const;
  // The field's null marker (the text the user made stand for NULL) into
  // `marker`; false when the field has none. For callers that look it up
  // once per column instead of once per value.
  bool NullMarkerOf(std::string_view fieldName, std::string& marker) const;
  // Whether `value` is `marker` in any letter case (IsNullMarker's test).
  static bool MatchesNullMarker(std::string_view value, std::string_view marker);
  // Empty, "-", "--", "null", "N/A" (any case), or one of the zero and base
  // dates of the system's list. The base dates ("1899-12-31", "1900-01-01",
  // alone or with " 00:00:00") stand for "no date" only in texts; a value of
  // a typed date column (typedDate) is a real date and keeps them.
  static bool IsNullDate(std::string_view value, bool typedDate = false);
  bool HasLobFields() const noexcept { return !FLobColumns.empty(); }
  bool HasBinaryLob() const noexcept { return FBinaryLob; }
  bool IsDateColumn(int column) const { return FColumnClass[static_cast<size_t>(column)] == TColumnClass::Date; }
  bool IsNumericColumn(int column) const { return FColumnClass[static_cast<size_t>(column)] == TColumnClass::Numeric; }

  // Column i's value in plain number text: the column's notation is decided
  // from its first value (and logged), then ConvertNumber. `target` "SQL"
  // writes "." as the decimal separator. The view points into `out`.
  std::string_view ParseNumber(int column, std::string_view value, std::string_view target, std::string& out);
  std::string ParseNumber(int column, std::string_view value, std::string_view target);
  // ParseNumber with target "SQL" for a writer that uses the result before
  // the value changes: a value the rewrite would leave as it is (plain
  // notation, no thousands separator, quote or outer blank) comes back
  // itself without a copy; any other value as ParseNumber writes it into
  // `out`.
  std::string_view ParseSqlNumber(int column, std::string_view value, std::string& out);
  // The date value rewritten by the structure's date parser with the field's
  // format. The view stays valid until the next date call.
  std::string_view ParseDate(std::string_view fieldName, std::string_view value);
  // The date format the structure gives the field (empty when it gives
  // none), for ParseDateWithFormat.
  std::string DateFormatOf(std::string_view fieldName) const;
  // ParseDate with the field's format looked up beforehand (DateFormatOf).
  std::string_view ParseDateWithFormat(std::string_view value, std::string_view format);
  // Whether ParseDateWithFormat with `format` returns the texts of typed
  // date columns as they are (TDateFormatParser::KeepsTypedDates).
  bool KeepsTypedDates(std::string_view format);
  double DecodeDate(int column, std::string_view value);

  // The source columns that the SQL-file writer found numeric; used when the
  // structure has no field kinds.
  void SetPreferredNumericColumns(std::vector<std::string> names) { FPreferredNumeric = std::move(names); }

  // A template of `text` split at this builder's value expressions.
  void MakeTemplate(std::string text, TSqlTemplate& out) const;

private:
  enum class TColumnClass : unsigned char { Other, Date, Numeric, Lob, Boolean };

  void BuildParamNames();
  void ClassifyFields();
  void BuildValueExpressions();
  std::string DateExpression(size_t column) const;

  std::vector<std::string> FParamNames;
  std::vector<std::string> FDateColumns;
  std::vector<std::string> FNumericColumns;
  std::vector<std::string> FLobColumns;
  std::vector<std::string> FValueExpressions;
  parse::TNumberFormatParser FNumberParser;
  std::vector<parse::TNumberFormat> FNumberFormats;
  std::vector<std::string> FPreferredNumeric;
  TTableStruct* FTableStruct = nullptr;
  std::unique_ptr<TDBHelper> FHelper;
  bool FBinaryLob = false;

  std::vector<TColumnClass> FColumnClass;
  std::vector<dac::TFieldType> FKinds;
  bool FPostgres = false;
  std::string FScratch, FScratch2;
};

}  // namespace tavrel
