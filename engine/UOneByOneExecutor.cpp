#include "engine/UOneByOneExecutor.h"

#include <charconv>

#include "app/UException.h"
#include "db/UDBHelper.h"
#include "db/UDBObjectFactory.h"
#include "engine/USqlCreator.h"
#include "log/ULogger.h"
#include "platform/dac/UUniParams.h"
#include "platform/dac/UUniQuery.h"

namespace tavrel {

using namespace dac;

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Empty, "-", "--" or "N/A": no number.
bool IsEmptyNumber(std::string_view v) { return v.empty() || v == "-" || v == "--" || EqualNoCase(v, "N/A"); }

// The text between the first "(" and the following ")", when there is a "(".
std::string_view Unwrap(std::string_view v) {
  const size_t open = v.find('(');
  if (open == std::string_view::npos) return v;
  const size_t close = v.find(')', open + 1);
  return v.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
}

// The standard boolean words and numbers; false when the text is none.
bool ReadBoolean(std::string_view v, bool& out) {
  for (std::string_view yes : {"true", "yes", "on", "y", "t"})
    if (EqualNoCase(v, yes)) return out = true, true;
  for (std::string_view no : {"false", "no", "off", "n", "f"})
    if (EqualNoCase(v, no)) return out = false, true;
  double number = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  out = number != 0;
  return true;
}

bool OptionIsTrue(std::string_view v) {
  return EqualNoCase(v, "true") || v == "1" || v == "-1" || EqualNoCase(v, "yes");
}

// A text made only of the characters a typed date or time column's text
// holds: digits, "-", ":", "." and blanks.
bool IsPlainDateText(std::string_view v) {
  for (const char ch : v)
    if (!((ch >= '0' && ch <= '9') || ch == '-' || ch == ':' || ch == '.' || ch == ' ')) return false;
  return true;
}

// Whether `part` lies within `whole` (a view of a view).
bool Within(std::string_view part, std::string_view whole) {
  return !whole.empty() && part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

TOneByOneExecutor::TOneByOneExecutor() = default;
TOneByOneExecutor::~TOneByOneExecutor() = default;

void TOneByOneExecutor::SetQuery(TUniQuery* query) {
  TDBWriteExecutor::SetQuery(query);
  FHelper.reset();
  if (query && query->Connection())
    FHelper = TDBObjectFactory::CreateRoleObject<TDBHelper>(query->Connection()->ProviderName(), "DBHelper");
}

std::string TOneByOneExecutor::StatementSql() { return FCreator->GetSql(); }

void TOneByOneExecutor::Start() {
  FDateValues.clear();
  TUniConnection* connection = FQuery->Connection();
  FProviderName = dbtext::LowerText(connection->ProviderName());
  FCommitCount = FHelper->GetCommitCount();
  FUseUnicode = OptionIsTrue(connection->SpecificOptions().Values("UseUnicode"));
  FUseTransaction = FHelper->UseTransaction();
  if (FUseTransaction && connection->InTransaction()) connection->Rollback();
  FQuery->Unprepare();
  FQuery->SetSQL(StatementSql());
  try {
    // Prepared also with large-object columns: this data-access layer binds
    // them like any value, and preparing builds the parameter objects the
    // strategy keeps for the whole run.
    FQuery->Prepare();
    if (FUseTransaction) connection->StartTransaction();
    const int count = FCreator->GetColumnCount();
    FParams.assign(static_cast<size_t>(count), nullptr);
    FFieldTypes.assign(static_cast<size_t>(count), ftUnknown);
    FBindClasses.assign(static_cast<size_t>(count), TBindClass::Text);
    FNullMarkers.assign(static_cast<size_t>(count), std::string());
    FHasNullMarker.assign(static_cast<size_t>(count), 0);
    FDateFormats.assign(static_cast<size_t>(count), std::string());
    FKeepsTypedDates.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      const auto c = static_cast<size_t>(i);
      FParams[c] = &FQuery->ParamByName(FCreator->GetColumnParamName(i));
      FFieldTypes[c] = FCreator->GetFieldType(i);
      FBindClasses[c] = BindClassOf(FFieldTypes[c]);
      if (FFieldNames && c < FFieldNames->size()) {
        FHasNullMarker[c] = FCreator->NullMarkerOf(FieldName(i), FNullMarkers[c]) ? 1 : 0;
        if (FBindClasses[c] == TBindClass::Date) {
          FDateFormats[c] = FCreator->DateFormatOf(FieldName(i));
          FKeepsTypedDates[c] = FCreator->KeepsTypedDates(FDateFormats[c]) ? 1 : 0;
        }
      }
    }
  } catch (const std::exception& e) {
    throw Exception(FQuery->SQL() + "\r\n" + e.what());
  }
}

TOneByOneExecutor::TBindClass TOneByOneExecutor::BindClassOf(TFieldType kind) {
  if (IsBinaryKind(kind)) return TBindClass::Binary;
  if (IsCharLobKind(kind)) return TBindClass::CharLob;
  if (IsIntegerKind(kind)) return TBindClass::Integer;
  if (IsFloatKind(kind)) return TBindClass::Float;
  if (kind == ftBoolean) return TBindClass::Boolean;
  if (IsDateKind(kind)) return TBindClass::Date;
  return TBindClass::Text;
}

void TOneByOneExecutor::SetValue(std::int64_t row, int column, const TFieldValue& value) {
  FKeepDateValues = row <= 20;
  try {
    BindValue(column, value);
  } catch (const std::exception& e) {
    throw Exception(ErrorPrefix() + FieldName(column) + "\r\n" + e.what());
  }
}

void TOneByOneExecutor::BindValue(int column, const TFieldValue& value) {
  const auto c = static_cast<size_t>(column);
  TUniParam& p = *FParams[c];
  const TFieldType kind = FFieldTypes[c];
  const TBindClass bind = FBindClasses[c];
  p.Clear();
  // SQL NULL stays NULL; a text is NULL only when the user made it the
  // column's null marker.
  if (value.IsNull() ||
      (!value.IsBinary() && FHasNullMarker[c] && TSqlCreator::MatchesNullMarker(value.Data, FNullMarkers[c]))) {
    p.SetNull(kind);
    return;
  }
  // Binary columns take the bytes as they are.
  if (bind == TBindClass::Binary) {
    p.SetAsBytes(value.Data);
    p.SetDataType(kind);
    return;
  }
  const std::string_view text = ValueText(value, FHexText);
  // A text that lies in the value's own bytes is bound without a copy: they
  // stay as they are until the row is written (TDataWriter). Texts in this
  // strategy's or the builder's buffers, which the next column may reuse,
  // are copied.
  const std::string_view own = value.IsBinary() ? std::string_view() : value.Data;
  if (bind == TBindClass::CharLob) {
    if (Within(text, own)) p.SetAsStringRef(text);
    else p.SetAsString(text);
    p.SetDataType(kind);
    return;
  }
  if (bind == TBindClass::Integer || bind == TBindClass::Float) {
    const std::string_view v = Unwrap(dbtext::TrimBlanks(text));
    if (IsEmptyNumber(dbtext::TrimBlanks(text))) {
      p.SetNull(kind);
      return;
    }
    // Number text with "." as the separator, bound as text of the column's
    // kind: the database reads it exactly (Decimal and Currency digit for
    // digit, 64-bit integers without a double) and refuses what the column
    // cannot hold.
    const std::string_view r = FCreator->ParseSqlNumber(column, v, FNumber);
    std::int32_t small = 0;
    if (bind == TBindClass::Integer && r.size() <= 9) {
      const auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), small);
      if (ec == std::errc() && end == r.data() + r.size()) {
        p.SetAsInteger(small);
        return;
      }
    }
    if (Within(r, own)) p.SetAsStringRef(r);
    else p.SetAsString(r);
    p.SetDataType(kind);
    return;
  }
  if (bind == TBindClass::Boolean) {
    const std::string_view v = dbtext::TrimBlanks(text);
    if (v.empty() || EqualNoCase(v, "N/A")) {
      p.SetNull(kind);
      return;
    }
    bool b = false;
    if (!ReadBoolean(v, b)) throw Exception("The value '" + std::string(v) + "' is no boolean");
    p.SetAsBoolean(b);
    return;
  }
  if (bind == TBindClass::Date) {
    const std::string_view v = dbtext::TrimBlanks(text);
    if (FKeepDateValues) {
      FDateValues += FieldName(column);
      FDateValues += "=>\"";
      FDateValues += v;
      FDateValues += "\"    ";
    }
    if (TSqlCreator::IsNullDate(v, value.TypedDate)) {
      p.SetNull(kind);
      return;
    }
    // A typed date's text where the column's format leaves such texts as
    // they are goes as it stands.
    if (value.TypedDate && FKeepsTypedDates[c] && IsPlainDateText(v)) {
      if (Within(v, own)) p.SetAsStringRef(v);
      else p.SetAsString(v);
      return;
    }
    // The parser's result lives in its own buffer; when it left the value
    // as it was, the value's bytes serve.
    const std::string_view date = FCreator->ParseDateWithFormat(v, FDateFormats[c]);
    if (date == v && Within(v, own)) p.SetAsStringRef(v);
    else p.SetAsString(date);
    return;
  }
  const bool ref = Within(text, own);
  if (FUseUnicode) {
    if (ref) p.SetAsWideStringRef(text);
    else p.SetAsWideString(text);
  } else {
    if (ref) p.SetAsStringRef(text);
    else p.SetAsString(text);
  }
}

void TOneByOneExecutor::WriteRow(std::int64_t row) {
  FRowNo = row;
  try {
    FQuery->Execute();
    if (FUseTransaction && (row + 1) % FCommitCount == 0) {
      FQuery->Connection()->Commit();
      FQuery->Connection()->StartTransaction();
    }
  } catch (const std::exception& e) {
    if (row <= 20 && !FDateValues.empty()) {
      TLog::Global().Error("In TUniDBWriter.Write, All Date: " + FDateValues);
      FDateValues.clear();
    }
    FDateValues.clear();
    throw Exception(FQuery->SQL() + "\r\n" + e.what());
  }
  FDateValues.clear();
}

void TOneByOneExecutor::Finish() {
  if (FUseTransaction && FQuery->Connection()->InTransaction()) FQuery->Connection()->Commit();
  FQuery->Unprepare();
  FDateValues.clear();
}

}  // namespace tavrel
