// The settings store kept in one text file: the stand-in for the current
// user's registry branch on systems without a registry.
//
// Files (all owner-only, 0600; a folder this store creates is 0700):
//   <file>                     the store, in RegistryTree's text form
//   <file>.lock                taken with flock(LOCK_EX) around every change
//   <file>.tmp                 the next version while it is being written
//   <file>.corrupt-<time>      a store that could not be parsed, kept aside
//
// When <file> is a symbolic link, the file it points to is the one replaced
// (and its .tmp and .corrupt files sit beside it); the link stays.
//
// Every call reads the file anew. A change takes the lock, reads the file,
// changes it in memory and, when anything changed, writes the whole store to
// <file>.tmp, flushes it to disk, renames it over <file> and flushes the
// folder. Readers take no lock: the rename swaps the whole file at once, so a
// reader sees the old or the new store, never a mix, and a crash at any point
// leaves the last complete store (a stale <file>.tmp is simply overwritten).
// The flock also orders threads of one process, because every change opens
// the lock file anew.
//
// A file that cannot be parsed reads as an empty store (the program must start
// even when the file was damaged or badly edited). The first change after
// that renames the damaged file to <file>.corrupt-<yyyymmdd-hhmmss> so that
// nothing is lost, then starts a fresh store. A file that exists but cannot be
// read (no permission, a folder in its place) is never replaced: changes
// throw ERegistryError.
#pragma once

#include "platform/os/RegistryStore.h"
#include "platform/os/RegistryTree.h"

#include <filesystem>

namespace tavrel::os {

class FileRegistryStore final : public IRegistryStore {
public:
  explicit FileRegistryStore(std::filesystem::path file);

  const std::filesystem::path& File() const noexcept { return FFile; }

  bool KeyExists(std::string_view key) override;
  std::optional<RegValueKind> ValueKind(std::string_view key, std::string_view name) override;
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) override;
  std::optional<std::uint32_t> ReadInteger(std::string_view key, std::string_view name) override;
  std::vector<std::string> ValueNames(std::string_view key) override;
  std::vector<std::string> SubKeyNames(std::string_view key) override;
  void CreateKey(std::string_view key) override;
  void WriteString(std::string_view key, std::string_view name, std::string_view text) override;
  void WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) override;
  bool DeleteValue(std::string_view key, std::string_view name) override;
  bool DeleteKey(std::string_view key) override;
  // Holds the file lock while `change` runs; `change` must use only the store
  // it is given (calling this store again from inside would wait for the lock
  // it holds itself).
  void Update(const std::function<void(IRegistryStore& store)>& change) override;

private:
  enum class FileState { Missing, Loaded, Corrupt, Unreadable };
  struct Snapshot {
    FileState State = FileState::Missing;
    RegistryTree Tree;
    std::string Error;  // the system's reason when Unreadable
  };

  Snapshot Load() const;
  // The file that is replaced on a change: FFile, or the file a symbolic
  // link at FFile points to.
  std::filesystem::path Target() const;
  // The current store for a read: empty when missing, damaged or unreadable.
  RegistryTree ReadTree() const;
  void Save(const RegistryTree& tree) const;
  void SetAsideCorrupt() const;

  std::filesystem::path FFile;
};

}  // namespace tavrel::os
