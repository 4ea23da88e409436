// The database reader over the data-access layer: a query (owned) whose
// result the script (owned) fills, and the dialect helper of the connection's
// product (owned).
//
// Created by the convert object factory (CreateReader), which binds it to the
// connection and sets the rows per round trip. Conversion thread only.
// Errors: the layer's EUniError from opening and reading; GotoIndex raises
// "Query is nil", "Query is not active" or "Query is end".
#pragma once

#include <memory>
#include <vector>

#include "engine/UDBReader.h"

namespace tavrel {

class TDBHelper;

namespace dac {
class TUniConnection;
class TUniQuery;
class TUniScript;
}  // namespace dac

class TUniDBReader : public TDBReader {
public:
  TUniDBReader();
  ~TUniDBReader() override;

  std::string ClassName() const override { return "TUniDBReader"; }
  // Runs the SQL text as a script (several statements allowed; the last one
  // that returns rows is read), fills the column names when empty, counts
  // the rows and sets the row index to 1.
  void Open() override;
  // Empties the column names, closes the query, sets the total to 0.
  void Close() override;
  // For a query: the SQL text becomes the helper's LimitSql of it, for good;
  // the query is opened directly (not as a script). Other kinds: Open of the
  // helper's LimitSql of the SQL text, which afterwards is the whole
  // statement again (the total is then of the limited rows).
  void OpenFirst(int rowCount) override;
  void GotoIndex(std::int64_t row) override;
  bool HasNext() override;
  void Next() override;
  std::string GetFieldName(int column) override;
  TFieldValue GetValue(int column) override;
  // As GetValue, but a large object goes to a file of its own when the
  // large-object options say so, and the value is the file's path.
  TFieldValue FilteredValue(int column) override;
  // True unless large objects go to files of their own.
  bool FilteredIsPlainValue() override;
  dac::TFieldType GetFieldKind(int column) override;
  void SetFetchRows(int rows) override;
  int GetFetchRows() override;

  // The total: the query's own record count when the helper allows it for
  // the SQL text, else "select count(1) from (" + SQL + ") a" (-1 on error).
  void CountRows();
  void SetConnection(dac::TUniConnection* connection);
  dac::TUniQuery* GetQuery() const noexcept { return FQuery.get(); }

private:
  void LogScriptError(const std::string& statement, const std::string& message);

  std::unique_ptr<dac::TUniQuery> FQuery;
  std::unique_ptr<dac::TUniScript> FScript;
  std::unique_ptr<TDBHelper> FHelper;
  std::string FPathBuffer;  // the last large-object file path handed out
  // While a table preview runs its limited statement: the whole statement,
  // which script error lines name.
  const std::string* FPreviewOf = nullptr;
  // How each column's values are handed out, taken from the field kinds at
  // the first GetValue after an opening (the kinds are fixed until the next).
  enum class TValueClass : unsigned char { Text, Date, Binary };
  std::vector<TValueClass> FValueClasses;
  void TakeValueClasses();
};

}  // namespace tavrel
