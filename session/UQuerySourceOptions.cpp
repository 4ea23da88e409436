#include "session/UQuerySourceOptions.h"

#include "engine/UDBTableStruct.h"
#include "engine/UUniDBReader.h"
#include "session/USessionDB.h"
#include "session/USessionText.h"

namespace tavrel {

TQuerySourceOptions::TQuerySourceOptions() { ItemName = "Data"; }
TQuerySourceOptions::~TQuerySourceOptions() = default;

TDataReader* TQuerySourceOptions::GetReader() {
  if (!FReader) FReader = NewSourceReader();
  return FReader.get();
}

TTableStruct* TQuerySourceOptions::GetTableStruct() { return FStruct.get(); }

void TQuerySourceOptions::FillTableStruct() {
  if (!SessionDBConnected(TSessionSide::Source)) return;
  if (!FStruct) {
    FStruct = std::make_unique<TDBTableStruct>();
    FStruct->SetFactory(SessionDBFactory(TSessionSide::Source));
  }
  FStruct->Clear();
  FStruct->FillStructFromSql(GetSelectSql());
}

void TQuerySourceOptions::ConfigReaderForSelected() {
  if (!GetReader()) return;
  FReader->SetSourceKind("Query");
  FReader->SetColumnNames({});
  FReader->SetSql(GetSelectSql());
}

void TQuerySourceOptions::SaveToFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::SaveToFile(fileName, section);
  QueryOptions.SaveToFile(fileName, section);
}

void TQuerySourceOptions::LoadFromFile(const std::string& fileName, const std::string& section) {
  TSourceOptions::LoadFromFile(fileName, section);
  QueryOptions.LoadFromFile(fileName, section);
}

bool TQuerySourceOptions::IsEqual(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TQuerySourceOptions*>(&other);
  return o && QueryOptions.IsEqual(o->QueryOptions) && TSourceOptions::IsEqual(other);
}

std::string TQuerySourceOptions::GetSourceSummary() const {
  const std::string& sql = QueryOptions.Sql;
  if (sql.size() < 85) return sql;
  return sql.substr(0, 80) + " ...";
}

std::string TQuerySourceOptions::GetSelectSql() const {
  std::string sql = TrimText(QueryOptions.Sql);
  if (!sql.empty() && sql.back() == ';') sql.pop_back();
  return sql;
}

}  // namespace tavrel
