// A reader that shows some columns of an inner reader (not owned): column i
// is the inner column whose index is the i-th entry of the index list; an
// entry "-1" is a column without a source (empty name, empty text values).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/UFilterDataReader.h"

namespace tavrel {

class TPartColumnDataReader : public TFilterDataReader {
public:
  // Entries are decimal inner column indexes or "-1"; an entry that is no
  // number counts as "-1".
  TPartColumnDataReader(TDataReader* inner, const std::vector<std::string>& columnIndexes);

  std::string GetFieldName(int column) override;
  TFieldValue GetValue(int column) override;
  TFieldValue FilteredValue(int column) override;
  dac::TFieldType GetFieldKind(int column) override;
  int GetColumnCount() override { return static_cast<int>(FIndexes.size()); }
  std::string ClassName() const override { return "TPartColumnDataReader"; }

  const std::vector<int>& GetIndexes() const noexcept { return FIndexes; }

private:
  int InnerColumn(int column) const;
  std::vector<int> FIndexes;
};

// Owns at most one column-subset reader: each request frees the one made
// before and makes a new one.
class TPartColumnDataReaderAdapter : public TObject {
public:
  TPartColumnDataReader* GetReader(TDataReader* inner, const std::vector<std::string>& columnIndexes);

private:
  std::unique_ptr<TPartColumnDataReader> FReader;
};

}  // namespace tavrel
