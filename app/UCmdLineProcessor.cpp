#include "app/UCmdLineProcessor.h"
#include "app/UText.h"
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
    if (SameTextIgnoreCase(TrimBlanks(std::string_view(param).substr(0, eq)), name))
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
