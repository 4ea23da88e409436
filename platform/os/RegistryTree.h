// The registry's data held in memory: a tree of keys with typed values, and
// its text form (the file store's format).
//
// RegistryTree implements IRegistryStore on its own data without any locking;
// the memory store guards it with a mutex and the file store loads one for
// every call, changes it under the file lock and writes it back. Not for
// concurrent use.
//
// Text form (UTF-8, lines ending in LF; CR before LF is accepted):
//   ; comment lines start with ';' or '#'; blank lines are ignored
//   [Software\Korvalen\Tavrel]          a key, by its full path; "[]" is the root
//   "NotShowLaunch"="-1"                a string value
//   "Port"=dword:00000cea               an integer value, 8 hex digits
//   @="text"                            the key's default (unnamed) value
// Keys are written parents before children, subkeys sorted; a key without
// values is written only when it has no subkeys (its subkeys imply it). In a key path, '%', '[', ']' and control characters of a
// key name are written as %XX. Inside quotes, '\\' and '"' are escaped with a
// backslash, newline, carriage return and tab as \n, \r, \t, other control
// characters as \xHH; everything else (non-ASCII included) stands as it is.
// A line that fits none of these forms makes the whole text invalid.
#pragma once

#include "platform/os/RegistryStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::os {

// The name as the registry compares it: upper-cased character by character
// (simple Unicode upper-case mapping; bytes that are not valid UTF-8 stay).
std::string FoldName(std::string_view name);

class RegistryTree final : public IRegistryStore {
public:
  RegistryTree();
  RegistryTree(const RegistryTree& other);
  RegistryTree& operator=(const RegistryTree& other);
  // A moved-from tree may only be destroyed or assigned to.
  RegistryTree(RegistryTree&& other) noexcept = default;
  RegistryTree& operator=(RegistryTree&& other) noexcept = default;
  ~RegistryTree() override;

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
  // Runs `change` on this tree itself: a tree has no other users to keep out.
  // A throwing `change` leaves whatever it changed before throwing; the stores
  // that own trees discard such a tree.
  void Update(const std::function<void(IRegistryStore& store)>& change) override;

  // True once anything was changed since construction or ClearModified().
  bool Modified() const noexcept { return FModified; }
  void ClearModified() noexcept { FModified = false; }

  // The text form described above.
  std::string ToText() const;
  // Parses the text form; nullopt when the text is not valid.
  static std::optional<RegistryTree> FromText(std::string_view text);

  struct Value {
    std::string Name;
    std::string Folded;
    RegValueKind Kind = RegValueKind::String;
    std::string Text;
    std::uint32_t Number = 0;
  };
  struct Key {
    std::string Name;
    std::string Folded;
    std::vector<Value> Values;                 // in the order first written
    std::vector<std::unique_ptr<Key>> SubKeys;  // sorted by Folded
  };

private:
  const Key* Find(std::string_view path) const;
  Key* FindOrCreate(std::string_view path);
  Value& ValueSlot(Key& key, std::string_view name);

  std::unique_ptr<Key> FRoot;
  bool FModified = false;
};

}  // namespace tavrel::os
