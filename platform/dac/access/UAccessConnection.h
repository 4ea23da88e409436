// The Access provider's connection, statement and row sources (internal to
// the provider; the layer sees them through the provider interfaces).
//
// A connection is one open Access file of the built-in engine. Statements are
// the engine's prepared Access SQL statements; the layer's "?" placeholders
// become named engine parameters, bound from the layer's parameters by
// position. A SELECT's rows stream from the engine's cursor; a held result
// (UniDirectional off) keeps the rows' texts in one buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dac/UUniParams.h"
#include "platform/dac/UUniProvider.h"
#include "platform/dac/access/UAccessTypeMap.h"
#include "platform/jet/Database.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sql {
class Session;
}

namespace tavrel::dac::access {

// A provider object that holds engine objects of a connection's file
// (statements, cursors); told to free them before the file is closed, so the
// layer's objects may outlive a reconnect or a switch to another file.
class TAccessDependent {
 public:
  virtual ~TAccessDependent() = default;
  virtual void ReleaseEngineObjects() noexcept = 0;
  // Row sources: read the rest of the result into memory, so it no longer
  // depends on pages and table definitions that a statement is about to change.
  virtual void BufferRest() {}
};

class TAccessConnection final : public IProviderConnection,
                                private IProviderTransactions,
                                private IProviderMetaData {
 public:
  TAccessConnection();
  ~TAccessConnection() override;

  void Open(const TConnectParams& params) override;
  void Close() noexcept override;
  bool Connected() const override { return FDb != nullptr; }
  std::string ServerVersion() const override;
  // An Access file is one database: switching opens the other file.
  void SelectDatabase(const std::string& database) override;
  const TSqlSyntax& Syntax() const override;
  IProviderTransactions& Transactions() override { return *this; }
  IProviderMetaData& MetaData() override { return *this; }
  std::unique_ptr<IProviderCommand> CreateCommand() override;

  // For the provider's own objects.
  jet::Database& Db();
  const TTypeMapOptions& TypeOptions() const { return FTypeOptions; }
  bool ReadOnly() const { return FReadOnly; }
  const std::string& FileName() const { return FParams.Database; }
  // Parses one statement for this connection's file.
  std::unique_ptr<jet::sql::PreparedStatement> PrepareStatement(const std::string& sql);
  // Row sources register in the first group, statements in the second:
  // rows are released first, since a result set reads through its statement.
  void AddDependent(TAccessDependent* dependent, bool rows);
  void RemoveDependent(TAccessDependent* dependent) noexcept;
  // Before a statement changes the file, and before a commit or rollback
  // (the engine may read its table definitions again then, which ends every
  // cursor): open streamed results read their rest into memory.
  void BufferOpenResults();

 private:
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  std::unique_ptr<IRowSource> OpenMetaData(std::string_view kind, const TRestrictions& restrictions) override;

  void ReleaseDependents() noexcept;

  TConnectParams FParams;
  TTypeMapOptions FTypeOptions;
  std::vector<TAccessDependent*> FRowDependents;
  std::vector<TAccessDependent*> FCommandDependents;
  bool FReadOnly = false;
  bool FInTransaction = false;
  std::unique_ptr<jet::Database> FDb;
  // Runs the statements and owns the engine's transaction; declared after
  // the database it refers to, so it goes first.
  std::unique_ptr<jet::sql::Session> FSession;
};

// How one result column is described and rendered.
struct TResultColumn {
  bool Known = false;              // the type came from a table column, not from the first value
  jet::ColumnType ValueType = jet::ColumnType::Text;
};

// One prepared statement.
// The engine statement is prepared again when the file was reopened since.
class TAccessCommand final : public IProviderCommand, private TAccessDependent {
 public:
  explicit TAccessCommand(TAccessConnection& connection);
  ~TAccessCommand() override;
  void Prepare(const std::string& sql) override;
  TExecResult Execute(std::span<const TUniParam* const> params, const TFetchOptions& options) override;

 private:
  // Takes a freshly prepared engine statement and finds the value slot of
  // each placeholder in it, so binding a row looks up no names.
  void Attach(std::unique_ptr<jet::sql::PreparedStatement> statement);
  void Bind(std::span<const TUniParam* const> params);
  std::int64_t CountRows();
  void ReleaseEngineObjects() noexcept override { FStatement.reset(); }

  TAccessConnection& FConnection;
  std::string FSql;                 // with the engine's parameter names
  size_t FPlaceholders = 0;
  std::vector<std::string> FNames;  // engine parameter name of placeholder i
  std::vector<size_t> FSlots;       // engine parameter position of placeholder i
  std::unique_ptr<jet::sql::PreparedStatement> FStatement;
  // Field descriptions of a SELECT, worked out once per statement.
  bool FDescribed = false;
  std::vector<TFieldDef> FFields;
  std::vector<TResultColumn> FColumns;
};

// The layer's description of a SELECT's columns, from the tables they come
// from where the statement names them; columns computed by expressions are
// left unknown (Known false) and take their kind from the first row.
void DescribeSelect(jet::Database& db, const jet::sql::Select& select, const std::vector<std::string>& names,
                    const TTypeMapOptions& options, std::vector<TFieldDef>& fields,
                    std::vector<TResultColumn>& columns);

// The text of one engine value: a view of the value's own text or bytes, or
// of `buffer` (kept by the caller across rows) for numbers and dates. False
// for NULL.
bool RenderValue(const jet::sql::SqlValue& value, const TResultColumn& column, std::string& buffer,
                 std::string_view& text);

// A result held in memory: metadata rows, and SELECTs read with
// UniDirectional off. Texts live in one buffer; a row is a run of offsets.
class TAccessHeldRows final : public IRowSource {
 public:
  explicit TAccessHeldRows(std::vector<TFieldDef> fields);
  // Appends a row; values[i] null means NULL.
  void AddRow(const std::vector<std::optional<std::string_view>>& values);
  const std::vector<TFieldDef>& Fields() const override { return FFields; }
  bool Fetch() override;
  bool IsNull(size_t field) const override;
  std::string_view Text(size_t field) const override;
  std::int64_t RecordCount() const override { return static_cast<std::int64_t>(FRowCount); }

 private:
  static constexpr size_t kNull = SIZE_MAX;
  std::vector<TFieldDef> FFields;
  std::string FData;
  std::vector<size_t> FStarts;  // per value: start in FData, kNull for NULL
  std::vector<size_t> FEnds;
  size_t FRowCount = 0;
  size_t FRow = 0;  // 1-based current row, 0 before the first Fetch
};

// The rows of a SELECT read straight from the engine's cursor.
// When the file closes first, the rows end there. Before a change to the
// file the rest is read into memory (BufferRest) and served from there.
class TAccessStreamRows final : public IRowSource, private TAccessDependent {
 public:
  TAccessStreamRows(TAccessConnection& connection, std::unique_ptr<jet::sql::ResultSet> rows,
                    std::vector<TFieldDef> fields, std::vector<TResultColumn> columns, std::int64_t knownCount);
  ~TAccessStreamRows() override;
  const std::vector<TFieldDef>& Fields() const override { return FFields; }
  bool Fetch() override;
  bool IsNull(size_t field) const override;
  std::string_view Text(size_t field) const override;
  std::int64_t RecordCount() const override { return FEnded ? FFetched : FKnownCount; }

 private:
  void ReleaseEngineObjects() noexcept override { FRows.reset(); }
  void BufferRest() override;
  void RenderCurrent(bool firstRow);

  TAccessConnection& FConnection;
  std::unique_ptr<jet::sql::ResultSet> FRows;
  std::vector<TFieldDef> FFields;
  std::vector<TResultColumn> FColumns;
  TTypeMapOptions FOptions;
  std::int64_t FKnownCount;
  std::int64_t FFetched = 0;
  bool FEnded = false;
  std::vector<std::string_view> FTexts;
  std::vector<char> FNull;
  std::vector<std::string> FBuffers;  // one per field: rendered numbers and dates
  std::unique_ptr<TAccessHeldRows> FHeld;  // the rest, once buffered; current row first
};

}  // namespace tavrel::dac::access
