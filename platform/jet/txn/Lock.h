// Locks that keep the users of one Access database apart.
//
// A writable open takes the database's write lock: a second writer, in this
// process or another, is refused with a JetError naming the file. Every open
// (reading or writing) registers in the Access-style lock file beside the
// database (".ldb" for .mdb files, ".laccdb" for .accdb files, same base
// name), the way Access shows who has a database open. The lock file is
// created when missing and removed by the last user who closes it.
// Readers hold a shared lock, so that a writer never repairs the file from a
// journal while someone reads it.
//
// LockDatabase is the platform's factory: this file's POSIX form uses open
// file description locks (fcntl F_OFD_*). A Windows build provides its own.
// A DatabaseLock belongs to one Database and is used from its thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrel::jet {

enum class LockMode { Read, Write };

class DatabaseLock {
 public:
  virtual ~DatabaseLock() = default;
  // Writers only: takes the readers' lock exclusively, so that the file can
  // be repaired from a hot journal. False when someone has the database open
  // for reading. EndRecovery gives the lock back.
  virtual bool BeginRecovery() = 0;
  virtual void EndRecovery() = 0;
  // Whether another open holds the write lock now (so a journal beside the
  // file belongs to a live commit, not to a crash).
  virtual bool OtherWriterActive() const = 0;
  // The lock file this open registered in, or empty when it could not be
  // created (read-only media).
  virtual std::filesystem::path LockFilePath() const = 0;
};

// The Access-style lock file for a database file: ".laccdb" for .accdb and
// .accde files, ".ldb" otherwise.
std::filesystem::path LockFilePathFor(const std::filesystem::path& database);

// One 64-byte entry of a lock file: the computer name and the security name,
// 32 bytes each, NUL-padded (a name that fills its 32 bytes is cut to 31 so
// it always ends in NUL).
std::string LockFileEntry(const std::string& computer, const std::string& security = "Admin");

// Takes the locks for one open of the database at path. Write mode throws
// JetError when another program writes to the database or holds Access's
// own locks on it or its lock file; Read mode waits while a writer repairs
// the file and never fails for want of locking support (read-only media,
// file systems without locks): it then goes on unlocked.
std::unique_ptr<DatabaseLock> LockDatabase(const std::filesystem::path& path, LockMode mode);

}  // namespace tavrel::jet
