// DatabaseLock over POSIX open file description locks (Linux F_OFD_*): they
// belong to one open of a file, so two opens in one process exclude each
// other just as two processes do, and they vanish when the process dies.
//
// Byte ranges: on the database file, this engine locks two bytes at 4 GB,
// beyond anything Access locks (its offsets are 32-bit): kWriterByte
// (exclusive, one writer) and kReaderByte (shared by readers, exclusive
// during a repair). In the lock file each open holds the 64-byte entry it
// wrote; Access's own locks lie past the 255 entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/jet/Error.h"
#include "platform/jet/txn/Lock.h"

namespace tavrel::jet {

namespace {

constexpr off_t kWriterByte = off_t{1} << 32;
constexpr off_t kReaderByte = kWriterByte + 1;
constexpr int kEntries = 255;
constexpr off_t kEntryBytes = 64;
constexpr off_t kAccessLocksStart = kEntries * kEntryBytes;
constexpr off_t kAccessLocksEnd = off_t{1} << 32;

struct flock Range(short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}

// F_OFD_SETLK: true when taken, false when someone else holds a conflicting
// lock; errno is kept for other failures (then also false).
bool TryLock(int fd, short type, off_t start, off_t len, int& err) {
  struct flock fl = Range(type, start, len);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
  err = 0;
  return true;
}

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

// Whether another open holds a lock in the range that conflicts with type.
bool Held(int fd, short type, off_t start, off_t len) {
  struct flock fl = Range(type, start, len);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool SameFile(int fd, const std::filesystem::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ComputerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

// Whether a reader should create a lock file in folder: not on read-only
// media, and not in a folder whose permission bits forbid this user to write
// (checked by the bits, because a superuser may write anywhere but should
// not litter a folder that is meant to stay read-only).
bool FolderWritable(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

std::string Quoted(const std::filesystem::path& p) { return "\"" + p.filename().string() + "\""; }

class PosixDatabaseLock final : public DatabaseLock {
 public:
  PosixDatabaseLock(const std::filesystem::path& path, LockMode mode) : path_(path), mode_(mode) {
    try {
      Acquire();
    } catch (...) {
      Release();
      throw;
    }
  }
  ~PosixDatabaseLock() override { Release(); }

  bool BeginRecovery() override {
    if (db_fd_ < 0) return true;
    int err = 0;
    if (TryLock(db_fd_, F_WRLCK, kReaderByte, 1, err)) return true;
    if (IsConflict(err)) return false;
    throw JetError("Cannot lock " + Quoted(path_) + ": " + std::strerror(err));
  }
  void EndRecovery() override {
    int err = 0;
    if (db_fd_ >= 0) TryLock(db_fd_, F_UNLCK, kReaderByte, 1, err);
  }
  bool OtherWriterActive() const override { return db_fd_ >= 0 && Held(db_fd_, F_WRLCK, kWriterByte, 1); }
  std::filesystem::path LockFilePath() const override { return lock_fd_ >= 0 ? lock_path_ : std::filesystem::path(); }

 private:
  void Acquire() {
    const bool writer = mode_ == LockMode::Write;
    db_fd_ = ::open(path_.c_str(), (writer ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (db_fd_ < 0) throw JetError("Cannot open \"" + path_.string() + "\": " + std::strerror(errno));
    int err = 0;
    if (writer) {
      if (!TryLock(db_fd_, F_WRLCK, kWriterByte, 1, err)) {
        if (IsConflict(err))
          throw JetError(Quoted(path_) +
                         " is opened for writing by another program. Close it there, or open the database read-only.");
        throw JetError("Cannot lock " + Quoted(path_) + " for writing: " + std::strerror(err));
      }
      if (Held(db_fd_, F_WRLCK, 0, kAccessLocksEnd))
        throw JetError(Quoted(path_) +
                       " is in use by Microsoft Access or another program that locks it. Close it there and try again.");
    } else {
      // Waits while a writer repairs the file from its journal.
      struct flock fl = Range(F_RDLCK, kReaderByte, 1);
      while (::fcntl(db_fd_, F_OFD_SETLKW, &fl) != 0 && errno == EINTR) {
      }
      // Any other failure (no lock support here): read unlocked.
    }
    JoinLockFile(writer);
  }

  void JoinLockFile(bool writer) {
    lock_path_ = LockFilePathFor(path_);
    const std::string entry = LockFileEntry(ComputerName());
    const bool create = writer || FolderWritable(lock_path_.parent_path());
    for (int attempt = 0; attempt < 50; ++attempt) {
      lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
      if (lock_fd_ < 0) {
        if (!writer) return;  // read-only media or folder: go on without it
        throw JetError("Cannot create the lock file \"" + lock_path_.string() + "\": " + std::strerror(errno));
      }
      if (writer && Held(lock_fd_, F_WRLCK, kAccessLocksStart, kAccessLocksEnd - kAccessLocksStart))
        throw JetError(Quoted(path_) +
                       " is in use by Microsoft Access or another program that locks it. Close it there and try again.");
      int err = 0;
      for (int i = 0; i < kEntries; ++i) {
        if (TryLock(lock_fd_, F_WRLCK, i * kEntryBytes, kEntryBytes, err)) {
          slot_ = i;
          break;
        }
        if (!IsConflict(err)) break;
      }
      if (slot_ >= 0 && SameFile(lock_fd_, lock_path_)) {
        if (::pwrite(lock_fd_, entry.data(), entry.size(), slot_ * kEntryBytes) != static_cast<ssize_t>(entry.size()) &&
            writer)
          throw JetError("Cannot write the lock file \"" + lock_path_.string() + "\": " + std::strerror(errno));
        return;
      }
      if (slot_ < 0 && err && !IsConflict(err)) {
        // The file system keeps no locks: the lock file would only mislead.
        ::close(lock_fd_);
        lock_fd_ = -1;
        if (!writer) return;
        throw JetError("Cannot lock the lock file \"" + lock_path_.string() + "\": " + std::strerror(err));
      }
      // Every entry busy, or the last user removed the file under us: the
      // remover holds the whole file only for a moment; try again.
      ::close(lock_fd_);
      lock_fd_ = -1;
      slot_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (writer)
      throw JetError("The lock file \"" + lock_path_.string() + "\" has no free entry: 255 users have the database open.");
  }

  void Release() {
    if (lock_fd_ >= 0) {
      // The last user removes the lock file: a whole-file lock succeeds only
      // when nobody else holds an entry.
      int err = 0;
      if (TryLock(lock_fd_, F_WRLCK, 0, 0, err) && SameFile(lock_fd_, lock_path_)) ::unlink(lock_path_.c_str());
      ::close(lock_fd_);
      lock_fd_ = -1;
    }
    if (db_fd_ >= 0) {
      ::close(db_fd_);
      db_fd_ = -1;
    }
  }

  std::filesystem::path path_;
  std::filesystem::path lock_path_;
  LockMode mode_;
  int db_fd_ = -1;
  int lock_fd_ = -1;
  int slot_ = -1;
};

}  // namespace

std::unique_ptr<DatabaseLock> LockDatabase(const std::filesystem::path& path, LockMode mode) {
  return std::make_unique<PosixDatabaseLock>(path, mode);
}

}  // namespace tavrel::jet
