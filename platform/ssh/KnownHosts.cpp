/*
 * Adds or replaces entries in an OpenSSH-style known_hosts file. Matching works field by field:
 * NextField takes the host field, SplitNames cuts it at commas, and NameMatches compares each name
 * case-insensitively, or through HMAC-SHA1 with the stored salt for hashed names. Without
 * replacing, StoreKnownHost appends under O_APPEND. With replacing, it rebuilds the whole file in
 * memory, writes it to a sibling ".tmp" file, syncs it and renames it over the original. Each
 * write failure becomes SshError with kind HostKeyStore through ThrowStore.
 */
#include "platform/ssh/KnownHosts.h"

#include "platform/ssh/SshError.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace tavrel::ssh {
namespace {

// Blanks and tabs are stripped at the front, and CR and LF also at the end, so a line read with CR
// LF endings still compares cleanly.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated field of `rest`.
std::string_view NextField(std::string_view& rest) {
  rest = Trim(rest);
  size_t end = rest.find_first_of(" \t");
  std::string_view field = rest.substr(0, end);
  // When no blank is left, the rest becomes empty. Otherwise it keeps its leading separator, which
  // the next call trims and which StoreKnownHost relies on when it rebuilds a line as names plus
  // rest.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return field;
}

bool DecodeBase64(std::string_view text, std::vector<unsigned char>& out) {
  // Only padded base64 in whole 4-character groups is accepted; empty text is refused as well.
  if (text.empty() || text.size() % 4 != 0) return false;
  out.resize(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t pad = 0;
  // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' is subtracted. For example,
  // 28 characters ending in one '=' give 21 bytes minus 1, which is 20, the length of a SHA-1
  // digest.
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

// A hashed name "|1|base64(salt)|base64(HMAC-SHA1(salt, name))".
bool HashedNameMatches(std::string_view field, std::string_view name) {
  constexpr std::string_view kMagic = "|1|";
  // Only the "|1|" form is recognised; any other name that starts with '|' never matches.
  if (field.substr(0, kMagic.size()) != kMagic) return false;
  field.remove_prefix(kMagic.size());
  size_t bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  std::vector<unsigned char> salt, hash;
  if (!DecodeBase64(field.substr(0, bar), salt) || !DecodeBase64(field.substr(bar + 1), hash)) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (!HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(name.data()),
            name.size(), digest, &digestLen))
    return false;
  // A stored hash whose length differs from the digest never matches, so no prefix comparison can
  // happen.
  return digestLen == hash.size() && std::memcmp(digest, hash.data(), digestLen) == 0;
}

bool IsMarkerOrComment(std::string_view line) {
  line = Trim(line);
  // Lines starting with '@' carry a marker before the host field, so they are skipped whole rather
  // than having the marker read as a name.
  return line.empty() || line.front() == '#' || line.front() == '@';
}

// The names of the host field, split at commas.
std::vector<std::string_view> SplitNames(std::string_view field) {
  std::vector<std::string_view> names;
  // A trailing comma ends the loop without adding an empty name. An empty name between two commas,
  // as in "a,,b", is kept, and it never matches.
  while (!field.empty()) {
    size_t comma = field.find(',');
    names.push_back(field.substr(0, comma));
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  return names;
}

bool NameMatches(std::string_view pattern, std::string_view name) {
  // Negated patterns never count as naming the host. Wildcard patterns fall through to the plain
  // comparison, where '*' and '?' only match themselves.
  if (pattern.empty() || pattern.front() == '!') return false;
  if (pattern.front() == '|') return HashedNameMatches(pattern, name);
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = pattern[i], b = name[i];
    // Case folding covers ASCII only: "Example.ORG" matches "example.org", but other bytes must be
    // equal.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

[[noreturn]] void ThrowStore(const std::filesystem::path& file, const std::string& what, int err) {
  throw SshError(SshErrorKind::HostKeyStore,
                 "Cannot " + what + " the known hosts file \"" + file.string() + "\": " + std::strerror(err) + ".");
}

void WriteAll(int fd, const std::string& text, const std::filesystem::path& file) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A zero-byte write counts as a failure, so the loop cannot spin without making progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can overwrite it. The descriptor is closed here because the
      // throw skips the caller's close.
      int err = errno;
      ::close(fd);
      ThrowStore(file, "write", err);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool KnownHostsLineNames(std::string_view line, std::string_view name) {
  if (IsMarkerOrComment(line)) return false;
  std::string_view rest = line;
  for (std::string_view pattern : SplitNames(NextField(rest)))
    if (NameMatches(pattern, name)) return true;
  return false;
}

void StoreKnownHost(const std::filesystem::path& file, std::string_view name, std::string_view entry, bool replace) {
  // A bare file name has an empty parent, which means the working directory, and no folder has to
  // be made.
  std::filesystem::path folder = file.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories reports no error for a folder that already exists, so is_directory also
    // catches a path that exists as a plain file.
    if (ec || !std::filesystem::is_directory(folder))
      throw SshError(SshErrorKind::HostKeyStore, "Cannot create \"" + folder.string() + "\"");
  }
  std::string line(Trim(entry));
  line += '\n';

  if (!replace) {
    // O_APPEND makes the write land at the current end even if the file grew after opening. Mode
    // 0600 applies only when the file is created here.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) ThrowStore(file, "open", errno);
    // A file whose last line lacks its line end would glue the new entry to it.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      char last = '\n';
      // If fstat or pread fails, the check is skipped and the entry is written as it is.
      if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
    }
    WriteAll(fd, line, file);
    if (::close(fd) != 0) ThrowStore(file, "write", errno);
    return;
  }

  // A missing or unreadable file gives an empty stream, so the rewritten file holds just the new
  // entry.
  std::string kept;
  {
    std::ifstream in(file, std::ios::binary);
    std::string current;
    while (std::getline(in, current)) {
      // Lines that do not name the host, including comments and marker lines, are copied as read.
      // A last line without a line end gains one.
      if (!KnownHostsLineNames(current, name)) {
        kept += current;
        kept += '\n';
        continue;
      }
      // Keep the other names of a line that names several hosts.
      std::string_view rest = current;
      std::string_view names = NextField(rest);
      std::string others;
      for (std::string_view pattern : SplitNames(names)) {
        if (NameMatches(pattern, name)) continue;
        if (!others.empty()) others += ',';
        others += pattern;
      }
      // For example, "a,b ssh-rsa KEY" with name "b" becomes "a ssh-rsa KEY", and a line naming
      // only "b" is dropped.
      if (!others.empty()) kept += others + std::string(rest) + '\n';
    }
  }
  // The new entry goes last, after every surviving line.
  kept += line;
  std::filesystem::path temp = file;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ThrowStore(file, "write", errno);
  WriteAll(fd, kept, file);
  // fsync runs before rename so that the new content is on disk before it replaces the old file.
  // The first error from fsync or close is the one reported.
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    std::filesystem::remove(temp);
    ThrowStore(file, "write", err);
  }
  // rename replaces the file in one step, so a reader sees either the old content or the new
  // content.
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    std::filesystem::remove(temp);
    ThrowStore(file, "replace", err);
  }
}

}  // namespace tavrel::ssh
