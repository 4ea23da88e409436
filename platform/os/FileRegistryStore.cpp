/*
 * Keeps the user's settings in one text file and offers the same interface over memory and over
 * the process's user file. Reads call Load, which parses the whole file with no lock. Changes go
 * through Update: it takes StoreLock, loads the file, runs the change on the in-memory
 * RegistryTree, and then, only when the tree reports a modification, calls Save. Save writes a
 * temporary file, flushes it and renames it over the target. A FileRegistryStore holds only its
 * path, so UserRegistry's wrapper builds a fresh one for each call.
 */
#include "platform/os/FileRegistryStore.h"

#include "platform/os/Folders.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::os {

namespace {

std::string SystemMessage(int error) { return std::strerror(error); }

std::filesystem::path WithSuffix(const std::filesystem::path& file, const std::string& suffix) {
  std::filesystem::path result = file;
  result += suffix;
  return result;
}

// The message always names FFile, the path the caller knows, even when Save is writing the target
// of a symbolic link.
ERegistryError WriteError(const std::filesystem::path& file, const std::string& what, int error) {
  return ERegistryError("Cannot write the settings store \"" + file.string() + "\": " + what + ": " +
                            SystemMessage(error),
                        file);
}

// Owns one descriptor and closes it when the object is destroyed. Use Close where the result of
// close matters; it sets the descriptor to -1, so the destructor does not close it a second time.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd = -1) : FFd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }
  // Closes now and reports the result (close can report a failed write).
  int Close() {
    const int result = ::close(FFd);
    FFd = -1;
    return result;
  }

private:
  int FFd;
};

// flock on the lock file beside the store, held for the object's life.
class StoreLock {
public:
  // The lock file sits beside FFile, so its folder is created first with owner-only mode. An
  // EFolderError is rethrown as ERegistryError so callers deal with only one exception type. The
  // lock goes with FFile's own path, not with a symbolic link's target.
  explicit StoreLock(const std::filesystem::path& storeFile) {
    try {
      CreatePrivateFolders(storeFile.parent_path());
    } catch (const EFolderError& error) {
      throw ERegistryError(std::string("Cannot write the settings store \"") + storeFile.string() + "\": " +
                               error.what(),
                           storeFile);
    }
    const auto lockFile = WithSuffix(storeFile, ".lock");
    // O_NOFOLLOW makes open fail when the lock path is a symbolic link. O_CREAT makes the first
    // change create the lock file.
    FFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) throw WriteError(storeFile, "cannot open the lock file", errno);
    // An interrupted flock is retried. errno is saved before close, which may overwrite it.
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(FFd);
      throw WriteError(storeFile, "cannot lock the store", error);
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock() { ::close(FFd); }  // closing releases the lock

private:
  int FFd = -1;
};

}  // namespace

FileRegistryStore::FileRegistryStore(std::filesystem::path file) : FFile(std::move(file)) {}

// Sorts the file into one of four states. An open that fails with ENOENT is Missing, and any other
// failure, such as a permission error, is Unreadable. A read error partway through is also
// Unreadable. Text that RegistryTree cannot parse is Corrupt, and its Tree stays empty.
FileRegistryStore::Snapshot FileRegistryStore::Load() const {
  Snapshot snapshot;
  FileDescriptor fd(::open(FFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    snapshot.State = errno == ENOENT ? FileState::Missing : FileState::Unreadable;
    snapshot.Error = SystemMessage(errno);
    return snapshot;
  }
  std::string text;
  char buffer[65536];
  // Reads in chunks until read returns 0, retrying on EINTR, so a file of any size ends up whole
  // in text.
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      snapshot.State = FileState::Unreadable;
      snapshot.Error = SystemMessage(errno);
      return snapshot;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  auto tree = RegistryTree::FromText(text);
  if (!tree) {
    snapshot.State = FileState::Corrupt;
    return snapshot;
  }
  snapshot.State = FileState::Loaded;
  snapshot.Tree = std::move(*tree);
  return snapshot;
}

// Every state but Loaded gives an empty tree, so a missing, damaged or unreadable file never makes
// a read fail.
RegistryTree FileRegistryStore::ReadTree() const {
  Snapshot snapshot = Load();
  if (snapshot.State != FileState::Loaded) return RegistryTree();
  return std::move(snapshot.Tree);
}

// Resolves the link only when FFile itself is one; weakly_canonical follows the whole chain. If it
// fails, FFile is returned and the rename then replaces the link itself.
std::filesystem::path FileRegistryStore::Target() const {
  std::error_code error;
  if (std::filesystem::is_symlink(FFile, error)) {
    auto target = std::filesystem::weakly_canonical(FFile, error);
    if (!error) return target;
  }
  return FFile;
}

void FileRegistryStore::Save(const RegistryTree& tree) const {
  const std::string text = tree.ToText();
  // A store that is a symbolic link (settings kept elsewhere, for example in a
  // dotfiles folder) is replaced at its target, so the link stays.
  const auto target = Target();
  const auto tempFile = WithSuffix(target, ".tmp");
  // O_TRUNC discards whatever a stale temporary file held. O_NOFOLLOW refuses a symbolic link
  // placed at the .tmp path.
  FileDescriptor fd(::open(tempFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.Get() < 0) throw WriteError(FFile, "cannot create \"" + tempFile.string() + "\"", errno);
  // The umask cannot widen 0600, but a stale temporary file keeps its old mode.
  if (::fchmod(fd.Get(), 0600) != 0) throw WriteError(FFile, "cannot set the file mode", errno);
  std::size_t done = 0;
  // write may accept only part of the data. For example, with 100 bytes, if the first call writes
  // 60, the next call starts at offset 60 and writes the remaining 40.
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd.Get(), text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw WriteError(FFile, "cannot write \"" + tempFile.string() + "\"", errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The data must be on disk before the rename makes the file name point at it; otherwise a crash
  // could leave an empty or partial store under the real name.
  if (::fsync(fd.Get()) != 0) throw WriteError(FFile, "cannot flush \"" + tempFile.string() + "\"", errno);
  if (fd.Close() != 0) throw WriteError(FFile, "cannot close \"" + tempFile.string() + "\"", errno);
  if (::rename(tempFile.c_str(), target.c_str()) != 0) throw WriteError(FFile, "cannot replace the file", errno);
  // Flush the folder too, so that the rename itself survives a crash.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

// The backup name is the target plus ".corrupt-" and a local-time stamp. If a backup with that
// stamp already exists from the same second, "-2", then "-3" and so on are appended until a free
// name is found.
void FileRegistryStore::SetAsideCorrupt() const {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const auto target = Target();
  auto backup = WithSuffix(target, std::string(".corrupt-") + stamp);
  for (int n = 2; std::filesystem::exists(backup); ++n)
    backup = WithSuffix(target, std::string(".corrupt-") + stamp + "-" + std::to_string(n));
  if (::rename(target.c_str(), backup.c_str()) != 0)
    throw WriteError(FFile, "cannot set the damaged file aside as \"" + backup.string() + "\"", errno);
}

// Order: lock, load, refuse an unreadable file, run the change, and save only if it modified
// something. A missing file gives an empty tree, so the first real change creates the file. If
// change throws, nothing is written, and the lock is released as StoreLock unwinds.
void FileRegistryStore::Update(const std::function<void(IRegistryStore& store)>& change) {
  StoreLock lock(FFile);
  Snapshot snapshot = Load();
  if (snapshot.State == FileState::Unreadable)
    throw ERegistryError("Cannot read the settings store \"" + FFile.string() + "\": " + snapshot.Error, FFile);
  // A damaged store reads as empty; it is renamed aside only when a change
  // actually writes, so nothing of it is lost.
  snapshot.Tree.ClearModified();
  change(snapshot.Tree);
  if (!snapshot.Tree.Modified()) return;
  if (snapshot.State == FileState::Corrupt) SetAsideCorrupt();
  Save(snapshot.Tree);
}

// Each read parses the whole file anew and takes no lock; it sees either the old or the new file,
// because Save swaps it by rename.
bool FileRegistryStore::KeyExists(std::string_view key) { return ReadTree().KeyExists(key); }

std::optional<RegValueKind> FileRegistryStore::ValueKind(std::string_view key, std::string_view name) {
  return ReadTree().ValueKind(key, name);
}

std::optional<std::string> FileRegistryStore::ReadString(std::string_view key, std::string_view name) {
  return ReadTree().ReadString(key, name);
}

std::optional<std::uint32_t> FileRegistryStore::ReadInteger(std::string_view key, std::string_view name) {
  return ReadTree().ReadInteger(key, name);
}

std::vector<std::string> FileRegistryStore::ValueNames(std::string_view key) { return ReadTree().ValueNames(key); }

std::vector<std::string> FileRegistryStore::SubKeyNames(std::string_view key) {
  return ReadTree().SubKeyNames(key);
}

void FileRegistryStore::CreateKey(std::string_view key) {
  // An existing key needs no lock and no write.
  if (ReadTree().KeyExists(key)) return;
  // The lock-free check above can race with another writer; the CreateKey inside Update runs again
  // on the locked, freshly loaded tree, so the key is still created.
  Update([&](IRegistryStore& store) { store.CreateKey(key); });
}

void FileRegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  Update([&](IRegistryStore& store) { store.WriteString(key, name, text); });
}

void FileRegistryStore::WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) {
  Update([&](IRegistryStore& store) { store.WriteInteger(key, name, number); });
}

bool FileRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  bool deleted = false;
  // deleted is set inside the lambda through its reference capture. When nothing was removed the
  // tree is unmodified, so Update writes nothing.
  Update([&](IRegistryStore& store) { deleted = store.DeleteValue(key, name); });
  return deleted;
}

bool FileRegistryStore::DeleteKey(std::string_view key) {
  bool deleted = false;
  Update([&](IRegistryStore& store) { deleted = store.DeleteKey(key); });
  return deleted;
}

// --- The memory store and the process's store ---------------------------------

namespace {

// A RegistryTree behind a mutex. Update works on a copy and keeps it only when
// the change returns normally.
class MemoryRegistryStore final : public IRegistryStore {
public:
  bool KeyExists(std::string_view key) override {
    std::lock_guard guard(FMutex);
    return FTree.KeyExists(key);
  }
  std::optional<RegValueKind> ValueKind(std::string_view key, std::string_view name) override {
    std::lock_guard guard(FMutex);
    return FTree.ValueKind(key, name);
  }
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) override {
    std::lock_guard guard(FMutex);
    return FTree.ReadString(key, name);
  }
  std::optional<std::uint32_t> ReadInteger(std::string_view key, std::string_view name) override {
    std::lock_guard guard(FMutex);
    return FTree.ReadInteger(key, name);
  }
  std::vector<std::string> ValueNames(std::string_view key) override {
    std::lock_guard guard(FMutex);
    return FTree.ValueNames(key);
  }
  std::vector<std::string> SubKeyNames(std::string_view key) override {
    std::lock_guard guard(FMutex);
    return FTree.SubKeyNames(key);
  }
  void CreateKey(std::string_view key) override {
    std::lock_guard guard(FMutex);
    FTree.CreateKey(key);
  }
  void WriteString(std::string_view key, std::string_view name, std::string_view text) override {
    std::lock_guard guard(FMutex);
    FTree.WriteString(key, name, text);
  }
  void WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) override {
    std::lock_guard guard(FMutex);
    FTree.WriteInteger(key, name, number);
  }
  bool DeleteValue(std::string_view key, std::string_view name) override {
    std::lock_guard guard(FMutex);
    return FTree.DeleteValue(key, name);
  }
  bool DeleteKey(std::string_view key) override {
    std::lock_guard guard(FMutex);
    return FTree.DeleteKey(key);
  }
  // change works on a copy, so an exception thrown from change leaves FTree as it was. FMutex is
  // not recursive, so change must use the store it is given and not this one.
  void Update(const std::function<void(IRegistryStore& store)>& change) override {
    std::lock_guard guard(FMutex);
    RegistryTree copy = FTree;
    change(copy);
    FTree = std::move(copy);
  }

private:
  std::mutex FMutex;
  RegistryTree FTree;
};

}  // namespace

std::unique_ptr<IRegistryStore> MakeFileRegistryStore(const std::filesystem::path& file) {
  return std::make_unique<FileRegistryStore>(file);
}

std::unique_ptr<IRegistryStore> MakeMemoryRegistryStore() { return std::make_unique<MemoryRegistryStore>(); }

// An empty TAVREL_REGISTRY_FILE is treated as unset.
std::filesystem::path UserRegistryFile() {
  const char* overridden = std::getenv("TAVREL_REGISTRY_FILE");
  if (overridden && *overridden) return std::filesystem::path(overridden);
  return ConfigHome() / "Korvalen" / "registry";
}

namespace {

// The file store on UserRegistryFile(), looked up again for every call so that
// a changed environment (tests point TAVREL_REGISTRY_FILE at their own files)
// takes effect at once. A FileRegistryStore holds nothing but its path.
class UserFileRegistryStore final : public IRegistryStore {
public:
  bool KeyExists(std::string_view key) override { return Store().KeyExists(key); }
  std::optional<RegValueKind> ValueKind(std::string_view key, std::string_view name) override {
    return Store().ValueKind(key, name);
  }
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) override {
    return Store().ReadString(key, name);
  }
  std::optional<std::uint32_t> ReadInteger(std::string_view key, std::string_view name) override {
    return Store().ReadInteger(key, name);
  }
  std::vector<std::string> ValueNames(std::string_view key) override { return Store().ValueNames(key); }
  std::vector<std::string> SubKeyNames(std::string_view key) override { return Store().SubKeyNames(key); }
  void CreateKey(std::string_view key) override { Store().CreateKey(key); }
  void WriteString(std::string_view key, std::string_view name, std::string_view text) override {
    Store().WriteString(key, name, text);
  }
  void WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) override {
    Store().WriteInteger(key, name, number);
  }
  bool DeleteValue(std::string_view key, std::string_view name) override { return Store().DeleteValue(key, name); }
  bool DeleteKey(std::string_view key) override { return Store().DeleteKey(key); }
  void Update(const std::function<void(IRegistryStore& store)>& change) override { Store().Update(change); }

private:
  // Built anew for each call from the current environment; it is cheap because only the path is
  // stored.
  static FileRegistryStore Store() { return FileRegistryStore(UserRegistryFile()); }
};

}  // namespace

// The function-local static is created once, on the first call, and the language makes that
// creation thread-safe.
IRegistryStore& UserRegistry() {
  static UserFileRegistryStore store;
  return store;
}

}  // namespace tavrel::os
