#include "platform/dac/mysql/UMySQLConnection.h"

#include <errmsg.h>

#include <charconv>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"

namespace tavrel::dac::mysql {
namespace {

std::string OptionValue(const TConnectParams& params, std::string_view name, std::string_view fallback) {
  for (const auto& [n, v] : params.SpecificOptions)
    if (EqualNoCase(n, name)) return v;
  return std::string(fallback);
}

constexpr unsigned kDefaultPort = 3306;
constexpr unsigned kDefaultConnectTimeout = 15;

const char* HostOf(const TConnectParams& params) { return params.Server.empty() ? "localhost" : params.Server.c_str(); }
unsigned PortOf(const TConnectParams& params) {
  return params.Port > 0 ? static_cast<unsigned>(params.Port) : kDefaultPort;
}

// A session handle with the options every session of the provider uses;
// null when out of memory (then raises when `raise`).
MYSQL* NewSession(const TConnectParams& params, unsigned timeout, bool raise) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    if (raise) throw EUniError("Out of memory while connecting to MySQL");
    return nullptr;
  }
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (timeout > 0) mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // The server may ask the client for any local file through LOAD DATA LOCAL;
  // this program never needs that.
  unsigned localInfile = 0;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  my_bool reconnect = 0;
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &reconnect);
  return mysql;
}

// Stops the statement of the session with that thread id: KILL QUERY sent
// over a short second session with the same login. False when that session
// cannot be opened or the statement is refused.
bool KillQuery(const TConnectParams& params, unsigned timeout, unsigned long threadId) noexcept {
  MYSQL* side = NewSession(params, timeout, false);
  if (!side) return false;
  bool killed = false;
  if (mysql_real_connect(side, HostOf(params), params.Username.c_str(), params.Password.c_str(), nullptr,
                         PortOf(params), nullptr, 0)) {
    const std::string sql = "KILL QUERY " + std::to_string(threadId);
    killed = mysql_query(side, sql.c_str()) == 0;
  }
  mysql_close(side);
  return killed;
}

class TMySQLCanceller final : public IStatementCanceller {
 public:
  TMySQLCanceller(TConnectParams params, unsigned timeout, unsigned long threadId)
      : FParams(std::move(params)), FTimeout(timeout), FThreadId(threadId) {}
  bool Cancel() noexcept override { return KillQuery(FParams, FTimeout, FThreadId); }

 private:
  const TConnectParams FParams;
  const unsigned FTimeout;
  const unsigned long FThreadId;
};

}  // namespace

TMySQLConnection::TMySQLConnection() = default;

TMySQLConnection::~TMySQLConnection() { Close(); }

MYSQL* TMySQLConnection::Handle() {
  if (!FMysql || FLost) throw EUniError("Connection is not opened");
  return FMysql;
}

void TMySQLConnection::NoteError(unsigned code) {
  if (code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED) FLost = true;
}

void TMySQLConnection::RaiseError() {
  const unsigned code = FMysql ? mysql_errno(FMysql) : 0;
  std::string message = FMysql ? mysql_error(FMysql) : "Connection is not opened";
  NoteError(code);
  throw EUniError(message, static_cast<int>(code));
}

void TMySQLConnection::RaiseStmtError(MYSQL_STMT* stmt) {
  const unsigned code = mysql_stmt_errno(stmt);
  std::string message = mysql_stmt_error(stmt);
  NoteError(code);
  throw EUniError(message, static_cast<int>(code));
}

void TMySQLConnection::Open(const TConnectParams& params) {
  Close();
  FTypeOptions.UseUnicode = TextIsTrue(OptionValue(params, "UseUnicode", "False"));
  FTypeOptions.EnableBCD = TextIsTrue(OptionValue(params, "EnableBCD", "False"));
  FTypeOptions.EnableFMTBCD = TextIsTrue(OptionValue(params, "EnableFMTBCD", "False"));
  const std::string charset = LowerAscii(OptionValue(params, "Charset", ""));
  if (!charset.empty() && charset != "utf8" && charset != "utf8mb4" && charset != "utf8mb3")
    throw EUniError("Charset " + charset + " is not supported: texts are exchanged as utf8mb4");
  unsigned timeout = kDefaultConnectTimeout;
  const std::string timeoutText = OptionValue(params, "ConnectionTimeout", "");
  if (!timeoutText.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(timeoutText.data(), timeoutText.data() + timeoutText.size(), value);
    if (ec != std::errc() || end != timeoutText.data() + timeoutText.size())
      throw EUniError("Invalid ConnectionTimeout value: " + timeoutText);
    timeout = value;
  }

  MYSQL* mysql = NewSession(params, timeout, true);
  if (!mysql_real_connect(mysql, HostOf(params), params.Username.c_str(), params.Password.c_str(),
                          params.Database.empty() ? nullptr : params.Database.c_str(), PortOf(params), nullptr,
                          CLIENT_MULTI_RESULTS)) {
    EUniError error(mysql_error(mysql), static_cast<int>(mysql_errno(mysql)));
    mysql_close(mysql);
    throw error;
  }
  // TIMESTAMP values are converted to the session's time zone: the one
  // asked for, else the server's default.
  const std::string zone = OptionValue(params, "TimeZone", "");
  if (!zone.empty()) {
    std::string escaped(zone.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(mysql, escaped.data(), zone.data(), static_cast<unsigned long>(zone.size())));
    const std::string sql = "SET time_zone = '" + escaped + "'";
    if (mysql_query(mysql, sql.c_str()) != 0) {
      EUniError error("Time zone " + zone + ": " + mysql_error(mysql), static_cast<int>(mysql_errno(mysql)));
      mysql_close(mysql);
      throw error;
    }
  }
  FMysql = mysql;
  FParams = params;
  FTimeout = timeout;
}

bool TMySQLConnection::KillRunningQuery() noexcept {
  if (!FMysql || FLost) return false;
  return KillQuery(FParams, FTimeout, mysql_thread_id(FMysql));
}

std::unique_ptr<IStatementCanceller> TMySQLConnection::CreateCanceller() {
  if (!FMysql || FLost) return nullptr;
  return std::make_unique<TMySQLCanceller>(FParams, FTimeout, mysql_thread_id(FMysql));
}

void TMySQLConnection::Close() noexcept {
  FStream = nullptr;
  FLost = false;
  FParams = {};
  if (FMysql) {
    mysql_close(FMysql);
    FMysql = nullptr;
  }
}

std::string TMySQLConnection::ServerVersion() const {
  return FMysql ? std::string(mysql_get_server_info(FMysql)) : std::string();
}

void TMySQLConnection::SelectDatabase(const std::string& database) {
  ReleaseStream();
  if (mysql_select_db(Handle(), database.c_str()) != 0) RaiseError();
}

const TSqlSyntax& TMySQLConnection::Syntax() const {
  static const TSqlSyntax kSyntax{.HashComments = true,
                                  .BackslashEscapes = true,
                                  .BackquoteNames = true,
                                  .BracketNames = false,
                                  .DelimiterCommand = true};
  return kSyntax;
}

std::unique_ptr<IProviderCommand> TMySQLConnection::CreateCommand() {
  Handle();
  return std::make_unique<TMySQLCommand>(*this);
}

void TMySQLConnection::ReleaseStream() {
  if (!FStream) return;
  TMySQLRowsBase* stream = FStream;
  FStream = nullptr;
  stream->BufferRest();
}

void TMySQLConnection::Run(const char* sql) {
  ReleaseStream();
  if (mysql_query(Handle(), sql) != 0) RaiseError();
}

void TMySQLConnection::StartTransaction() { Run("START TRANSACTION"); }

void TMySQLConnection::Commit() {
  ReleaseStream();
  if (mysql_commit(Handle()) != 0) RaiseError();
}

void TMySQLConnection::Rollback() {
  ReleaseStream();
  if (mysql_rollback(Handle()) != 0) RaiseError();
}


}  // namespace tavrel::dac::mysql
