// The base of every session option class, and the session-file helpers of
// the option model.
//
// An option object writes its keys into one section of a session file, reads
// them back (a missing key gives the class's load default; some keys have
// older names read when the current one is empty), compares itself with
// another object of its class and describes itself for the log. Each call
// opens the file itself (TMyIniFile) for its own duration.
//
// Owned by its session (TConvertSession) or by the option object that made
// it. Main thread only. Errors: tavrel::Exception for values that cannot be
// parsed; EInOutError when the file cannot be written.
#pragma once

#include "app/UObject.h"

#include <string>
#include <string_view>

namespace tavrel {

class TMyIniFile;

class TDataConvertModel : public TObject {
public:
  virtual void SaveToFile(const std::string& fileName, const std::string& section) = 0;
  virtual void LoadFromFile(const std::string& fileName, const std::string& section) = 0;
  // True when `other` (of the same class) holds the same persisted settings.
  virtual bool IsEqual(const TDataConvertModel& other) const = 0;
  // Called by the session right after LoadFromFile; refreshes derived state.
  // Default: nothing.
  virtual void AfterLoad() {}
  // "DataConvertModel class " + class name; subclasses extend it (log text).
  virtual void GetDescription(std::string& text) const;
};

// Reads a key; when it is empty, the older key (when given) instead.
std::string ReadKey(TMyIniFile& ini, const std::string& section, std::string_view key,
                    std::string_view olderKey = {});

// "[load]" -> "Load", "[unload]" -> "Unload", "[import]" -> "Import",
// "[export]" -> "Export", "[convert]" -> "Convert" (the first found, in this
// order, anywhere in the lower-cased file text), else empty.
std::string DetectSessionSection(const std::string& fileName);
// The whole file as text (empty when it cannot be read).
std::string ReadWholeFile(const std::string& fileName);
bool IsSetType(std::string_view type);
// The text before the first "Set" ("TableSet" -> "Table"; no "Set" -> empty).
std::string RemoveSetSuffix(std::string_view type);
// "tables" for "TableSet", "collections" for "MongoCollectionSet", else "files".
std::string GetItemsWord(std::string_view setType);

}  // namespace tavrel
