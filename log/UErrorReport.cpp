#include "log/UErrorReport.h"

#include "app/UApp.h"
#include "app/UAppHost.h"
#include "app/UException.h"
#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "db/UOfficeVersionSolution.h"
#include "log/UDebugLog.h"
#include "log/UMemoryLogAppender.h"
#include "platform/os/Environment.h"
#include "platform/os/Http.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string VersionAndArch(const std::string& version, const std::string& path) {
  if (version.empty()) return {};
  return version + " (" + GetExeArchitecture(path) + ")";
}

}  // namespace

std::string ShownErrorMessage(std::string_view message) {
  if (message.substr(0, 17) == "Assertion failure") return "Assertion failure";
  if (message.substr(0, 16) == "Access violation") return "Memory Error";
  if (message.find("UniDAC") != std::string_view::npos) return "Database Error";
  return std::string(message);
}

TReportValues BuildReportValues(const std::string& message) {
  std::string systemInfo;
  if (TApp* app = TApp::InstanceOrNull()) {
    try {
      app->GetSystemInfo(systemInfo);
    } catch (const std::exception&) {
      systemInfo.clear();
    }
  }
  if (systemInfo.empty()) systemInfo = os::DescribeOs().Text();
  const TReportValues all = {
      {"app_name", "Tavrel"},
      {"os_version", os::DescribeOs().Text()},
      {"app_version", GetAppVersionText()},
      {"access_version", VersionAndArch(GetAccessVersion(), GetAccessPath())},
      {"excel_version", VersionAndArch(GetExcelVersion(), GetExcelPath())},
      {"info", "Exception: " + message + "\r\n\r\nSystem Info: " + systemInfo},
      {"msg", message},
  };
  TReportValues values;
  for (const auto& value : all)
    if (!value.second.empty()) values.push_back(value);
  return values;
}

bool FindSolutionHint(std::string_view message, std::string_view debugLog, std::string& hint, std::string& keyword) {
  TOfficeVersionSolution solution;
  if (!solution.Analyze(message) && !solution.Analyze(debugLog)) return false;
  hint = solution.Hint;
  keyword = solution.SolutionKey;
  return true;
}

std::string ErrorReportUrl() {
  std::string url = ReadRegString(kProductKey, "ErrorReportUrl");
  return url.empty() ? std::string(kDefaultErrorReportUrl) : url;
}

std::string ReportValue(const TReportValues& values, std::string_view name) {
  for (const auto& [key, value] : values)
    if (key == name) return value;
  return {};
}

std::string PostErrorReport(const std::string& url, const TReportValues& values) {
  std::vector<os::HttpFormPart> parts;
  for (const auto& [name, value] : values) {
    os::HttpFormPart part;
    part.Name = name;
    part.Value = value;
    if (Lower(name).find("screenshot") != std::string::npos) {
      part.IsFile = true;
      const std::string lower = Lower(value);
      if (lower.find("jpg") != std::string::npos)
        part.ContentType = "mime/jpeg";
      else if (lower.find("gif") != std::string::npos)
        part.ContentType = "mime/gif";
      else if (lower.find("png") != std::string::npos)
        part.ContentType = "mime/png";
    }
    parts.push_back(std::move(part));
  }
  const os::HttpResponse response = os::HttpPostForm(url, parts);
  if (!response.Ok()) throw Exception(response.Error);
  if (response.Status < 200 || response.Status >= 300)
    throw Exception("The error report receiver answered with HTTP status " + std::to_string(response.Status));
  return response.Body;
}

void TDebugHelper::GetLog(std::string& text) {
  const TMemoryLogAppender* log = DebugLog();
  text = log ? log->GetText() : std::string();
}

void TDebugHelper::ClearLog() {
  if (TMemoryLogAppender* log = DebugLog()) log->Clear();
}

void TExceptionStat::Report(const std::string& message) {
  TMemoryLogAppender* log = OperationLog();
  if (!log || log->GetText().empty()) return;
  if (IAppHost* host = AppHost()) host->ShowErrorReport(message);
  log->Clear();
}

}  // namespace tavrel
