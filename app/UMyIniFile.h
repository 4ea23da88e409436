// INI files: config.ini and the session files.
//
// Behaves like the Windows private-profile functions that such files were
// made with, so files written there read the same here and back:
// - sections and keys are compared without regard to (ASCII) case; the first
//   occurrence of a duplicate section or key counts;
// - a value is the text after the first '=', with surrounding blanks removed
//   and one pair of enclosing double or single quotes removed;
// - lines starting with ';' are comments; lines end in CR LF when written
//   (CR LF, LF or CR are accepted when read);
// - values are read whole whatever their length (session files hold table
//   lists and SQL texts of 300,000 characters and more).
// Writing changes the file at once (there is no separate flush; UpdateFile
// exists for callers written against buffered INI classes) and keeps every
// other line as it was, comments included. A value whose blanks or enclosing
// quotes would be lost on reading is written inside double quotes, so every
// value reads back as written.
//
// Encoding: a file that starts with a UTF-16 byte-order mark (little or big
// endian) is read as UTF-16, every other file as UTF-8 (a UTF-8 byte-order
// mark is skipped). Rewriting a file keeps its encoding and its byte-order
// mark; a new file is UTF-8 without a mark. All texts passed in and out are
// UTF-8.
//
// Every call opens the file, reads or changes it and closes it again; reads
// reuse the text already read while the file is unchanged on disk (same size,
// time stamp and inode), so many reads of one file stay cheap.
//
// Errors: a missing or unreadable file reads as empty (defaults are
// returned). Writing throws EInOutError naming the file when it cannot be
// written, and tavrel::Exception for a section, key or value that an INI line
// cannot hold (line breaks; '=' in a key; ']' in a section name) — the file is
// then left unchanged.
// Threads: one object per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tavrel {

enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

class TMyIniFile {
public:
  explicit TMyIniFile(std::string fileName);
  TMyIniFile(const TMyIniFile&) = delete;
  TMyIniFile& operator=(const TMyIniFile&) = delete;

  const std::string& FileName() const noexcept { return FFileName; }
  // The encoding the file was read in (Utf8 for a missing file).
  TIniEncoding Encoding();

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue);
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Decimal, or hexadecimal with "$" or "0x"; anything else, and numbers out
  // of range, give the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // ReadInteger(default 1 or 0) != 0; written as "1" or "0".
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Section names in file order (each once).
  std::vector<std::string> ReadSections();
  // The key names of a section in file order (each once).
  std::vector<std::string> ReadSection(std::string_view section);
  // "key=value" for every key of the section, values as ReadString gives them.
  std::vector<std::string> ReadSectionValues(std::string_view section);
  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view key);

  // Removes the section with all its lines (every occurrence).
  void EraseSection(std::string_view section);
  // Removes the key's line(s) from the section.
  void DeleteKey(std::string_view section, std::string_view key);
  // Changes are written at once; nothing is pending.
  void UpdateFile() {}

private:
  struct TStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t ModifiedNs = 0;
    bool operator==(const TStamp&) const = default;
  };

  void Load();  // reads the file when it changed since the last read
  void Save();  // writes FLines in FEncoding, replacing the file
  // Index range of a section's body (lines after its first header up to the
  // next header); false when the section does not exist.
  bool FindSection(std::string_view section, std::size_t& begin, std::size_t& end) const;
  // Index of the key's first line in [begin, end), or npos.
  std::size_t FindKey(std::size_t begin, std::size_t end, std::string_view key) const;

  std::string FFileName;
  std::vector<std::string> FLines;  // decoded to UTF-8, without line ends
  TIniEncoding FEncoding = TIniEncoding::Utf8;
  TStamp FStamp;
  bool FLoaded = false;
};

}  // namespace tavrel
