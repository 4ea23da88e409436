#include "engine/UBadFileCreator.h"

#include "engine/UDataReader.h"
#include "log/ULogger.h"
#include "platform/os/Folders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tavrel {

namespace fs = std::filesystem;

TBadFileCreator::~TBadFileCreator() {
  if (FFile) std::fclose(FFile);
}

void TBadFileCreator::Init(TDataReader* reader) {
  if (FFile) {
    std::fclose(FFile);
    FFile = nullptr;
  }
  FOpen = false;
  FReader = reader;
  FPath = reader->GetBadFileName();
  FHeader = reader->HasHeader();
  FColumnCount = reader->GetColumnCount();
}

namespace {

bool CanWrite(const std::string& path) {
  std::error_code ec;
  bool existed = fs::exists(path, ec);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  std::fclose(f);
  if (!existed) fs::remove(path, ec);
  return true;
}

void AppendQuoted(std::string& line, std::string_view value) {
  line += '"';
  for (char c : value) {
    if (c == '"') line += "\"\"";
    else if (c == '\r') line += ' ';
    else if (c != '\n') line += c;
  }
  line += '"';
}

}  // namespace

void TBadFileCreator::EnsureOpen() {
  if (FOpen) return;
  FHasContent = false;
  try {
    if (!CanWrite(FPath)) {
      fs::path folder = os::DocumentsFolder() / "Tavrel";
      fs::create_directories(folder);
      FPath = (folder / fs::path(FPath).filename()).string();
    }
    std::error_code ec;
    if (fs::exists(FPath, ec)) fs::rename(FPath, FPath + ".bak");
    FFile = std::fopen(FPath.c_str(), "wb");
    if (!FFile) throw std::runtime_error(FPath + ": " + std::strerror(errno));
    FCreated = true;
    std::fputs("\xEF\xBB\xBF", FFile);
    if (FHeader) {
      FLine.clear();
      for (int i = 0; i < FColumnCount; ++i) {
        if (i) FLine += ',';
        FLine += '"' + FReader->GetFieldName(i) + '"';
      }
      FLine += "\r\n";
      std::fwrite(FLine.data(), 1, FLine.size(), FFile);
    }
    FOpen = true;
  } catch (const std::exception& error) {
    TLog::Global().Debug(std::string("Create bad file error: ") + error.what());
  }
}

void TBadFileCreator::WriteCurrentRecord() {
  EnsureOpen();
  try {
    if (!FFile) throw std::runtime_error("the file is not open");
    FLine.clear();
    for (int i = 0; i < FColumnCount; ++i) {
      if (i) FLine += ',';
      AppendQuoted(FLine, ValueText(FReader->GetValue(i), FValueBuffer));
    }
    FLine += "\r\n";
    std::fwrite(FLine.data(), 1, FLine.size(), FFile);
    FHasContent = true;
  } catch (const std::exception& error) {
    TLog::Global().Debug(std::string("Write bad file error: ") + error.what());
  }
}

void TBadFileCreator::AppendText(const std::string& text) {
  EnsureOpen();
  if (!FFile) return;
  std::fwrite(text.data(), 1, text.size(), FFile);
  std::fputs("\r\n", FFile);
  FHasContent = true;
}

void TBadFileCreator::Finish() {
  if (FFile && std::fclose(FFile) != 0)
    TLog::Global().Debug(std::string("Close bad file error: ") + std::strerror(errno));
  FFile = nullptr;
  FOpen = false;
  // Only a file this run created is removed: a bad-record file of an earlier
  // run at the same path stays.
  if (FCreated && !FHasContent) {
    std::error_code ec;
    fs::remove(FPath, ec);
  }
  FCreated = false;
}

}  // namespace tavrel
