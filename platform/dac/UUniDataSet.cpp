#include "platform/dac/UUniDataSet.h"

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"

namespace tavrel::dac {

TUniDataSet::TUniDataSet(TUniConnection* connection) { SetConnection(connection); }

TUniDataSet::~TUniDataSet() {
  FRows.reset();
  if (FConnection) FConnection->RemoveDependent(this);
}

void TUniDataSet::SetConnection(TUniConnection* connection) {
  if (connection == FConnection) return;
  Close();
  DropProviderObjects();
  if (FConnection) FConnection->RemoveDependent(this);
  FConnection = connection;
  if (FConnection) FConnection->AddDependent(this);
}

TUniConnection& TUniDataSet::RequireConnection() const {
  if (!FConnection) throw EUniError("Connection is not defined");
  return *FConnection;
}

void TUniDataSet::ConnectionClosing(bool destroying) noexcept {
  Close();
  DropProviderObjects();
  if (destroying) FConnection = nullptr;
}

void TUniDataSet::Attach(std::unique_ptr<IRowSource> rows) {
  FRows = std::move(rows);
  FFieldCount = FRows ? FRows->Fields().size() : 0;
  FRecNo = 0;
  FEof = true;
  if (FRows && FRows->Fetch()) {
    FEof = false;
    FRecNo = 1;
  }
}

void TUniDataSet::AdoptRows(std::unique_ptr<IRowSource> rows, bool eof, std::int64_t recNo) {
  FRows = std::move(rows);
  FFieldCount = FRows ? FRows->Fields().size() : 0;
  FEof = eof;
  FRecNo = recNo;
}

void TUniDataSet::Next() {
  if (!FRows || FEof) return;
  if (FRows->Fetch()) {
    ++FRecNo;
  } else {
    FEof = true;
  }
}

std::int64_t TUniDataSet::RecordCount() const { return FRows ? FRows->RecordCount() : 0; }

void TUniDataSet::Close() noexcept {
  FRows.reset();
  FFieldCount = 0;
  FEof = true;
  FRecNo = 0;
}

size_t TUniDataSet::FieldCount() const { return FRows ? FRows->Fields().size() : 0; }

const TFieldDef& TUniDataSet::Field(size_t i) const {
  if (!FRows) throw EUniError("Dataset is not active");
  const auto& fields = FRows->Fields();
  if (i >= fields.size()) throw EUniError("Field index " + std::to_string(i) + " out of range");
  return fields[i];
}

int TUniDataSet::FindField(std::string_view name) const {
  if (!FRows) return -1;
  const auto& fields = FRows->Fields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (EqualNoCase(fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

size_t TUniDataSet::FieldByName(std::string_view name) const {
  const int i = FindField(name);
  if (i < 0) throw EUniError("Field '" + std::string(name) + "' not found");
  return static_cast<size_t>(i);
}

std::vector<std::string> TUniDataSet::FieldNames() const {
  std::vector<std::string> names;
  if (FRows)
    for (const auto& f : FRows->Fields()) names.push_back(f.Name);
  return names;
}

bool TUniDataSet::IsNull(size_t i) const {
  if (!FRows || FEof) return true;
  if (i >= FFieldCount) throw EUniError("Field index " + std::to_string(i) + " out of range");
  return FRows->IsNull(i);
}

std::string_view TUniDataSet::AsText(size_t i) const {
  if (!FRows || FEof) return {};
  if (i >= FFieldCount) throw EUniError("Field index " + std::to_string(i) + " out of range");
  return FRows->Text(i);
}

}  // namespace tavrel::dac
