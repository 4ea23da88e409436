#include "engine/UFlatFileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iconv.h>

#include "app/UException.h"

namespace tavrel {

namespace {

const char* TargetCharset(const std::string& encoding) {
  if (encoding == "ANSI") return "WINDOWS-1252";
  if (encoding.find("UTF-8") != std::string::npos) return nullptr;
  if (encoding == "Unicode Big Endian") return "UTF-16BE";
  return "UTF-16LE";
}

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path) {
  throw EInOutError(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

TFlatFileWriter::~TFlatFileWriter() { CloseStream(); }

void TFlatFileWriter::CloseStream() noexcept {
  if (FStream) std::fclose(FStream);
  FStream = nullptr;
  if (FConverter) iconv_close(static_cast<iconv_t>(FConverter));
  FConverter = nullptr;
}

void TFlatFileWriter::AfterWork() {
  if (!FStream) return;
  const bool failed = std::fflush(FStream) != 0;
  CloseStream();
  if (failed) RaiseFileError("Cannot write the file", FFilePath);
}

void TFlatFileWriter::Open() {
  CloseStream();
  ForceFileFolder();
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(FFilePath, ec)) {
    const std::string backup = FFilePath + ".bak";
    fs::remove(backup, ec);
    if (std::rename(FFilePath.c_str(), backup.c_str()) != 0) RaiseFileError("Cannot move the file", FFilePath);
  }
  // The write test: creates the file with one empty line.
  {
    std::FILE* test = std::fopen(FFilePath.c_str(), "wb");
    if (!test || std::fwrite("\r\n", 1, 2, test) != 2 || std::fclose(test) != 0) {
      if (test) std::fclose(test);
      RaiseFileError("Cannot create the file", FFilePath);
    }
  }
  FStream = std::fopen(FFilePath.c_str(), "r+b");
  if (!FStream) RaiseFileError("Cannot open the file", FFilePath);
  if (const char* charset = TargetCharset(FEncoding)) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      CloseStream();
      throw Exception("The encoding " + FEncoding + " is not available");
    }
    FConverter = cd;
  }
  if (FEncoding == "UTF-8 + BOM") WriteText("\xEF\xBB\xBF");
  else if (FEncoding == "Unicode") std::fwrite("\xFF\xFE", 1, 2, FStream);
  else if (FEncoding == "Unicode Big Endian") std::fwrite("\xFE\xFF", 1, 2, FStream);
}

void TFlatFileWriter::WriteText(std::string_view text) {
  if (!FStream) throw Exception("The file " + FFilePath + " is not open");
  std::string_view out = text;
  if (FConverter && !(FEncoding == "UTF-8 + BOM" && text == "\xEF\xBB\xBF")) {
    auto cd = static_cast<iconv_t>(FConverter);
    FEncoded.resize(text.size() * 4 + 8);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = FEncoded.data();
    size_t dstLeft = FEncoded.size();
    if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const size_t at = text.size() - inLeft;
      throw Exception("The text cannot be written in the encoding " + FEncoding + " (at byte " + std::to_string(at) +
                      " of \"" + std::string(text.substr(0, 80)) + "\")");
    }
    out = std::string_view(FEncoded.data(), FEncoded.size() - dstLeft);
  }
  if (std::fwrite(out.data(), 1, out.size(), FStream) != out.size()) RaiseFileError("Cannot write the file", FFilePath);
}

}  // namespace tavrel
