// Named loggers and the base of their appenders.
//
// A logger filters each message by level and hands the tagged message
// ("[info]\t" + text) to each attached appender whose level the message
// reaches, in the order the appenders were added. Appenders decide where the
// line goes (TFileLogAppender: a text file; TMemoryLogAppender: a bounded
// buffer shown by the error report).
//
// Two loggers are used: TLog::Global() for the program's diagnostics, and
// TLog::GetLogger("cmdline") for the progress and errors of a command-line run.
//
// Threads: loggers and appenders are used from the main thread only (the
// update-check thread does not log). TLog::GetLogger itself is safe to call
// from any thread.
// Ownership: TLog owns the loggers for the whole process; loggers do not own
// appenders. Whoever creates an appender removes it from its logger before
// freeing it (TLogAppender's destructor does not do it).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Message levels; a message reaches an appender when its level is greater
// than or equal to the appender's level. The numbers are part of the contract
// (FormatMessage treats any number outside 1..4 as debug).
enum class TLogLevel : unsigned char { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

class TLogAppender {
public:
  explicit TLogAppender(TLogLevel level = TLogLevel::Debug) : FLevel(level) {}
  virtual ~TLogAppender() = default;
  TLogAppender(const TLogAppender&) = delete;
  TLogAppender& operator=(const TLogAppender&) = delete;

  TLogLevel Level() const noexcept { return FLevel; }
  void SetLevel(TLogLevel level) noexcept { FLevel = level; }
  void SetLevelDebug() noexcept { FLevel = TLogLevel::Debug; }
  void SetLevelInfo() noexcept { FLevel = TLogLevel::Info; }
  void SetLevelError() noexcept { FLevel = TLogLevel::Error; }

  // Receives the already tagged message. May throw EInOutError (file appenders).
  virtual void Append(std::string_view text) = 0;

private:
  TLogLevel FLevel;
};

class TLogger {
public:
  TLogger() = default;
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Adds the appender at the end of the list (no duplicate test).
  void AddAppender(TLogAppender* appender);
  // Detaches every occurrence of the appender; unknown appenders are ignored.
  void RemoveAppender(TLogAppender* appender);
  std::size_t AppenderCount() const noexcept { return FAppenders.size(); }

  // Hands FormatMessage(level, text) to every appender whose level the
  // message reaches. A logger without appenders drops the message.
  void Log(TLogLevel level, std::string_view text);
  void Debug(std::string_view text) { Log(TLogLevel::Debug, text); }
  void Info(std::string_view text) { Log(TLogLevel::Info, text); }
  void Warn(std::string_view text) { Log(TLogLevel::Warn, text); }
  void Error(std::string_view text) { Log(TLogLevel::Error, text); }
  void Fatal(std::string_view text) { Log(TLogLevel::Fatal, text); }

  // The level's tag followed by the text: "[debug]\t", "[info]\t", "[warn]\t",
  // "[error]\t" or "[fatal]\t". A level number outside 1..4 gets the debug tag.
  static std::string FormatMessage(TLogLevel level, std::string_view text);

private:
  std::vector<TLogAppender*> FAppenders;  // not owned, in the order added
};

// The process-wide registry of named loggers (class-level operations only).
class TLog {
public:
  TLog() = delete;

  // The logger of that name (compared without regard to ASCII case), created
  // empty on first use. The reference stays valid until the process ends.
  static TLogger& GetLogger(std::string_view name);
  // The logger named "Global".
  static TLogger& Global();
  // The logger named "cmdline".
  static TLogger& CmdLine();
};

}  // namespace tavrel
