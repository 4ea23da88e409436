// Strategy "one_by_one": one prepared statement (insert, update or upsert of
// the write mode) with one parameter per column, executed per row inside
// transactions that commit every GetCommitCount rows of the helper (Access
// 1000, MySQL 50) and at Finish.
//
// Values are bound by the destination column's kind: NULL as NULL, binary
// data as bytes, numbers as exact number text (never through a double),
// dates as the date parser's text; a value the column cannot hold fails the
// row with the database's message naming the column and the value.
// Errors: "TOneByOneExecutor.SetValue <field>" CR LF message; a failed
// execution: the SQL text CR LF message.
#pragma once

#include <memory>
#include <vector>

#include "engine/UDBWriteExecutor.h"
#include "platform/dac/UFieldType.h"

namespace tavrel {

class TDBHelper;

namespace dac {
class TUniParam;
}

class TOneByOneExecutor : public TDBWriteExecutor {
public:
  TOneByOneExecutor();
  ~TOneByOneExecutor() override;

  void Start() override;
  void Finish() override;
  void WriteRow(std::int64_t row) override;
  void SetValue(std::int64_t row, int column, const TFieldValue& value) override;
  // Stores the query and creates the helper of its connection's provider.
  void SetQuery(dac::TUniQuery* query) override;

  int GetCommitCount() const noexcept { return FCommitCount; }

protected:
  // Binds the column's parameter by the column's kind; raises for a value
  // that is no number, boolean or date where one is needed.
  void BindValue(int column, const TFieldValue& value);
  // The statement the strategy prepares. Default: the builder's GetSql.
  virtual std::string StatementSql();
  // The class name that prefixes SetValue errors.
  virtual const char* ErrorPrefix() const { return "TOneByOneExecutor.SetValue "; }

  int FCommitCount = 1000;
  std::unique_ptr<TDBHelper> FHelper;
  std::string FProviderName;
  bool FUseUnicode = false;
  bool FUseTransaction = true;
  std::vector<dac::TUniParam*> FParams;
  std::vector<dac::TFieldType> FFieldTypes;
  // How a column's values are bound, decided once from its kind at Start.
  enum class TBindClass : unsigned char { Binary, CharLob, Integer, Float, Boolean, Date, Text };
  static TBindClass BindClassOf(dac::TFieldType kind);

  std::vector<TBindClass> FBindClasses;
  // Per column, looked up once at Start: the null marker (when FHasNullMarker)
  // and the date format of the field.
  std::vector<std::string> FNullMarkers;
  std::vector<char> FHasNullMarker;
  std::vector<std::string> FDateFormats;
  // Per date column: its format leaves the texts of typed date columns as
  // they are, so those are bound without the date parser.
  std::vector<char> FKeepsTypedDates;
  // The row's date values, for the log of a failed row; kept only for the
  // first rows (FKeepDateValues), the only ones whose failure logs them.
  std::string FDateValues;
  bool FKeepDateValues = false;
  std::string FNumber;      // number text buffer, reused
  std::string FHexText;     // hexadecimal text of binary values, reused
};

}  // namespace tavrel
