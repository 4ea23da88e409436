#include "schema/UTableCreator.h"

#include "app/USettings.h"
#include "db/USqlExecutor.h"
#include "parse/UParseText.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

constexpr const char* kCrLf = "\r\n";

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && dbtext::LowerText(a) == dbtext::LowerText(b);
}

bool ContainsNoCase(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameNoCase(s, name); });
}

// The first `n` characters of a UTF-8 text.
std::string CutChars(std::string_view text, int n) {
  if (n <= 0) return {};
  if (parse::Utf8Length(text) <= static_cast<std::size_t>(n)) return std::string(text);
  return std::string(parse::Utf8Sub(text, 1, static_cast<std::size_t>(n)));
}

std::string RemoveAll(std::string text, std::string_view what) { return dbtext::ReplaceAll(text, what, ""); }

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Index and key names stand unquoted in the statements; characters that
// would end or change the statement become "_" (letters of other scripts,
// digits and "_" stay).
std::string PlainObjectName(std::string name) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && c != '_') c = '_';
  }
  return name;
}

}  // namespace

TTableCreator::TTableCreator()
    : FQuoteChars{"\"", "[", "]"},
      FInvalidChars{"(", ")", "'", "#", "$"},
      FSeparatorChars{" ", "\t", "|", "/", ".", ",", ";", ":", "-", "+", "<br/>", "<br>"},
      FFullWidthChars{"\xEF\xBC\x88", "\xEF\xBC\x89"},  // U+FF08, U+FF09
      FRandom(20240101u) {}

TTableCreator::~TTableCreator() = default;

void TTableCreator::Initialize() {
  FFieldInfo.Clear();
  FillDataTypes();
  FillLobTypes();
  FHelper = CreateHelper();
  FFieldTypeModes = {dbtext::LowerText(FDefaultTypeText), dbtext::LowerText(FHelper->GetClobTypeName())};
  if (!DefaultFieldType().empty()) FDefaultTypeText = DefaultFieldType();
}

TTableInfo& TTableCreator::RequireTableInfo() const {
  if (!FTableInfo) throw Exception("TTableCreator: no table description set");
  return *FTableInfo;
}

std::string TTableCreator::GetTableName() const {
  const TTableInfo& info = RequireTableInfo();
  const std::string_view trimmedSchema = dbtext::TrimBlanks(info.SchemaName);
  const std::string table = QuoteIdentifier(dbtext::TrimBlanks(info.TableName));
  return trimmedSchema.empty() ? table : QuoteIdentifier(trimmedSchema) + "." + table;
}

std::string TTableCreator::QuoteIdentifier(std::string_view name) const {
  std::string clean(name);
  for (std::string_view q : {"\"", "[", "]", "`"}) clean = RemoveAll(std::move(clean), q);
  return FHelper->QuoteName(clean);
}

void TTableCreator::BuildSql() {
  RequireTableInfo();
  PrepareKeys();
  BuildColumnNames();
  BuildCreateSql();
  BuildIndexSqls();
}

void TTableCreator::Run(const std::string& sql) {
  if (!FExecutor) throw Exception("TTableCreator: no SQL executor set");
  FExecutor->Execute(sql);
}

bool TTableCreator::CreateTable() {
  BuildSql();
  BeforeExecute();
  Run(FCreateSql);
  AfterExecute();
  return true;
}

void TTableCreator::CreateIndexes() {
  for (const auto& sql : FIndexSqls) Run(sql);
}

bool TTableCreator::CreateTableWithIndexes() {
  BuildSql();
  BeforeExecute();
  Run(FCreateSql);
  for (const auto& sql : FIndexSqls) Run(sql);
  AfterExecute();
  return true;
}

std::string TTableCreator::GetSql() const {
  std::string out = FCreateSql + kCrLf;
  for (const auto& sql : FIndexSqls) out += sql + kCrLf;
  return out;
}

void TTableCreator::PrepareKeys() {
  TTableInfo& info = RequireTableInfo();
  // The description's not-null flags (the source's NOT NULL, or what the
  // user ticked in the create-table dialog) stay: a created table keeps its
  // source's required columns. Keys add theirs. A single-column unique index
  // makes its column not null only where the description says nothing about
  // the column: a column the source declares nullable keeps its NULLs (MySQL
  // and Access unique indexes both take any number of them), so its rows
  // still load.
  for (const auto& [column, flag] : info.PrimaryKeys)
    if (FlagFromText(flag)) info.NotNulls.SetValues(column, "-1");
  for (const auto& [index, columns] : info.IndexColumns)
    if (info.IndexTypes.Values(index) == "UNIQUE" && columns.find(',') == std::string::npos &&
        !info.NotNulls.Contains(columns))
      info.NotNulls.SetValues(columns, "-1");
}

void TTableCreator::BuildColumnNames() {
  const TTableInfo& info = RequireTableInfo();
  const int max = GetMaxFieldNameLength();
  FColumnNames.clear();
  for (const auto& column : info.Columns) {
    std::string name = CutChars(column, max);
    if (ContainsNoCase(FColumnNames, name)) {
      if (parse::Utf8Length(name) == static_cast<std::size_t>(max)) name = CutChars(name, max - 2);
      for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!ContainsNoCase(FColumnNames, candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    FColumnNames.push_back(std::move(name));
  }
}

void TTableCreator::FillFieldInfo(std::size_t i) {
  const TTableInfo& info = RequireTableInfo();
  FFieldInfo.Clear();
  FFieldInfo.Name = FColumnNames[i];
  FFieldInfo.DataType = info.ColumnTypes.Values(FFieldInfo.Name);
  if (FFieldInfo.DataType.empty()) FFieldInfo.DataType = FDefaultTypeText;
  FFieldInfo.NotNull = info.IsNotNull(FFieldInfo.Name);
  FFieldInfo.PrimaryKey = info.IsPrimaryKey(FFieldInfo.Name);
  FFieldInfo.AutoIncrement = info.IsAutoIncrement(FFieldInfo.Name);
  FFieldInfo.DefaultValue = std::string(dbtext::TrimBlanks(info.DefaultValues.Values(FFieldInfo.Name)));
}

void TTableCreator::BuildCreateSql() {
  const TTableInfo& info = RequireTableInfo();
  std::string sql = "create table " + GetTableName() + " (" + kCrLf;
  std::string keys;
  for (std::size_t i = 0; i < FColumnNames.size(); ++i) {
    FillFieldInfo(i);
    sql += QuoteIdentifier(FFieldInfo.Name) + " " + MapDataType(FFieldInfo.DataType);
    if (!FFieldInfo.DefaultValue.empty()) sql += GetDefaultClause();
    if (FFieldInfo.NotNull) sql += " not null ";
    if (FFieldInfo.AutoIncrement) sql += GetAutoIncrementClause();
    sql += std::string(",") + kCrLf;
    if (FFieldInfo.PrimaryKey) keys += QuoteIdentifier(FFieldInfo.Name) + ",";
  }
  if (!keys.empty() && UpperText(sql).find("PRIMARY KEY") == std::string::npos) {
    keys.pop_back();
    std::string keyName = dbtext::ReplaceAll(RemoveAll(info.TableName, " "), "-", "_");
    keyName = PlainObjectName(CutChars("pk_" + keyName, GetMaxFieldNameLength()));
    sql += "CONSTRAINT " + keyName + " PRIMARY KEY(" + keys + ")";
  } else {
    sql = std::string(dbtext::TrimBlanks(sql));
    if (!sql.empty() && sql.back() == ',') sql.pop_back();
  }
  sql += std::string(kCrLf) + ")" + GetTableOptions();
  FCreateSql = std::move(sql);
}

std::string TTableCreator::CleanIndexName(std::string_view name) const {
  const TTableInfo& info = RequireTableInfo();
  std::string out(name);
  if (!IndexNamesPerTable() && !(out.size() >= info.TableName.size() &&
                                 out.compare(out.size() - info.TableName.size(), std::string::npos,
                                             info.TableName) == 0))
    out += "_" + info.TableName;
  out = RemoveAll(std::move(out), " ");
  out = CutChars(out, GetMaxFieldNameLength());
  return dbtext::ReplaceAll(out, ".", "_");
}

void TTableCreator::BuildIndexSqls() {
  const TTableInfo& info = RequireTableInfo();
  FIndexSqls.clear();
  std::vector<std::string> used;
  for (const auto& [index, columnText] : info.IndexColumns) {
    const std::vector<std::string> columns = SplitColumnList(columnText);
    if (std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return info.IsPrimaryKey(c); }))
      continue;
    const std::string type = info.IndexTypes.Values(index);
    std::string name = PlainObjectName(CleanIndexName(index));
    if (name.size() > 3) {
      std::uniform_int_distribution<int> pick(0, 99);
      while (ContainsNoCase(used, name)) name = name.substr(0, name.size() - 3) + "_" + std::to_string(pick(FRandom));
    }
    used.push_back(name);
    std::string quoted;
    for (const auto& c : columns) quoted += (quoted.empty() ? "" : ",") + QuoteIdentifier(c);
    FIndexSqls.push_back(std::string("create ") + (type == "UNIQUE" ? "unique " : "") + "index " + name + " on " +
                         GetTableName() + " (" + quoted + ")");
  }
}

// --- Names ------------------------------------------------------------------

std::string TTableCreator::CleanChars(std::string_view name) const {
  std::string out(dbtext::TrimBlanks(name));
  for (const auto& q : FQuoteChars) out = RemoveAll(std::move(out), q);
  for (const auto& c : FInvalidChars) out = RemoveAll(std::move(out), c);
  return out;
}

std::string TTableCreator::ReplaceSeparators(std::string text) const {
  for (const auto& s : FSeparatorChars) text = dbtext::ReplaceAll(text, s, "_");
  for (const auto& f : FFullWidthChars) text = dbtext::ReplaceAll(text, f, "_");
  return text;
}

std::string TTableCreator::CleanTableName(std::string_view name) const {
  std::string out = ReplaceSeparators(CleanChars(name));
  return NormalizeName(CutChars(out, GetMaxTableNameLength()));
}

std::string TTableCreator::CleanFieldName(std::string_view name) const {
  std::string out = ReplaceSeparators(SimplifyDottedName(CleanChars(name)));
  return NormalizeName(CutChars(out, GetMaxFieldNameLength()));
}

std::string TTableCreator::SimplifyDottedName(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = name.find('.', start);
    parts.emplace_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string result(name);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& p = parts[i];
    const std::string& q = parts[i + 1];
    if (p != q + "s") {
      const auto at = result.find(p + ".");
      if (at != std::string::npos) result.erase(0, at + p.size() + 1);
    } else if (const auto dash = p.find('-'); dash != std::string::npos && q.rfind(p.substr(dash + 1), 0) == 0) {
      const auto at = result.find(p);
      if (at != std::string::npos) result = result.substr(0, at) + p.substr(0, dash) + result.substr(at + p.size());
    }
  }
  return result;
}

std::string TTableCreator::CheckName(std::string_view name, int limit, std::string_view what) const {
  if (parse::Utf8Length(name) > static_cast<std::size_t>(limit))
    return std::string(what) + " length can not > " + std::to_string(limit) + ".";
  std::string found;
  for (const auto& c : FInvalidChars)
    if (name.find(c) != std::string_view::npos) found += c + " ";
  for (const auto& s : FSeparatorChars)
    if (name.find(s) != std::string_view::npos) found += s + " ";
  if (found.empty()) return {};
  return std::string(what) + " can not contain char \" " + found + " \".";
}

std::string TTableCreator::CheckTableName(std::string_view name) const {
  return CheckName(name, GetMaxTableNameLength(), "Table Name");
}

std::string TTableCreator::CheckFieldName(std::string_view name) const {
  return CheckName(name, GetMaxFieldNameLength(), "Field Name");
}

std::string TTableCreator::CheckIndexName(std::string_view name) const {
  return CheckName(name, GetMaxFieldNameLength(), "Index Name");
}

}  // namespace tavrel
