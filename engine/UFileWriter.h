// A data writer whose rows go into a file: the file name (with date tokens
// replaced), the encoding name, the field names and what it learned of the
// source (table name, field names, field kinds).
//
// Owned by its options (or by the bad-record file); conversion thread only.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/UDataWriter.h"
#include "platform/dac/UFieldType.h"

namespace tavrel {

class TFileWriter : public TDataWriter {
public:
  const std::vector<std::string>& GetFieldNames() override { return FFieldNames; }
  // "To File: " + the file path.
  std::string GetTargetText() override { return "To File: " + FFilePath; }
  // Source table name, field names (also the field names while those are
  // empty) and field kinds from the source structure.
  void InitBySourceTableStruct(TTableStruct* source) override;
  // Stores the structure and copies its field names into the field names.
  virtual void SetTableStruct(TTableStruct* structure);

  void SetEncoding(std::string name) { FEncoding = std::move(name); }
  const std::string& GetEncoding() const noexcept { return FEncoding; }
  // Stores the name; the path is the name with "#yyyy#", "#mm#", "#dd#",
  // "#hh#", "#mi#" and "#ss#" (any letter case) replaced by the current local
  // time's parts.
  void SetFileName(std::string name);
  const std::string& GetFileName() const noexcept { return FFileName; }
  const std::string& GetFilePath() const noexcept { return FFilePath; }
  // Creates the path's folder and every missing folder above it.
  void ForceFileFolder();
  void SetFieldNames(std::vector<std::string> names) { FFieldNames = std::move(names); }

  // The date tokens of a file name replaced with the parts of `time`.
  static std::string ReplaceDateTokens(const std::string& name, const std::tm& time);

protected:
  std::string FSourceTableName;
  std::map<std::string, dac::TFieldType> FSourceFieldKinds;
  std::string FEncoding;
  std::string FFileName;
  std::string FFilePath;
  std::vector<std::string> FFieldNames;
  std::vector<std::string> FSourceFieldNames;
  TTableStruct* FTableStruct = nullptr;
  std::string FCurrent;
};

}  // namespace tavrel
