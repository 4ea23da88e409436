#include "update/UUpdateCheck.h"

#include "app/USettings.h"
#include "app/UVersionInfo.h"
#include "platform/os/Environment.h"
#include "platform/os/Http.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tavrel {

namespace {

std::atomic<IUpdateNotifier*> gNotifier{nullptr};

std::string Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// The text as a number written with the given decimal separator: digits,
// an optional sign and at most one separator; anything else gives 0.
double ReadNumber(std::string_view text, std::string_view separator) {
  std::string normal;
  bool digits = false;
  bool point = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      normal += c;
      digits = true;
      ++i;
    } else if ((c == '-' || c == '+') && i == 0) {
      normal += c;
      ++i;
    } else if (!separator.empty() && text.substr(i, separator.size()) == separator && !point) {
      normal += '.';
      point = true;
      i += separator.size();
    } else {
      return 0;
    }
  }
  return digits ? std::strtod(normal.c_str(), nullptr) : 0;
}

// Local midnight of a yyyymmdd text; -1 when it is not one.
std::time_t DateStart(std::string_view text) {
  if (text.size() != 8) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  std::tm tm{};
  tm.tm_year = std::atoi(std::string(text.substr(0, 4)).c_str()) - 1900;
  tm.tm_mon = std::atoi(std::string(text.substr(4, 2)).c_str()) - 1;
  tm.tm_mday = std::atoi(std::string(text.substr(6, 2)).c_str());
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::atomic<bool> gStop{false};
std::mutex gThreadLock;
std::thread gThread;

void Join() {
  if (gThread.joinable()) gThread.join();
}

struct TJoinAtExit {
  ~TJoinAtExit() { StopUpdateCheck(); }
} gJoinAtExit;

void Start(bool manual) {
  std::lock_guard<std::mutex> lock(gThreadLock);
  Join();
  gStop = false;
  gThread = std::thread([manual] {
    try {
      TUpdateCheck check;
      TUpdateNotice notice;
      const std::time_t now = std::time(nullptr);
      bool show = true;
      if (manual)
        check.RunManual(notice, now);
      else
        show = check.RunAutomatic(notice, now);
      if (show && !gStop)
        if (IUpdateNotifier* notifier = gNotifier.load()) notifier->ShowUpdateNotice(notice);
    } catch (...) {
      // Any failure of the check counts as no newer version; nothing is reported.
    }
  });
}

}  // namespace

void SetUpdateNotifier(IUpdateNotifier* notifier) { gNotifier = notifier; }

std::string DateText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

std::string TUpdateCheck::Site() {
  std::string site = Trim(ReadRegString(kProductKey, "UpdateSite"));
  if (site.empty()) site = kDefaultUpdateSite;
  if (site.back() != '/') site += '/';
  return site;
}

std::string TUpdateCheck::ShortVersion() { return GetShortVersion(); }

std::string TUpdateCheck::AskVersionPage() {
  const std::string url = Site() + "versioncheck.php?product=Tavrel&version=" + os::UrlEncode(GetFileVersionText());
  os::HttpOptions options;
  options.TimeoutSeconds = 20;
  options.Cancelled = [] { return gStop.load(); };
  const os::HttpResponse response = os::HttpGet(url, options);
  if (!response.Ok()) return ShortVersion();
  return response.Status == 200 ? Trim(response.Body) : std::string();
}

bool TUpdateCheck::IsNewer(std::string_view answer, std::string_view shortVersion, std::string_view decimalSeparator) {
  return ReadNumber(answer, decimalSeparator) != 0 && answer != shortVersion;
}

bool TUpdateCheck::IsNewerAvailable() {
  FAnswer = AskVersionPage();
  return IsNewer(FAnswer, ShortVersion(), os::UserLocale().DecimalSeparator);
}

void TUpdateCheck::FillNewer(TUpdateNotice& notice) const {
  notice.Header = "Updates are available for Tavrel, version " + FAnswer;
  notice.Notify = "Please download and install latest version from ";
  notice.Link = Site() + "tavrel.html";
}

bool TUpdateCheck::RunAutomatic(TUpdateNotice& notice, std::time_t now) {
  notice.Caption = "Upgrade Notify";
  bool first = false;
  const std::string notNotify = ReadRegString(kProductKey, "NotNotifyUpdate");
  if (notNotify.empty()) {
    WriteRegString(kProductKey, "NotNotifyUpdate", "False");
    first = true;
  }
  if (StrToBoolLenient(notNotify, false)) return false;
  const std::string date = ReadRegString(kProductKey, "CheckUpdateDate");
  bool due = first;
  if (!first) {
    if (date.empty()) {
      WriteRegString(kProductKey, "CheckUpdateDate", DateText(now));
    } else {
      const std::time_t start = DateStart(date);
      due = start < 0 || std::difftime(now, start) > 24 * 60 * 60;
    }
  }
  if (!due) return false;
  const bool newer = IsNewerAvailable();
  WriteRegString(kProductKey, "CheckUpdateDate", DateText(now));
  if (!newer) return false;
  FillNewer(notice);
  notice.NotShow = false;
  return true;
}

void TUpdateCheck::RunManual(TUpdateNotice& notice, std::time_t now) {
  notice.Caption = "Check Update";
  notice.NotShow = StrToBoolLenient(ReadRegString(kProductKey, "NotNotifyUpdate"), false);
  if (IsNewerAvailable()) {
    FillNewer(notice);
  } else {
    notice.Header = "This is the latest version (" + ShortVersion() + ") of " + "Tavrel";
    notice.Notify = "You can see update news on this page: ";
    notice.Link = Site() + "update_news.php?product=Tavrel";
  }
  WriteRegString(kProductKey, "CheckUpdateDate", DateText(now));
}

void TUpdateCheck::SetNotNotify(bool notShow) {
  WriteRegString(kProductKey, "NotNotifyUpdate", BoolToRegText(notShow));
}

void StartUpdateCheck() { Start(false); }
void CheckUpdate() { Start(true); }

void StopUpdateCheck() {
  gStop = true;
  std::lock_guard<std::mutex> lock(gThreadLock);
  Join();
}

}  // namespace tavrel
