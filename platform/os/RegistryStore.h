// The current user's settings store, shaped like the Windows registry branch
// HKEY_CURRENT_USER: keys in a tree, each holding named values and subkeys.
//
// Shape:
// - A key is a backslash path below the root, such as
//   "Software\\Korvalen\\Tavrel". Leading, trailing and doubled backslashes
//   are ignored; the empty path is the root itself. Key names are compared
//   without regard to case (Unicode upper-casing, like the registry); the case
//   a key was first created with is kept and reported.
// - A value is either a string (REG_SZ) or a 32-bit integer (REG_DWORD). Value
//   names are compared without regard to case; the empty name is the key's
//   default value. Values keep the order in which they were first written;
//   writing an existing value replaces it in place (its kind may change).
// - Subkeys are listed in the order the registry enumerates them: sorted by
//   name without regard to case.
// - Names and texts are UTF-8; texts may hold any character, newlines too. A
//   key name cannot contain a backslash (it is the separator).
//
// Contract of every implementation:
// - Every call opens the store, reads or changes it and closes it again; there
//   is no cache, so a change made by another process is seen by the next call.
// - Reads never throw: a missing key or value, a value of the other kind, or a
//   store that cannot be read or parsed gives std::nullopt / false / an empty
//   list.
// - Changes throw ERegistryError when the store cannot be written. One call is
//   one atomic change; Update() groups several reads and changes into one.
// - Implementations are safe to call from several threads of one process and
//   from several processes at once.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::os {

// A change of the store failed: the store file (or key) could not be written.
// what() is a complete message; Path() names the store file when there is one.
class ERegistryError : public std::runtime_error {
public:
  ERegistryError(const std::string& message, std::filesystem::path path = {})
      : std::runtime_error(message), FPath(std::move(path)) {}
  const std::filesystem::path& Path() const noexcept { return FPath; }

private:
  std::filesystem::path FPath;
};

enum class RegValueKind { String, Integer };

class IRegistryStore {
public:
  virtual ~IRegistryStore() = default;

  // --- Reads: never throw ---------------------------------------------------
  virtual bool KeyExists(std::string_view key) = 0;
  // The value's kind, or nullopt when the key or the value does not exist.
  virtual std::optional<RegValueKind> ValueKind(std::string_view key, std::string_view name) = 0;
  // The text of a string value; nullopt when missing or when it is an integer.
  virtual std::optional<std::string> ReadString(std::string_view key, std::string_view name) = 0;
  // The number of an integer value; nullopt when missing or when it is a string.
  virtual std::optional<std::uint32_t> ReadInteger(std::string_view key, std::string_view name) = 0;
  // The names of the key's values in stored order (empty when the key is missing).
  virtual std::vector<std::string> ValueNames(std::string_view key) = 0;
  // The names of the key's direct subkeys, sorted without regard to case.
  virtual std::vector<std::string> SubKeyNames(std::string_view key) = 0;

  // --- Changes: throw ERegistryError when the store cannot be written --------
  // Creates the key and any missing parent keys (nothing happens when it
  // exists), as opening a registry key with creation allowed does.
  virtual void CreateKey(std::string_view key) = 0;
  // Write a value, creating the key (and its parents) when missing.
  virtual void WriteString(std::string_view key, std::string_view name, std::string_view text) = 0;
  virtual void WriteInteger(std::string_view key, std::string_view name, std::uint32_t number) = 0;
  // True when the value existed and was deleted.
  virtual bool DeleteValue(std::string_view key, std::string_view name) = 0;
  // Deletes the key with all its subkeys and values; true when it existed.
  // The root (empty path) cannot be deleted: that returns false.
  virtual bool DeleteKey(std::string_view key) = 0;

  // Runs `change` with exclusive use of the store: every read and change it
  // makes through the store it is given happens as one atomic step, and no
  // other process changes the store meanwhile (for example, increment a
  // counter, or write all values of one logon subkey at once). The changes are
  // saved once when `change` returns; when it throws, nothing is saved and
  // the exception propagates. The given store is valid only during the call.
  virtual void Update(const std::function<void(IRegistryStore& store)>& change) = 0;
};

// A store kept in one text file (see FileRegistryStore.h for the format).
// Creating it touches nothing on disk; the file and its folder are created by
// the first change.
std::unique_ptr<IRegistryStore> MakeFileRegistryStore(const std::filesystem::path& file);

// A store kept in memory only, empty at start: for tests and for callers that
// must run without touching the user's settings.
std::unique_ptr<IRegistryStore> MakeMemoryRegistryStore();

// Where the process's store lives: $TAVREL_REGISTRY_FILE when set and not
// empty, else ConfigHome()/Korvalen/registry (see Folders.h).
std::filesystem::path UserRegistryFile();

// The process's store of the current user: a file store on UserRegistryFile(),
// which it looks up again on every call (so a test can point
// TAVREL_REGISTRY_FILE at its own file at any time). Thread-safe; lives until
// exit.
IRegistryStore& UserRegistry();

}  // namespace tavrel::os
