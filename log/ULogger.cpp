#include "log/ULogger.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tavrel {

void TLogger::AddAppender(TLogAppender* appender) {
  if (appender) FAppenders.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender) {
  FAppenders.erase(std::remove(FAppenders.begin(), FAppenders.end(), appender), FAppenders.end());
}

void TLogger::Log(TLogLevel level, std::string_view text) {
  if (FAppenders.empty()) return;
  std::string message;  // formatted once, only when some appender takes it
  // Index loop: an appender may not detach others while appending, but a
  // copy would hide such a bug less safely than bounds-checked indexing.
  for (std::size_t i = 0; i < FAppenders.size(); ++i) {
    TLogAppender* appender = FAppenders[i];
    if (level < appender->Level()) continue;
    if (message.empty()) message = FormatMessage(level, text);
    appender->Append(message);
  }
}

std::string TLogger::FormatMessage(TLogLevel level, std::string_view text) {
  std::string_view tag;
  switch (level) {
    case TLogLevel::Info: tag = "[info]\t"; break;
    case TLogLevel::Warn: tag = "[warn]\t"; break;
    case TLogLevel::Error: tag = "[error]\t"; break;
    case TLogLevel::Fatal: tag = "[fatal]\t"; break;
    default: tag = "[debug]\t"; break;
  }
  std::string result;
  result.reserve(tag.size() + text.size());
  result.append(tag).append(text);
  return result;
}

namespace {

std::string FoldAscii(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

struct TLoggerRegistry {
  std::mutex FLock;
  std::vector<std::pair<std::string, std::unique_ptr<TLogger>>> FLoggers;  // folded name, logger
};

TLoggerRegistry& Registry() {
  // Created on first use, which start-up makes the first thing the program
  // does; destroyed after main returns, when nothing logs any more.
  static TLoggerRegistry registry;
  return registry;
}

}  // namespace

TLogger& TLog::GetLogger(std::string_view name) {
  TLoggerRegistry& registry = Registry();
  std::string folded = FoldAscii(name);
  std::lock_guard<std::mutex> guard(registry.FLock);
  for (auto& [key, logger] : registry.FLoggers)
    if (key == folded) return *logger;
  registry.FLoggers.emplace_back(std::move(folded), std::make_unique<TLogger>());
  return *registry.FLoggers.back().second;
}

TLogger& TLog::Global() {
  static TLogger& logger = GetLogger("Global");
  return logger;
}

TLogger& TLog::CmdLine() {
  static TLogger& logger = GetLogger("cmdline");
  return logger;
}

}  // namespace tavrel
