// The provider interface beneath the data-access layer, and the registry of
// providers by name ("MySQL", "Access").
//
// A provider turns the layer's requests into one database product's calls.
// The layer (TUniConnection, TUniQuery, TUniScript, TUniMetaData) owns every
// object a provider creates and calls it on one thread. Providers raise
// EUniError with the database's own message.
//
// Lifetimes: a row source may use its command, and a command its connection;
// the layer frees row sources before their command and commands before the
// connection is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dac/UFieldType.h"
#include "platform/dac/USqlText.h"

namespace tavrel::dac {

class TUniParam;

// One field of a result set.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  std::uint32_t Size = 0;  // characters for text kinds, bytes for binary kinds, 0 otherwise
  int Precision = 0;       // digits of exact numbers
  int Scale = 0;           // digits after the point of exact numbers; fraction digits of times
  bool Required = false;   // the source column is NOT NULL
};

// A result set read forward. Texts are views into buffers the row source
// owns; they stay valid until the next Fetch or Close.
class IRowSource {
 public:
  virtual ~IRowSource() = default;
  virtual const std::vector<TFieldDef>& Fields() const = 0;
  // Moves to the next row (the first on the first call); false at the end.
  virtual bool Fetch() = 0;
  virtual bool IsNull(size_t field) const = 0;
  // The value as text in the layer's formats; empty for NULL.
  virtual std::string_view Text(size_t field) const = 0;
  // The number of rows of the result, -1 while unknown.
  virtual std::int64_t RecordCount() const = 0;
};

// How a result set is to be read.
struct TFetchOptions {
  bool UniDirectional = true;  // stream rows; false: hold the whole result, count known at once
  int FetchRows = 50;          // rows per round trip where the provider fetches in batches
  bool QueryRecCount = false;  // count the rows of a streamed result before it is read
};

struct TExecResult {
  std::unique_ptr<IRowSource> Rows;  // null for statements without a result set
  std::int64_t RowsAffected = -1;
  std::uint64_t LastInsertId = 0;
};

// One statement, prepared once and executed any number of times.
class IProviderCommand {
 public:
  virtual ~IProviderCommand() = default;
  // `sql` holds one "?" per placeholder.
  virtual void Prepare(const std::string& sql) = 0;
  // Binds params[i] to placeholder i and runs the statement. The result's row
  // source must be freed before the next Execute or Prepare of this command.
  virtual TExecResult Execute(std::span<const TUniParam* const> params, const TFetchOptions& options) = 0;
};

// Connection settings handed to a provider.
struct TConnectParams {
  std::string Server;
  int Port = 0;
  std::string Database;
  std::string Username;
  std::string Password;
  // Provider-specific options, names compared without regard to case.
  std::vector<std::pair<std::string, std::string>> SpecificOptions;
};

// Restrictions of a metadata request: column name -> value.
using TRestrictions = std::vector<std::pair<std::string, std::string>>;

class IProviderTransactions {
 public:
  virtual ~IProviderTransactions() = default;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

class IProviderMetaData {
 public:
  virtual ~IProviderMetaData() = default;
  // A result set of the metadata kind ("Tables", "Columns", "Indexes",
  // "IndexColumns", "SpecialColumns"; the Access provider also "ForeignKeys")
  // narrowed by the restrictions. Unknown
  // kinds and restriction names raise EUniError.
  virtual std::unique_ptr<IRowSource> OpenMetaData(std::string_view kind, const TRestrictions& restrictions) = 0;
};

// Stops the statement that one session is running. Made on the session's own
// thread between statements (it notes which session it stops); Cancel may be
// called from any thread, while a statement runs or not, and more than once.
class IStatementCanceller {
 public:
  virtual ~IStatementCanceller() = default;
  // Asks the database to stop the session's running statement, which then
  // fails with the database's message (a statement that is not running is
  // not affected). Blocks while it asks. False when the database could not
  // be asked.
  virtual bool Cancel() noexcept = 0;
};

class IProviderConnection {
 public:
  virtual ~IProviderConnection() = default;
  virtual void Open(const TConnectParams& params) = 0;
  virtual void Close() noexcept = 0;
  virtual bool Connected() const = 0;
  virtual std::string ServerVersion() const = 0;
  // Switches an open session to another database.
  virtual void SelectDatabase(const std::string& database) = 0;
  // The dialect's lexical rules; available before Open.
  virtual const TSqlSyntax& Syntax() const = 0;
  virtual IProviderTransactions& Transactions() = 0;
  virtual IProviderMetaData& MetaData() = 0;
  virtual std::unique_ptr<IProviderCommand> CreateCommand() = 0;
  // A canceller for the open session's statements. Default: null (the
  // provider cannot stop a running statement); override where it can.
  virtual std::unique_ptr<IStatementCanceller> CreateCanceller() { return nullptr; }
};

// A provider: makes connections of its kind.
class TUniProvider {
 public:
  virtual ~TUniProvider() = default;
  // The name connections ask for ("MySQL"); compared without regard to case.
  virtual std::string_view GetProviderName() const = 0;
  virtual std::unique_ptr<IProviderConnection> CreateConnection() const = 0;
};

// Providers by name. Filled at start-up by each provider's registration
// function (RegisterMySQLUniProvider, ...); read-only afterwards.
class TUniProviders {
 public:
  // The process-wide registry the connections use.
  static TUniProviders& Instance();
  // Replaces a provider registered under the same name.
  void Register(std::unique_ptr<TUniProvider> provider);
  // Null when no provider has that name.
  const TUniProvider* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::vector<std::unique_ptr<TUniProvider>> FProviders;
};

}  // namespace tavrel::dac
