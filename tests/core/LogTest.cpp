#include "log/UFileLogAppender.h"
#include "log/ULogLine.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"

#include "app/UException.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace tavrel;

namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TRecorder : public TLogAppender {
public:
  TRecorder(std::vector<std::string>& sink, std::string name, TLogLevel level)
      : TLogAppender(level), FSink(sink), FName(std::move(name)) {}
  void Append(std::string_view text) override { FSink.push_back(FName + ":" + std::string(text)); }

private:
  std::vector<std::string>& FSink;
  std::string FName;
};

}  // namespace

TEST(Logger, FormatMessageTagsEveryLevelAndTreatsUnknownAsDebug) {
  struct Case { unsigned level; const char* expected; };
  const Case cases[] = {{0, "[debug]\tx"}, {1, "[info]\tx"}, {2, "[warn]\tx"}, {3, "[error]\tx"},
                        {4, "[fatal]\tx"}, {7, "[debug]\tx"}, {255, "[debug]\tx"}};
  for (const Case& c : cases)
    EXPECT_EQ(TLogger::FormatMessage(static_cast<TLogLevel>(c.level), "x"), c.expected) << c.level;
}

TEST(Logger, AppendersReceiveAcceptedMessagesInOrderAdded) {
  TLogger logger;
  std::vector<std::string> sink;
  TRecorder debug(sink, "a", TLogLevel::Debug), errors(sink, "b", TLogLevel::Error);
  logger.AddAppender(&debug);
  logger.AddAppender(&errors);
  logger.Info("one");
  logger.Error("two");
  logger.RemoveAppender(&debug);
  logger.Fatal("three");
  logger.RemoveAppender(&errors);
  logger.Error("dropped");
  EXPECT_EQ(sink, (std::vector<std::string>{"a:[info]\tone", "a:[error]\ttwo", "b:[error]\ttwo", "b:[fatal]\tthree"}));
}

TEST(Logger, RegistryFindsLoggersWithoutRegardToCase) {
  EXPECT_EQ(&TLog::GetLogger("cmdline"), &TLog::GetLogger("CMDLINE"));
  EXPECT_EQ(&TLog::GetLogger("cmdline"), &TLog::CmdLine());
  EXPECT_EQ(&TLog::GetLogger("global"), &TLog::Global());
  EXPECT_NE(&TLog::GetLogger("other"), &TLog::Global());
}

TEST(LogLine, FormatsLocalTimeWithMilliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-03-05 14:07:09.042 UTC
  EXPECT_EQ(FormatLogTime(1709647629, 42), "2024-03-05 14:07:09:042");
  EXPECT_TRUE(std::regex_match(FormatLogTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})")));
}

TEST(FileLogAppender, WritesInfoToCommandLineLogButNotToErrorLog) {
  auto dir = tavrel::test::ScratchDir("log_file_appender");
  std::string runLog = (dir / "run.log").string(), errorLog = (dir / "exception.log").string();
  TLogger logger;
  TFileLogAppender info(runLog, TLogLevel::Info), error(errorLog, TLogLevel::Error);
  logger.AddAppender(&info);
  logger.AddAppender(&error);
  logger.Info("progress äöü");
  logger.Debug("not written");
  logger.Error("failed");
  logger.RemoveAppender(&info);
  logger.RemoveAppender(&error);

  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[(info|error)\]\t([^\r\n]*)\r\n)");
  std::string text = ReadAll(runLog);
  std::vector<std::string> messages;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) messages.push_back((*it)[2]);
  EXPECT_EQ(messages, (std::vector<std::string>{"progress äöü", "failed"}));
  EXPECT_EQ(std::regex_replace(text, line, ""), "");  // nothing else in the file
  std::string errors = ReadAll(errorLog);
  EXPECT_NE(errors.find("] [error]\tfailed\r\n"), std::string::npos);
  EXPECT_EQ(errors.find("progress"), std::string::npos);
}

TEST(FileLogAppender, EmptyNameWritesNothingAndUnwritableFileThrows) {
  TFileLogAppender none("");
  EXPECT_NO_THROW(none.Append("x"));
  auto dir = tavrel::test::ScratchDir("log_unwritable");
  TFileLogAppender bad((dir / "missing" / "run.log").string());
  try {
    bad.Append("x");
    FAIL() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_NE(std::string(error.what()).find("missing/run.log"), std::string::npos);
  }
}

TEST(MemoryLogAppender, TrimsOnEvery1001stAppendToExactlyTheLimit) {
  TMemoryLogAppender log(1024);
  for (int i = 0; i < 1000; ++i) log.Append("0123456789");
  // Between checks the buffer may exceed its limit.
  EXPECT_EQ(log.GetText().size(), 1000u * (23 + 1 + 10 + 2));
  log.Append("abcdefghij");  // the 1,001st append checks the size
  const std::string& text = log.GetText();
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.substr(0, 6), "......");
  EXPECT_EQ(text.substr(text.size() - 12), "abcdefghij\r\n");
  // The next check comes 1,001 appends later.
  for (int i = 0; i < 1000; ++i) log.Append("0123456789");
  EXPECT_GT(log.GetText().size(), 1024u);
  log.Append("0123456789");
  EXPECT_EQ(log.GetText().size(), 1024u);
  log.Clear();
  EXPECT_EQ(log.GetText(), "");
}

TEST(MemoryLogAppender, UnboundedKeepsEveryLineWithTimeAndTab) {
  TMemoryLogAppender log(0);
  for (int i = 0; i < 1500; ++i) log.Append("[debug]\tm");
  EXPECT_EQ(log.GetText().size(), 1500u * (23 + 1 + 9 + 2));
  EXPECT_TRUE(std::regex_match(log.GetText().substr(0, 35), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\t\[debug\]\tm\r\n)")));
}
