#include "batch/UBatchOptions.h"

#include "app/UException.h"
#include "db/UDBLogonOption.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace fs = std::filesystem;

bool TBatchOptions::Validate() { return true; }

std::string TBatchOptions::GetExePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool TLogonBatchOptions::Validate() {
  for (TDBLogonOption* option : {FSourceLogonOption, FDestLogonOption})
    if (option && !option->Validate()) {
      FErrorMessage = option->ErrorMessage;
      return false;
    }
  if (FSessionFile.empty()) FErrorMessage = "Please enter sessoin file name.";
  else if (FLogFile.empty()) FErrorMessage = "Please enter log file name.";
  else if (FBatchFile.empty()) FErrorMessage = "Please enter batch file name.";
  else return true;
  return false;
}

std::string TLogonBatchOptions::GetSourceDBType() const { return FSourceLogonOption ? FSourceLogonOption->GetTypeName() : ""; }
std::string TLogonBatchOptions::GetDestDBType() const { return FDestLogonOption ? FDestLogonOption->GetTypeName() : ""; }
std::string TLogonBatchOptions::GetSourceParams() const {
  return FSourceLogonOption ? MaskPassword(FSourceLogonOption->GetCmdLineParams()) : "";
}
std::string TLogonBatchOptions::GetDestParams() const {
  return FDestLogonOption ? MaskPassword(FDestLogonOption->GetCmdLineParams()) : "";
}

std::string MaskPassword(const std::string& params) {
  std::size_t at = params.find("password=\"");
  if (at == std::string::npos) return params;
  std::size_t valueStart = at + 10;
  std::size_t close = params.find('"', valueStart);
  std::string rest = close == std::string::npos ? "" : params.substr(close + 1);
  return params.substr(0, at) + "password=\"******\"" + rest;
}

std::string ShellDoubleQuote(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '\\' || c == '$' || c == '`' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {
std::string ReplaceExtension(const std::string& file, const std::string& extension) {
  return fs::path(file).replace_extension(extension).string();
}
}  // namespace

std::string ProposedLogFile(const std::string& sessionFile) { return ReplaceExtension(sessionFile, ".log"); }

std::string ProposedBatchFile(const std::string& sessionFile) {
#ifdef _WIN32
  return ReplaceExtension(sessionFile, ".bat");
#else
  return ReplaceExtension(sessionFile, ".sh");
#endif
}

std::string TLogonBatchOptions::BatchText(const std::string& exePath) const {
#ifdef _WIN32
  return "\"" + exePath + "\"  " + FParamName + "=\"" + FSessionFile + "\" logfile=\"" + FLogFile + "\"\r\n";
#else
  return "#!/bin/sh\nexec " + ShellDoubleQuote(exePath) + " " + FParamName + "=" + ShellDoubleQuote(FSessionFile) +
         " logfile=" + ShellDoubleQuote(FLogFile) + "\n";
#endif
}

void TLogonBatchOptions::Generate() {
  if (FSourceLogonOption) FSourceLogonOption->SaveToIni(FSessionFile, "SourceDB");
  if (FDestLogonOption) FDestLogonOption->SaveToIni(FSessionFile, "TargetDB");
  // The session file now holds a (enciphered) password: owner-only.
  if (FSourceLogonOption || FDestLogonOption) ::chmod(FSessionFile.c_str(), 0600);
  std::string text = BatchText(GetExePath());
  std::string temp = FBatchFile + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush())
      throw EInOutError("Cannot write file \"" + FBatchFile + "\"");
  }
  ::chmod(temp.c_str(), 0700);
  std::error_code ec;
  fs::rename(temp, FBatchFile, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw EInOutError("Cannot write file \"" + FBatchFile + "\"");
  }
}

}  // namespace tavrel
