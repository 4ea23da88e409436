#include "engine/UUniDBReader.h"

#include "db/UDBHelper.h"
#include "db/UDBObjectFactory.h"
#include "engine/UBlobUnloadOptions.h"
#include "log/ULogger.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/UUniScript.h"

namespace tavrel {

using namespace dac;

namespace {

void ConfigureQuery(TUniQuery& query) {
  // Field values are read as the server sends them: fixed-length character
  // values keep their blanks (the layer never trims).
  query.SetFetchRows(50);
  query.SetUniDirectional(true);
  query.SetQueryRecCount(true);
}

void SetFetchAllOff(TUniConnection* connection) {
  if (connection) connection->SpecificOptions().SetValues("FetchAll", "False");
}

}  // namespace

TUniDBReader::TUniDBReader() : FQuery(std::make_unique<TUniQuery>()), FScript(std::make_unique<TUniScript>()) {
  ConfigureQuery(*FQuery);
  FScript->SetDataSet(FQuery.get());
  FScript->SetOnError([this](const std::string& statement, const EUniError& error) {
    LogScriptError(FPreviewOf ? *FPreviewOf : statement, error.what());
  });
}

TUniDBReader::~TUniDBReader() = default;

void TUniDBReader::LogScriptError(const std::string& statement, const std::string& message) {
  TLog::Global().Debug("Script Error: " + statement + "\r\n" + message);
  TLog::GetLogger("cmdline").Error("Run sql error: " + statement + "\r\n" + message);
}

void TUniDBReader::SetConnection(TUniConnection* connection) {
  FQuery->SetConnection(connection);
  FScript->SetConnection(connection);
  SetFetchAllOff(connection);
  FQuery->SetQueryRecCount(true);
  FHelper = connection ? TDBObjectFactory::CreateRoleObject<TDBHelper>(connection->ProviderName(), "DBHelper") : nullptr;
}

void TUniDBReader::Open() {
  TLog::Global().Debug("TUniDBReader.Open");
  TLog::Global().Debug(FSql);
  FValueClasses.clear();
  FQuery->Close();
  // A fresh query for every opening: rows per round trip back to 50, the
  // row counting setting and the connection kept.
  auto query = std::make_unique<TUniQuery>(FQuery->Connection());
  ConfigureQuery(*query);
  query->SetQueryRecCount(FQuery->QueryRecCount());
  SetFetchAllOff(query->Connection());
  FQuery = std::move(query);
  FScript->SetDataSet(FQuery.get());

  const std::string lower = dbtext::LowerText(FSql);
  FQuery->SetUniDirectional(lower.find("declare ") == std::string::npos);
  FQuery->SetQueryRecCount(lower.find(" pivot") == std::string::npos && lower.find(" unpivot") == std::string::npos);
  FScript->SetSQL(FSql);
  FScript->Execute();
  if (FColumnNames.empty() && FQuery->Active()) FColumnNames = FQuery->FieldNames();
  CountRows();
  FRowIndex = 1;
}

void TUniDBReader::Close() {
  FValueClasses.clear();
  FColumnNames.clear();
  FQuery->Close();
  FTotalRows = 0;
}

void TUniDBReader::OpenFirst(int rowCount) {
  if (FSourceKind != "Query") {
    if (!FHelper) {
      Open();
      return;
    }
    // A preview of a table reads only the rows it shows: the limited
    // statement runs (its count is of those rows only), and the stored SQL
    // text stays whole for the real read. Script errors name the whole
    // statement, as they would for the table itself.
    std::string whole = FSql;
    FSql = FHelper->LimitSql(whole, rowCount);
    FPreviewOf = &whole;
    try {
      Open();
    } catch (...) {
      FPreviewOf = nullptr;
      FSql = std::move(whole);
      throw;
    }
    FPreviewOf = nullptr;
    FSql = std::move(whole);
    return;
  }
  if (FHelper) FSql = FHelper->LimitSql(FSql, rowCount);
  TLog::Global().Debug("TUniDBReader.OpenFirst");
  TLog::Global().Debug(FSql);
  FValueClasses.clear();
  FQuery->Close();
  FQuery->SetUniDirectional(true);
  // The statement runs as written: a ":" in it is no parameter.
  FQuery->SetParamCheck(false);
  FQuery->SetSQL(FSql);
  try {
    FQuery->Open();
  } catch (const std::exception& e) {
    if (std::string(dbtext::TrimBlanks(e.what())) == "Invalid expression") FQuery->Open();
  }
  if (FColumnNames.empty() && FQuery->Active()) FColumnNames = FQuery->FieldNames();
  CountRows();
  FRowIndex = 1;
}

void TUniDBReader::CountRows() {
  if (FHelper && FHelper->CanCountRecords(FQuery->Connection(), FSql) && FQuery->Active()) {
    try {
      const std::int64_t count = FQuery->RecordCount();
      if (count >= 0) {
        FTotalRows = count;
        return;
      }
    } catch (const std::exception&) {
      // The count statement below serves instead.
    }
  }
  const std::string sql = "select count(1) from (" + FSql + ") a";
  auto query = std::make_unique<TUniQuery>(FQuery->Connection());
  try {
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->Open();
    FTotalRows = std::stoll(std::string(query->AsText(0)));
  } catch (const std::exception& e) {
    TLog::Global().Debug("count query error: " + sql + "\r\n" + e.what());
    FTotalRows = -1;
  }
  query->Close();
}

void TUniDBReader::GotoIndex(std::int64_t row) {
  TLog::Global().Debug("TUniDBReader.GotoIndex, param index: " + std::to_string(row) +
                       ", self index: " + std::to_string(FRowIndex) +
                       ", RecNo: " + std::to_string(FQuery ? FQuery->RecNo() : 0));
  if (row == 1 && row != FRowIndex) {
    if (!FQuery) throw Exception("Query is nil");
    if (!FQuery->Active()) throw Exception("Query is not active");
    if (FQuery->Eof()) throw Exception("Query is end");
  }
  while (FRowIndex < row && HasNext()) Next();
}

bool TUniDBReader::HasNext() { return FQuery->Active() && !FQuery->Eof(); }

void TUniDBReader::Next() {
  ++FRowIndex;
  FQuery->Next();
}

std::string TUniDBReader::GetFieldName(int column) { return FQuery->Field(static_cast<size_t>(column)).Name; }

TFieldType TUniDBReader::GetFieldKind(int column) { return FQuery->Field(static_cast<size_t>(column)).DataType; }

void TUniDBReader::TakeValueClasses() {
  const size_t count = FQuery->FieldCount();
  FValueClasses.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const TFieldType kind = FQuery->Field(i).DataType;
    // Binary data stays bytes; a typed date keeps that knowledge, so the
    // writers never read it as a "no date" placeholder.
    FValueClasses[i] = IsBinaryKind(kind) ? TValueClass::Binary
                       : IsDateKind(kind) ? TValueClass::Date
                                          : TValueClass::Text;
  }
}

TFieldValue TUniDBReader::GetValue(int column) {
  const auto i = static_cast<size_t>(column);
  if (FQuery->IsNull(i)) return TFieldValue::Null();
  // Dates, times and numbers come in the layer's exact text forms
  // ("yyyy-mm-dd hh:nn:ss" with zero-padded fractions where the column has
  // them).
  const std::string_view text = FQuery->AsText(i);
  if (i >= FValueClasses.size()) TakeValueClasses();
  switch (FValueClasses[i]) {
    case TValueClass::Binary: return TFieldValue::Binary(text);
    case TValueClass::Date: return TFieldValue::Date(text);
    case TValueClass::Text: break;
  }
  return TFieldValue::Text(text);
}

bool TUniDBReader::FilteredIsPlainValue() { return !FBlobUnload || !FBlobUnload->ToSeparateFile; }

TFieldValue TUniDBReader::FilteredValue(int column) {
  const TFieldValue value = GetValue(column);
  TBlobUnloadOptions* unload = FBlobUnload;
  if (!unload || !unload->ToSeparateFile || value.IsNull()) return value;
  const TFieldType kind = FQuery->Field(static_cast<size_t>(column)).DataType;
  if (kind == ftVarBytes || !IsLobKind(kind)) return value;
  FPathBuffer = unload->SaveBlob(FRowIndex, GetFieldName(column), value.Data);
  return TFieldValue::Text(FPathBuffer);
}

void TUniDBReader::SetFetchRows(int rows) { FQuery->SetFetchRows(rows); }

int TUniDBReader::GetFetchRows() { return FQuery->FetchRows(); }

}  // namespace tavrel
