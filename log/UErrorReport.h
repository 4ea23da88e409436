// The error report's window-free part: the message shown for an error, the
// report values, the solution hint of the rule base, and sending the report
// to the maker's receiver as a multipart form over HTTPS.
//
// The receiver's address is the registry value ErrorReportUrl of the product
// key (default https://www.korvalen.com/bugreport.php). The window (ui/)
// shows the dialog; TExceptionStat::Report is the session executor's entry.
// Main thread, except PostErrorReport, which any thread may call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

using TReportValues = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kDefaultErrorReportUrl = "https://www.korvalen.com/bugreport.php";

// "Assertion failure", "Memory Error" or "Database Error" for messages of
// those kinds (the first rule that applies wins), else the message itself.
std::string ShownErrorMessage(std::string_view message);

// app_name, os_version, app_version, access_version, excel_version, info and
// msg, in this order; empty values are left out.
TReportValues BuildReportValues(const std::string& message);

// The rule base on the message, then on the debug log's text: true with the
// hint to show and its keyword when one applies.
bool FindSolutionHint(std::string_view message, std::string_view debugLog, std::string& hint, std::string& keyword);

// The receiver's address.
std::string ErrorReportUrl();

// Posts the values to the address: names containing "screenshot" attach the
// file their value names (content type "mime/jpeg", "mime/gif" or
// "mime/png" from the value); the rest are UTF-8 text fields. Returns the
// receiver's answer; raises tavrel::Exception with the reason when the post
// fails or the receiver answers with an error status.
std::string PostErrorReport(const std::string& url, const TReportValues& values);

// The value of a name in the list (empty when absent).
std::string ReportValue(const TReportValues& values, std::string_view name);

// The debug log of the whole run as the error report and "Show Log" read it.
class TDebugHelper {
public:
  // The debug log's text (empty before the log exists).
  static void GetLog(std::string& text);
  // Empties the debug log (after a report that included it was sent).
  static void ClearLog();
};

class TExceptionStat {
public:
  // When the current operation's log holds text: the error report with the
  // message, then the log is emptied. Otherwise nothing.
  static void Report(const std::string& message);
};

}  // namespace tavrel
