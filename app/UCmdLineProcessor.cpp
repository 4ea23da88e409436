#include "app/UCmdLineProcessor.h"

#include "log/UFileLogAppender.h"
#include "log/ULogger.h"

namespace tavrel {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> params)
    : FParams(std::move(params)), FLogger(&TLog::CmdLine()) {}

TCmdLineProcessor::~TCmdLineProcessor() {
  if (FLogAppender) FLogger->RemoveAppender(FLogAppender.get());
}

std::string TCmdLineProcessor::ParamValue(const std::vector<std::string>& params, std::string_view name) {
  for (const std::string& param : params) {
    std::size_t eq = param.find('=');
    if (eq == std::string::npos) continue;
    if (SameName(TrimBlanks(std::string_view(param).substr(0, eq)), name))
      return std::string(TrimBlanks(std::string_view(param).substr(eq + 1)));
  }
  return {};
}

bool TCmdLineProcessor::Execute() {
  if (FParams.empty()) return false;
  FLogFile = ParamValue("logfile");
  FLogAppender = std::make_unique<TFileLogAppender>(FLogFile, TLogLevel::Info);
  FLogger->AddAppender(FLogAppender.get());
  try {
    bool result = DoExecute();
    if (!result) RecordFailure(TExitCode::Failed);
    return result;
  } catch (const std::exception& error) {
    RecordFailure(TExitCode::Failed);
    FLogger->Error(error.what());
    return false;
  }
}

void TCmdLineProcessor::RecordFailure(TExitCode code) {
  if (FExitCode == TExitCode::Success) FExitCode = code;
}

}  // namespace tavrel
