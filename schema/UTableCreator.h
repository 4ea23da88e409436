// Table creation statements: a table description (TTableInfo) becomes one
// CREATE TABLE statement and zero or more CREATE INDEX statements, run
// through a TSqlExecutor; table, column and index names typed by the user or
// taken from a source are cleaned and checked here.
//
// TAccessTableCreator and TMysqlTableCreator supply what differs per
// product (type names, name length limits, DEFAULT and auto-increment
// clauses, table options). A creator is made by class name from the target's
// database type (TDBObjectFactory::CreateTableCreator). The program-wide
// DefaultFieldType replaces the creator's own default type when it is set.
//
// Ownership: the description and the executor are not owned and must outlive
// their use; the helper and the current column are owned. A creator can be
// reused for several tables; every build clears and rebuilds its statements.
// Main thread only.
// Errors: a failing statement raises the executor's error (ESqlExecuteError:
// statement, CR LF, the database's message); CreateTableWithIndexes then runs
// no index statement, and a failing CREATE INDEX stops the remaining ones.
// Building without a description raises Exception.
#pragma once

#include "app/UObject.h"
#include "db/UDBHelper.h"
#include "schema/UTableInfo.h"

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

class TSqlExecutor;

class TTableCreator : public TObject {
public:
  ~TTableCreator() override;

  void SetTableInfo(TTableInfo* info) { FTableInfo = info; }
  TTableInfo* GetTableInfo() const noexcept { return FTableInfo; }
  virtual void SetExecutor(TSqlExecutor* executor) { FExecutor = executor; }

  // PrepareKeys, then the create statement, then the index statements.
  void BuildSql();
  // BuildSql, BeforeExecute, the create statement, AfterExecute; the index
  // statements stay for CreateIndexes.
  bool CreateTable();
  // Runs every statement of IndexSqls in order.
  void CreateIndexes();
  // BuildSql, BeforeExecute, the create statement, then (when it ran) every
  // index statement, AfterExecute.
  bool CreateTableWithIndexes();
  // CreateSql + CR LF + each index statement followed by CR LF.
  std::string GetSql() const;

  const std::string& CreateSql() const noexcept { return FCreateSql; }
  const std::vector<std::string>& IndexSqls() const noexcept { return FIndexSqls; }
  // The unique column names of the last build, in column order.
  const std::vector<std::string>& ColumnNames() const noexcept { return FColumnNames; }

  std::string CleanTableName(std::string_view name) const;
  std::string CleanFieldName(std::string_view name) const;
  // The message for an unacceptable name, empty when it is acceptable.
  std::string CheckTableName(std::string_view name) const;
  std::string CheckFieldName(std::string_view name) const;
  std::string CheckIndexName(std::string_view name) const;
  // database.table.column -> column (see the rules in the source file).
  static std::string SimplifyDottedName(std::string_view name);

  // Type used for a column whose type is empty.
  const std::string& DefaultTypeText() const noexcept { return FDefaultTypeText; }
  // Types offered by the create-table dialog.
  const std::vector<std::string>& DataTypes() const noexcept { return FDataTypes; }
  // Forced-type choices after "Auto Detect": the lower-cased own default
  // type, then the lower-cased CLOB type name of the product.
  const std::vector<std::string>& FieldTypeModes() const noexcept { return FFieldTypeModes; }
  // Types the dialog refuses as primary-key columns.
  const std::vector<std::string>& LobTypes() const noexcept { return FLobTypes; }
  TDBHelper& Helper() const { return *FHelper; }

  virtual int GetMaxTableNameLength() const { return 255; }
  // Also the limit of index and key names.
  virtual int GetMaxFieldNameLength() const { return 255; }
  // Default: unchanged.
  virtual std::string NormalizeName(std::string_view name) const { return std::string(name); }
  virtual bool ShowAutoIncrement() const { return false; }
  virtual bool ShowDefaultValue() const { return true; }
  virtual bool ShowNotNull() const { return true; }
  virtual bool ShowIndexes() const { return true; }

protected:
  TTableCreator();
  // Fills what the product decides, in this order: data types (and the own
  // default type), LOB types, the helper, the forced-type choices; then the
  // program-wide DefaultFieldType replaces the default type when it is set.
  // Every product's constructor calls it last.
  void Initialize();

  // Around running the create statement. Default: nothing.
  virtual void BeforeExecute() {}
  virtual void AfterExecute() {}
  virtual std::unique_ptr<TDBHelper> CreateHelper() const = 0;
  // The helper's qualified name of the description's schema and table.
  virtual std::string GetTableName() const;
  // The type text as the product's statement writes it. Default: unchanged.
  virtual std::string MapDataType(std::string_view type) const { return std::string(type); }
  // The DEFAULT clause of the current column (FieldInfo), with its blanks.
  virtual std::string GetDefaultClause() const = 0;
  virtual std::string GetAutoIncrementClause() const = 0;
  // Appended after the closing parenthesis. Default: empty.
  virtual std::string GetTableOptions() const { return {}; }
  // Whether index names are kept per table (true) or made unique in the
  // database by the table name. Default: true.
  virtual bool IndexNamesPerTable() const { return true; }
  // Fill DataTypes and DefaultTypeText / LobTypes.
  virtual void FillDataTypes() = 0;
  virtual void FillLobTypes() = 0;

  const TFieldInfo& FieldInfo() const noexcept { return FFieldInfo; }
  // The name quoted for a statement. Quote characters inside a name are
  // dropped first, so that no name can end its quotes early.
  std::string QuoteIdentifier(std::string_view name) const;

  std::vector<std::string> FDataTypes;
  std::vector<std::string> FLobTypes;
  std::string FDefaultTypeText;

private:
  void PrepareKeys();
  void BuildColumnNames();
  void FillFieldInfo(std::size_t i);
  void BuildCreateSql();
  void BuildIndexSqls();
  std::string CleanIndexName(std::string_view name) const;
  std::string CheckName(std::string_view name, int limit, std::string_view what) const;
  std::string ReplaceSeparators(std::string text) const;
  std::string CleanChars(std::string_view name) const;
  TTableInfo& RequireTableInfo() const;
  void Run(const std::string& sql);

  std::string FCreateSql;
  std::vector<std::string> FIndexSqls;
  std::vector<std::string> FQuoteChars;
  std::vector<std::string> FInvalidChars;
  std::vector<std::string> FSeparatorChars;
  std::vector<std::string> FFullWidthChars;
  TTableInfo* FTableInfo = nullptr;
  TFieldInfo FFieldInfo;
  TSqlExecutor* FExecutor = nullptr;
  std::unique_ptr<TDBHelper> FHelper;
  std::vector<std::string> FColumnNames;
  std::vector<std::string> FFieldTypeModes;
  std::minstd_rand FRandom;
};

}  // namespace tavrel
