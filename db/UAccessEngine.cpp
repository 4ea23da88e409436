#include "db/UAccessEngine.h"

#include "app/USettings.h"
#include "db/UDBHelper.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tavrel {

namespace {

std::uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

std::string AccessFileExtension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos && slash > dot) return {};
  return std::string(fileName.substr(dot));
}

std::vector<std::string> AccessDriverNames() {
  std::vector<std::string> names;
  GetODBCDriverNames(names);
  names.insert(names.begin(), std::string(kBuiltInAccessDriverName));
  return names;
}

bool HasOdbcDriverFor(std::string_view fileName, const std::vector<std::string>& driverNames) {
  // Windows and the drivers treat file names without regard to case, so
  // FILE.MDB is as much an Access file as file.mdb.
  const std::string extension = dbtext::LowerText(AccessFileExtension(fileName));
  if (extension.empty()) return false;
  for (const std::string& driver : driverNames)
    if (dbtext::LowerText(driver).find(extension) != std::string::npos) return true;
  return false;
}

bool HasOdbcDriverFor(std::string_view fileName) { return HasOdbcDriverFor(fileName, AccessDriverNames()); }

TAccessLogonInput CheckAccessLogonInput(std::string_view fileName) {
  const std::string_view name = dbtext::TrimBlanks(fileName);
  if (name.empty()) return TAccessLogonInput::NoFileName;
  return HasOdbcDriverFor(name) ? TAccessLogonInput::Ok : TAccessLogonInput::NoDriver;
}

std::string AccessConnectErrorHint(std::string_view fileName) {
  return "  Please close Access file \"" + std::string(fileName) + "\" if it opened in other program.";
}

TAccessEngineNotifyTexts AccessEngineNotifyTexts(std::string_view fileName, std::string_view programArch) {
  TAccessEngineNotifyTexts texts;
  texts.Caption = "Install Microsoft Access Database Engine";
  texts.Message = "Can not open file: " + std::string(fileName) + ". No ODBC driver for " +
                  AccessFileExtension(fileName) + " file.";
  texts.NeedLabel = "To open the file,  you need:";
  texts.Notify = "1. Download and install Microsoft Access Database Engine ";
  texts.Notify += programArch == "x86" ? "32 bit version (AccessDatabaseEngine.exe)."
                                       : "64 bit version (AccessDatabaseEngine_X64.exe).";
  texts.LinkCaption = "Click to download Microsoft Access Database Engine";
  texts.LinkUrl = "https://www.microsoft.com/en-us/download/details.aspx?id=54920";
  texts.Restart = "2. Restart Tavrel";
  return texts;
}

TAccessEngineInfo TBuiltInAccessEngineProbe::Probe() const {
  TAccessEngineInfo info;
  info.BuiltIn = true;
  return info;
}

TAccessEngineInfo TInstalledAccessEngineProbe::Probe() const {
  TAccessEngineInfo info;
  info.AccessPath = GetAccessPath();
  info.AccessArchitecture = ExecutableArchitecture(info.AccessPath);
  if (!info.AccessPath.empty()) info.AccessVersion = ExecutableVersionText(info.AccessPath);
  return info;
}

const IAccessEngineProbe& CurrentAccessEngineProbe() {
  static const TBuiltInAccessEngineProbe probe;
  return probe;
}

std::string ExecutableArchitecture(const std::string& path) {
  if (path.empty()) return "x86";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "x86";
  // DOS header "MZ" with the offset of the PE header at 0x3C; the PE header
  // is "PE\0\0" followed by the machine type.
  unsigned char dos[64];
  if (!ReadAt(in, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return "x86";
  unsigned char pe[6];
  if (!ReadAt(in, ReadLE32(dos + 0x3C), pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return "x86";
  const unsigned machine = pe[4] | pe[5] << 8;
  constexpr unsigned kAmd64 = 0x8664, kArm64 = 0xAA64, kIa64 = 0x0200;
  return machine == kAmd64 || machine == kArm64 || machine == kIa64 ? "x64" : "x86";
}

std::string ExecutableVersionText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The version resource holds a VS_FIXEDFILEINFO: the signature 0xFEEF04BD,
  // the structure version 0x00010000, then the file version as two
  // double words (major.minor, release.build). The file is searched in
  // pieces for the signature, keeping the last bytes of a piece so that a
  // signature across two pieces is found.
  constexpr unsigned char kSignature[4] = {0xBD, 0x04, 0xEF, 0xFE};
  constexpr std::size_t kPiece = 64 * 1024, kKeep = sizeof kSignature - 1;
  std::vector<unsigned char> buffer(kPiece + kKeep);
  std::size_t have = 0;       // bytes in the buffer
  std::uint64_t base = 0;     // file offset of buffer[0]
  while (true) {
    in.read(reinterpret_cast<char*>(buffer.data() + have), static_cast<std::streamsize>(kPiece));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) return {};
    have += got;
    for (std::size_t i = 0; i + sizeof kSignature <= have; ++i) {
      if (std::memcmp(buffer.data() + i, kSignature, sizeof kSignature) != 0) continue;
      unsigned char info[16];
      const std::uint64_t at = base + i;
      std::ifstream again(path, std::ios::binary);
      if (!ReadAt(again, at, info, sizeof info) || ReadLE32(info + 4) != 0x00010000u) continue;
      const std::uint32_t ms = ReadLE32(info + 8), ls = ReadLE32(info + 12);
      return "v" + std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
             " build " + std::to_string(ls & 0xFFFF);
    }
    const std::size_t keep = have < kKeep ? have : kKeep;
    std::memmove(buffer.data(), buffer.data() + have - keep, keep);
    base += have - keep;
    have = keep;
    if (!in) return {};
  }
}

}  // namespace tavrel
