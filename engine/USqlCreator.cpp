#include "engine/USqlCreator.h"

#include <algorithm>
#include <charconv>

#include "app/UException.h"
#include "db/UDBHelper.h"
#include "db/UDBObjectFactory.h"
#include "engine/UTableStruct.h"
#include "log/ULogger.h"
#include "parse/UConvertError.h"

namespace tavrel {

using namespace dac;

namespace {

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80);
}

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

bool Contains(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return EqualNoCase(s, name); });
}

// Lower-cased and trimmed, into `out`.
std::string_view LowerTrim(std::string_view text, std::string& out) {
  text = dbtext::TrimBlanks(text);
  out.assign(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Every "'&" becomes "&"; with `lineBreaks` every CR and LF becomes a blank.
void CleanNumberOrDate(std::string_view value, std::string& out) {
  out.clear();
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\'' && i + 1 < value.size() && value[i + 1] == '&') continue;
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
}

// A plain SQL number: sign, digits, one point, an exponent. Anything else
// must never stand unquoted in a statement.
bool IsSqlNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// TSqlTemplate

void TSqlTemplate::Parse(std::string text, const std::vector<std::string>& expressions,
                         const std::vector<std::string>& paramNames) {
  FText = std::move(text);
  FSegments.clear();
  FColumns.assign(paramNames.size(), {});
  FPlaceholders.clear();
  for (size_t c = 0; c < paramNames.size(); ++c) {
    FPlaceholders.push_back(":" + paramNames[c]);
    const std::string& e = c < expressions.size() ? expressions[c] : FPlaceholders.back();
    const size_t at = e.find(FPlaceholders.back());
    if (at != std::string::npos) {
      FColumns[c].Prefix = e.substr(0, at);
      FColumns[c].Suffix = e.substr(at + FPlaceholders.back().size());
    }
  }
  // Candidates: each column's whole expression (when it is more than the
  // placeholder) and its bare placeholder.
  struct TCandidate {
    std::string_view Text;
    int Column;
    bool Expression;
  };
  std::vector<TCandidate> candidates;
  for (size_t c = 0; c < paramNames.size(); ++c) {
    if (c < expressions.size() && expressions[c] != FPlaceholders[c] && !expressions[c].empty())
      candidates.push_back({expressions[c], static_cast<int>(c), true});
    candidates.push_back({FPlaceholders[c], static_cast<int>(c), false});
  }
  // Longest first, so the longer of two names sharing a beginning wins.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TCandidate& a, const TCandidate& b) { return a.Text.size() > b.Text.size(); });
  size_t start = 0;
  size_t i = 0;
  while (i < FText.size()) {
    const TCandidate* hit = nullptr;
    const char first = FText[i];
    for (const TCandidate& cand : candidates) {
      if (cand.Text.empty() || cand.Text[0] != first) continue;
      if (FText.compare(i, cand.Text.size(), cand.Text) != 0) continue;
      const size_t end = i + cand.Text.size();
      if (IsIdentChar(cand.Text.back()) && end < FText.size() && IsIdentChar(FText[end])) continue;
      hit = &cand;
      break;
    }
    if (!hit) {
      ++i;
      continue;
    }
    FSegments.push_back({start, i - start, hit->Column, hit->Expression});
    i += hit->Text.size();
    start = i;
  }
  FSegments.push_back({start, FText.size() - start, -1, false});
}

void TSqlTemplate::Reset() {
  for (TColumn& c : FColumns) c.Set = false;
}

std::string& TSqlTemplate::Literal(int column, bool wholeExpression) {
  TColumn& c = FColumns[static_cast<size_t>(column)];
  c.Set = true;
  c.Whole = wholeExpression;
  c.Literal.clear();
  return c.Literal;
}

void TSqlTemplate::Build(std::string& out) const {
  out.clear();
  for (const TSegment& s : FSegments) {
    out.append(FText, s.Start, s.Length);
    if (s.Column < 0) continue;
    const TColumn& c = FColumns[static_cast<size_t>(s.Column)];
    if (!c.Set) {
      // Not set: the slot's text stays as it was.
      if (s.Expression) out += c.Prefix;
      out += FPlaceholders[static_cast<size_t>(s.Column)];
      if (s.Expression) out += c.Suffix;
    } else if (c.Whole || !s.Expression) {
      out += c.Literal;
    } else {
      out += c.Prefix;
      out += c.Literal;
      out += c.Suffix;
    }
  }
}

std::string TSqlTemplate::Build() const {
  std::string out;
  Build(out);
  return out;
}

// ---------------------------------------------------------------------------
// TSqlCreator

TSqlCreator::TSqlCreator() = default;
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetTableStruct(TTableStruct* structure) {
  FTableStruct = structure;
  FHelper = structure ? TDBObjectFactory::CreateRoleObject<TDBHelper>(structure->GetDBType(), "DBHelper") : nullptr;
  FPostgres = structure && dbtext::LowerText(structure->GetDBType()).find("postgres") != std::string::npos;
}

void TSqlCreator::Prepare() {
  FTableStruct->Parser().ResetCaches();
  BuildParamNames();
  ClassifyFields();
  FNumberFormats.assign(FParamNames.size(), parse::nfUndefined);
  BuildValueExpressions();
}

void TSqlCreator::BuildParamNames() {
  FParamNames.clear();
  std::unordered_set<std::string> taken;
  static constexpr std::string_view kToUnderscore = ".-:\"\\?|`~!@#$%^&*()[]<>' ";
  for (const std::string& field : FTableStruct->FieldNames()) {
    std::string name;
    for (char c : field) {
      if (c == '\r' || c == '\n') continue;
      name += kToUnderscore.find(c) != std::string_view::npos ? '_' : c;
    }
    if (const size_t slash = name.find('/'); slash != std::string::npos) name.resize(slash);
    std::string candidate = ("p_" + name).substr(0, 28) + "_0";
    while (taken.count(candidate)) {
      const std::string head = candidate.substr(0, 26);
      int number = 1;
      if (candidate.size() > 26 && candidate[26] == '_') {
        const std::string_view rest = std::string_view(candidate).substr(27);
        int k = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), k);
        if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) number = k + 1;
      }
      char digits[16];
      std::snprintf(digits, sizeof digits, "%03d", number);
      candidate = head + "_" + digits;
    }
    taken.insert(candidate);
    FParamNames.push_back(std::move(candidate));
  }
}

void TSqlCreator::ClassifyFields() {
  FDateColumns.clear();
  FNumericColumns.clear();
  FLobColumns.clear();
  FBinaryLob = false;
  const auto& fields = FTableStruct->FieldNames();
  FColumnClass.assign(fields.size(), TColumnClass::Other);
  FKinds.assign(fields.size(), ftUnknown);
  bool anyKind = false;
  for (const std::string& f : fields) anyKind = anyKind || FTableStruct->HasFieldKind(f);
  if (!anyKind) {
    for (const auto& [name, format] : FTableStruct->Formats()) FDateColumns.push_back(name);
    FNumericColumns = !FPreferredNumeric.empty() ? FPreferredNumeric : FTableStruct->NumericColumns();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (Contains(FDateColumns, fields[i])) FColumnClass[i] = TColumnClass::Date;
      else if (Contains(FNumericColumns, fields[i])) FColumnClass[i] = TColumnClass::Numeric;
    }
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldType kind = FTableStruct->GetFieldKind(fields[i]);
    FKinds[i] = kind;
    if (IsDateKind(kind)) {
      FDateColumns.push_back(fields[i]);
      FColumnClass[i] = TColumnClass::Date;
    } else if (IsNumericKind(kind)) {
      FNumericColumns.push_back(fields[i]);
      FColumnClass[i] = TColumnClass::Numeric;
    } else if (IsLobKind(kind)) {
      FLobColumns.push_back(fields[i]);
      FColumnClass[i] = TColumnClass::Lob;
      if (IsBinaryLobKind(kind)) FBinaryLob = true;
    } else if (kind == ftBoolean) {
      FColumnClass[i] = TColumnClass::Boolean;
    }
  }
}

std::string TSqlCreator::DateExpression(size_t i) const {
  const std::string& field = FTableStruct->FieldNames()[i];
  const std::string plain = ":" + FParamNames[i];
  if (!FHelper->NeedStringToDateFunction()) return plain;
  const TFieldType kind = FKinds[i] != ftUnknown ? FKinds[i] : ftDateTime;
  const std::string f = FTableStruct->Parser().GetFunctionFormat(FTableStruct->Formats().Values(field), kind);
  if (dbtext::TrimBlanks(f).empty() || dbtext::LowerText(f) == "auto detect") return plain;
  if (const size_t at = f.find("ParamName"); at != std::string::npos)
    return f.substr(0, at) + plain + f.substr(at + 9);
  return FHelper->GetStringToDateFunction(kind) + "(" + plain + ",'" + f + "')";
}

void TSqlCreator::BuildValueExpressions() {
  FValueExpressions.clear();
  const auto& fields = FTableStruct->FieldNames();
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& p = FParamNames[i];
    const std::string d = FTableStruct->DBFieldTypes().Values(fields[i]);
    if (FColumnClass[i] == TColumnClass::Lob)
      FValueExpressions.push_back(d.empty() ? ":" + p : FHelper->GetParamNameWithFormat(p, d));
    else if (FColumnClass[i] == TColumnClass::Date)
      FValueExpressions.push_back(DateExpression(i));
    else
      FValueExpressions.push_back(d.empty() ? ":" + p : FHelper->GetParamName(p, d));
  }
}

std::string TSqlCreator::GetQualifiedTableName() const {
  return FHelper->GetQualifiedName(FTableStruct->GetSchemaName(), FTableStruct->GetTableName());
}

std::string TSqlCreator::GetSql() {
  Prepare();
  const std::string mode = dbtext::LowerText(FTableStruct->GetWriteMode());
  if (mode == "update") return GetUpdateSql();
  if (mode == "upsert")
    return FHelper->GetUpsertSql(FTableStruct->GetSchemaName(), FTableStruct->GetTableName(), {}, FValueExpressions,
                                 FTableStruct->FieldNames(), FTableStruct->GetUpdateKey());
  return GetInsertSql();
}

std::string TSqlCreator::GetInsertSql() const {
  std::string columns, values;
  const auto& fields = FTableStruct->FieldNames();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) {
      columns += ',';
      values += ',';
    }
    columns += FHelper->QuoteName(fields[i]);
    values += i < FValueExpressions.size() ? FValueExpressions[i] : ":" + FParamNames[i];
  }
  return "insert into " + GetQualifiedTableName() + " (" + columns + ") \r\n  values (" + values + ") ";
}

std::string TSqlCreator::GetInsertParamSql() {
  Prepare();
  std::string columns, values;
  const auto& fields = FTableStruct->FieldNames();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) {
      columns += ',';
      values += ',';
    }
    columns += FHelper->QuoteName(fields[i]);
    values += ":" + fields[i];
  }
  return "insert into " + GetQualifiedTableName() + " (" + columns + ") \r\n  values (" + values + ") ";
}

std::string TSqlCreator::GetUpdateSql() const {
  std::string sets, where;
  const auto& fields = FTableStruct->FieldNames();
  const std::string& key = FTableStruct->GetUpdateKey();
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& e = i < FValueExpressions.size() ? FValueExpressions[i] : ":" + FParamNames[i];
    if (EqualNoCase(fields[i], key))
      where = "where " + FHelper->QuoteName(fields[i]) + "=" + e + " ";
    else
      sets += FHelper->QuoteName(fields[i]) + "=" + e + ",";
  }
  if (!sets.empty()) sets.pop_back();
  return "update " + GetQualifiedTableName() + " set " + sets + "\r\n" + where;
}

std::string TSqlCreator::GetTruncateSql() const { return "truncate table " + GetQualifiedTableName(); }
std::string TSqlCreator::GetDeleteSql() const { return "delete from " + GetQualifiedTableName(); }

void TSqlCreator::MakeTemplate(std::string text, TSqlTemplate& out) const {
  out.Parse(std::move(text), FValueExpressions, FParamNames);
}

TFieldType TSqlCreator::GetFieldType(int column) const {
  return FTableStruct->GetFieldKind(FTableStruct->FieldNames()[static_cast<size_t>(column)]);
}

const std::string& TSqlCreator::GetFieldName(int column) const {
  return FTableStruct->FieldNames()[static_cast<size_t>(column)];
}

int TSqlCreator::GetColumnCount() const { return static_cast<int>(FParamNames.size()); }

bool TSqlCreator::IsNullMarker(std::string_view fieldName, std::string_view value) const {
  const int at = FTableStruct->NullMarkers().IndexOfName(fieldName);
  if (at < 0) return false;
  return MatchesNullMarker(value, FTableStruct->NullMarkers()[static_cast<size_t>(at)].second);
}

bool TSqlCreator::NullMarkerOf(std::string_view fieldName, std::string& marker) const {
  const int at = FTableStruct->NullMarkers().IndexOfName(fieldName);
  if (at < 0) return false;
  marker = FTableStruct->NullMarkers()[static_cast<size_t>(at)].second;
  return true;
}

bool TSqlCreator::MatchesNullMarker(std::string_view value, std::string_view marker) {
  return EqualNoCase(value, marker);
}

bool TSqlCreator::IsNullDate(std::string_view value, bool typedDate) {
  // Every text of the lists below starts with "-", "n", "N", "0" or "1" (the
  // base dates, only for texts): a date that starts with another digit is
  // none of them.
  if (!value.empty() && value.front() >= (typedDate ? '1' : '2') && value.front() <= '9') return false;
  if (value.empty() || value == "-" || value == "--" || value == "null" || EqualNoCase(value, "N/A")) return true;
  static constexpr std::string_view kZeroDates[] = {"0000-00-00 00:00:00.0", "00-00-0000", "0/0/0 0:0:0.0"};
  if (std::find(std::begin(kZeroDates), std::end(kZeroDates), value) != std::end(kZeroDates)) return true;
  // Base dates of platforms whose empty date was day 0. In a text they may
  // mean "no date"; from a typed date column they are real dates, and
  // turning them into NULL would lose them silently.
  if (typedDate) return false;
  static constexpr std::string_view kBaseDates[] = {"1899-12-31", "1899-12-31 00:00:00", "1900-01-01",
                                                    "1900-01-01 00:00:00"};
  return std::find(std::begin(kBaseDates), std::end(kBaseDates), value) != std::end(kBaseDates);
}

std::string_view TSqlCreator::ParseNumber(int column, std::string_view value, std::string_view target,
                                          std::string& out) {
  const auto i = static_cast<size_t>(column);
  if (FNumberFormats[i] == parse::nfUndefined) {
    FNumberFormats[i] = FNumberParser.DetectFormat(value);
    TLog::Global().Debug("In TSqlCreator.ParseNumber, " + GetFieldName(column) + " => " +
                         std::string(parse::NumberFormatName(FNumberFormats[i])));
  }
  FNumberParser.ConvertNumber(value, FNumberFormats[i], target, out);
  return out;
}

std::string_view TSqlCreator::ParseSqlNumber(int column, std::string_view value, std::string& out) {
  const parse::TNumberFormat format = FNumberFormats[static_cast<size_t>(column)];
  // The plain notation rewrites a value only by dropping ",", stripping
  // enclosing quotes and trimming characters up to the blank.
  if (format == parse::nfNormal && !value.empty() && static_cast<unsigned char>(value.front()) > 32 &&
      static_cast<unsigned char>(value.back()) > 32) {
    bool plain = true;
    for (const char c : value) {
      if (c == ',' || c == '\'' || c == '"') {
        plain = false;
        break;
      }
    }
    if (plain) return value;
  }
  return ParseNumber(column, value, "SQL", out);
}

std::string TSqlCreator::ParseNumber(int column, std::string_view value, std::string_view target) {
  std::string out;
  ParseNumber(column, value, target, out);
  return out;
}

std::string_view TSqlCreator::ParseDate(std::string_view fieldName, std::string_view value) {
  const int at = FTableStruct->Formats().IndexOfName(fieldName);
  const std::string_view format = at < 0 ? std::string_view() : FTableStruct->Formats()[static_cast<size_t>(at)].second;
  return FTableStruct->Parser().NormalizeDate(value, format);
}

std::string TSqlCreator::DateFormatOf(std::string_view fieldName) const {
  const int at = FTableStruct->Formats().IndexOfName(fieldName);
  return at < 0 ? std::string() : FTableStruct->Formats()[static_cast<size_t>(at)].second;
}

std::string_view TSqlCreator::ParseDateWithFormat(std::string_view value, std::string_view format) {
  return FTableStruct->Parser().NormalizeDate(value, format);
}

bool TSqlCreator::KeepsTypedDates(std::string_view format) { return FTableStruct->Parser().KeepsTypedDates(format); }

double TSqlCreator::DecodeDate(int column, std::string_view value) {
  const std::string& field = GetFieldName(column);
  std::string format = FTableStruct->Formats().Values(field);
  if (format.empty()) {
    format = FTableStruct->Parser().DetectValueFormat(value);
    FTableStruct->Formats().SetValues(field, format);
  }
  return FTableStruct->Parser().DecodeDateTime(value, format);
}

void TSqlCreator::SetSqlValue(TSqlTemplate& statement, int column, const TFieldValue& value) {
  const auto i = static_cast<size_t>(column);
  const std::string& field = GetFieldName(column);
  const TColumnClass cls = FColumnClass[i];
  const bool isNull = value.IsNull() || (cls != TColumnClass::Boolean && IsNullMarker(field, value.Data));
  if (isNull) {
    // SQL NULL; for a date column it replaces the whole value expression.
    statement.Literal(column, cls == TColumnClass::Date) = "null";
    return;
  }
  std::string_view v = value.Data;
  if (value.IsBinary()) {
    if (IsBinaryKind(FKinds[i])) {
      if (!FHelper->BinaryLiteral(value.Data, statement.Literal(column, false)))
        throw Exception("Column " + field + ": this SQL dialect has no literal for binary data (" +
                        std::to_string(value.Data.size()) + " bytes)");
      return;
    }
    FScratch2.clear();
    AppendHex(value.Data, FScratch2);
    v = FScratch2;
  }
  switch (cls) {
    case TColumnClass::Date: {
      CleanNumberOrDate(v, FScratch);
      std::string tested;
      LowerTrim(FScratch, tested);
      if (IsNullDate(tested, value.TypedDate)) {
        statement.Literal(column, true) = "null";
        return;
      }
      const std::string special = FHelper->GetSpecialDateValue();
      if (!special.empty() && tested == special) {
        statement.Literal(column, true) = tested;
        return;
      }
      const std::string_view date = ParseDate(field, FScratch);
      std::string& lit = statement.Literal(column, false);
      lit = "'";
      lit += FHelper->EscapeString(date);
      lit += "'";
      return;
    }
    case TColumnClass::Boolean: {
      if (v.empty()) {
        statement.Literal(column, false) = "null";
        return;
      }
      const std::string_view n = ParseNumber(column, v, "SQL", FScratch);
      long long number = 0;
      const std::string_view t = dbtext::TrimBlanks(n);
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
      if (ec != std::errc() || end != t.data() + t.size() || t.empty())
        throw parse::EConvertError("'" + std::string(n) + "' is not a valid integer value");
      if (FPostgres)
        statement.Literal(column, false) = number != 0 ? "True" : "False";
      else
        statement.Literal(column, false) = std::to_string(number);
      return;
    }
    case TColumnClass::Numeric: {
      CleanNumberOrDate(v, FScratch);
      std::string w;
      LowerTrim(FScratch, w);
      std::string_view number = FScratch;
      if (const size_t open = w.find('('); open != std::string::npos) {
        const size_t close = w.find(')', open + 1);
        FScratch = w.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        number = FScratch;
      }
      if (w == "null" || w == "n/a" || w == "na" || w == "nan" || w == "-" || w == "--" || w.empty()) {
        statement.Literal(column, false) = "null";
        return;
      }
      std::string& lit = statement.Literal(column, false);
      const std::string copy(number);
      ParseNumber(column, copy, "SQL", lit);
      // The literal stands unquoted in the statement: only a plain number may.
      if (!IsSqlNumber(dbtext::TrimBlanks(lit)))
        throw Exception("Column " + field + ": the value '" + std::string(v) + "' is not a number");
      return;
    }
    default: {
      std::string& lit = statement.Literal(column, false);
      lit = "'";
      lit += FHelper->EscapeString(v);
      lit += "'";
      return;
    }
  }
}

}  // namespace tavrel
