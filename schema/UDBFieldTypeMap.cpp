#include "schema/UDBFieldTypeMap.h"

#include "app/USettings.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "log/ULogger.h"

#include <cctype>
#include <charconv>

namespace tavrel {

namespace {

using namespace std::string_view_literals;

// MySQL column types -> intermediate names. SET is read as text like ENUM:
// MySQL returns a SET value as its member names joined with ",".
constexpr TTypeEntry kMysqlSource[] = {
    {"bigint", "bigint"},   {"binary", "raw"},        {"bit", "bit"},           {"blob", "blob"},
    {"bool", "bit"},        {"boolean", "bit"},       {"char", "nchar"},        {"date", "date"},
    {"datetime", "datetime"}, {"decimal", "decimal"}, {"double", "double"},     {"enum", "nvarchar"},
    {"float", "float"},     {"int", "int"},           {"longblob", "blob"},     {"longtext", "nclob"},
    {"mediumblob", "blob"}, {"mediumint", "int"},     {"mediumtext", "nclob"},  {"numeric", "numeric"},
    {"real", "real"},       {"set", "nvarchar"},      {"smallint", "int"},      {"text", "nclob"},
    {"time", "time"},       {"timestamp", "timestamp"}, {"tinyblob", "blob"},   {"tinyint", "int"},
    {"tinytext", "nclob"},  {"varbinary", "raw"},     {"varchar", "nvarchar"},  {"year", "int"},
};

constexpr TTypeEntry kAccessSource[] = {
    {"varchar", "nvarchar"}, {"longchar", "nclob"}, {"byte", "int"},          {"integer", "bigint"},
    {"counter", "bigint"},   {"real", "real"},      {"double", "double"},     {"numeric", "numeric"},
    {"currency", "money"},   {"guid", "varchar"},   {"datetime", "datetime"}, {"date", "date"},
    {"time", "time"},        {"timestamp", "timestamp"}, {"bit", "bit"},      {"longbinary", "blob"},
    {"binary", "raw"},
};

constexpr TTypeEntry kAccessDest[] = {
    {"char", "varchar"},   {"nchar", "varchar"},    {"varchar", "varchar"},   {"nvarchar", "varchar"},
    {"blob", "longbinary"}, {"clob", "longchar"},   {"nclob", "longchar"},    {"raw", "binary"},
    {"bigint", "integer"}, {"int", "integer"},      {"bit", "bit"},           {"xml", "longchar"},
    {"date", "date"},      {"time", "time"},        {"datetime", "datetime"}, {"timestamp", "timestamp"},
    {"real", "real"},      {"double", "double"},    {"decimal", "numeric"},   {"float", "numeric"},
    {"numeric", "numeric"}, {"money", "currency"},  {"other", "varchar"},
};

constexpr TTypeEntry kMysqlDest[] = {
    {"char", "char"},       {"nchar", "char"},       {"varchar", "varchar"},   {"nvarchar", "nvarchar"},
    {"blob", "longblob"},   {"clob", "longtext"},    {"nclob", "longtext"},    {"raw", "binary"},
    {"bigint", "bigint"},   {"int", "int"},          {"bit", "boolean"},       {"xml", "longtext"},
    {"date", "date"},       {"time", "time"},        {"datetime", "datetime"}, {"timestamp", "timestamp"},
    {"real", "real"},       {"double", "double"},    {"decimal", "decimal"},   {"float", "float"},
    {"numeric", "numeric"}, {"money", "decimal"},    {"other", "varchar"},
};

// Field kinds -> Access types. The wide memo kind (long text read with Use
// Unicode on) is a memo like the memo kind: as text(255) every longer text
// would be cut. The exact kinds (a MySQL DECIMAL, BIGINT UNSIGNED or BIT(64)
// column of a query) become an exact Access Decimal, not a Double that would
// change values of more than 15 digits: precision 28, the widest Access
// keeps, with 8 of them after the point, so that 20 remain for every 64-bit
// integer, signed or not (a value that does not fit fails its row). FLOAT (the single kind) becomes a Double as the float kind does:
// it holds every single-precision value exactly.
constexpr TTypeEntry kAccessKinds[] = {
    {"integer", "integer"}, {"largeint", "number"},   {"bytes", "longbinary"}, {"boolean", "yesno"},
    {"string", "text(255)"}, {"datetime", "datetime"}, {"date", "date"},       {"time", "time"},
    {"timestamp", "timestamp"}, {"float", "number"},  {"blob", "longbinary"},  {"widestring", "text(255)"},
    {"memo", "memo"},       {"widememo", "memo"},     {"unknown", "text(255)"},
    {"bcd", "decimal(28,8)"}, {"fmtbcd", "decimal(28,8)"}, {"single", "number"},
};

constexpr TTypeEntry kMysqlKinds[] = {
    {"integer", "bigint"},  {"largeint", "bigint"},   {"bytes", "binary"},     {"boolean", "boolean"},
    {"string", "varchar(255)"}, {"datetime", "datetime"}, {"date", "date"},    {"time", "time"},
    {"timestamp", "timestamp"}, {"float", "float"},   {"blob", "longblob"},    {"widestring", "varchar(255)"},
    {"memo", "longtext"},   {"widememo", "longtext"}, {"unknown", "varchar(255)"},
    {"bcd", "decimal(65,30)"}, {"fmtbcd", "decimal(65,30)"}, {"single", "float"},
};

// The widest Access binary column, in bytes.
constexpr long kAccessMaxBinary = 255;
// Significant digits a Double keeps exactly, and the widest Access Decimal.
constexpr long kDoubleDigits = 15;
constexpr long kAccessMaxDecimal = 28;

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// The number of "(n)" after the first "(" of a type text; -1 when it is not
// a whole number.
long LengthOf(std::string_view type) {
  const auto open = type.find('(');
  const auto close = type.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return -1;
  std::string_view digits = dbtext::TrimBlanks(type.substr(open + 1, close - open - 1));
  long n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return n;
}

bool IsWholeNumber(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::string_view* FindTypeEntry(TTypeTable table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.first.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(entry.first[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &entry.second;
  }
  return nullptr;
}

std::string NormalizedLowerType(std::string_view typeText) { return dbtext::LowerText(NormalizeDBType(typeText)); }

TTypeProduct TypeProductOf(std::string_view typeText) {
  const std::string n = NormalizedLowerType(typeText);
  if (n == "access") return TTypeProduct::Access;
  if (n == "mssql") return TTypeProduct::MsSql;
  if (n == "oracle") return TTypeProduct::Oracle;
  if (n == "mysql") return TTypeProduct::Mysql;
  if (n == "db2") return TTypeProduct::DB2;
  if (n == "postgres") return TTypeProduct::Postgres;
  if (n == "sqlite") return TTypeProduct::Sqlite;
  if (n == "dbf") return TTypeProduct::DBF;
  return TTypeProduct::None;
}

TTypeTable SourceTypeTable(TTypeProduct product) {
  switch (product) {
    case TTypeProduct::Access: return kAccessSource;
    case TTypeProduct::Mysql: return kMysqlSource;
    default: return {};
  }
}

TTypeTable DestTypeTable(TTypeProduct product) {
  switch (product) {
    case TTypeProduct::Access: return kAccessDest;
    case TTypeProduct::Mysql: return kMysqlDest;
    default: return {};
  }
}

TTypeTable KindTypeTable(TTypeProduct product) {
  switch (product) {
    case TTypeProduct::Access: return kAccessKinds;
    case TTypeProduct::Mysql: return kMysqlKinds;
    default: return {};
  }
}

// --- TDBFieldTypeMap ---------------------------------------------------------

TDBFieldTypeMap::TDBFieldTypeMap() = default;
TDBFieldTypeMap::~TDBFieldTypeMap() = default;

void TDBFieldTypeMap::SetSourceDBType(const std::string& typeText) {
  FSourceType = typeText;
  FSourceLower = NormalizedLowerType(typeText);
  FSourceProduct = TypeProductOf(typeText);
  FSourceTable = SourceTypeTable(FSourceProduct);
}

void TDBFieldTypeMap::SetDestDBType(const std::string& typeText) {
  FDestType = typeText;
  FDestLower = NormalizedLowerType(typeText);
  FDestProduct = TypeProductOf(typeText);
  FDestTable = DestTypeTable(FDestProduct);
  FDestHelper.reset();
  const std::string className = GetDBClassName(typeText, "DBHelper");
  if (TRttiUtil::IsRegistered(className)) FDestHelper = TDBObjectFactory::CreateDBHelper(typeText);
}

std::string TDBFieldTypeMap::GetBaseTypeName(std::string_view typeText) {
  std::string base = dbtext::LowerText(dbtext::TrimBlanks(typeText));
  if (!Contains(base, "(max)")) {
    const auto open = base.find('(');
    if (open != std::string::npos) base.resize(open);
  }
  return base;
}

TNameValueList TDBFieldTypeMap::MapTypes(const TNameValueList& types) const {
  TNameValueList out;
  // The products decide, not the spelling of their names: "Mysql" and the
  // provider name "MySQL" are the same product.
  if (FSourceLower != FDestLower) {
    for (const auto& [name, type] : types) out.Add(name, ConvertType(type));
    if (FDestHelper) FDestHelper->AdjustVarcharTypes(out);
  } else {
    out = types;
    AdjustSameDBTypes(out);
  }
  return out;
}

void TDBFieldTypeMap::AdjustSameDBTypes(TNameValueList& types) const {
  for (std::size_t i = 0; i < types.Count(); ++i) {
    std::string& type = types[i].second;
    switch (FDestProduct) {
      case TTypeProduct::Mysql:
        if (Contains(type, "enum")) type = dbtext::ReplaceAll(type, "enum", "varchar");
        // A SET is written as text like an ENUM (its values are the member
        // names joined with ","); without a length it gets the default one.
        if (GetBaseTypeName(type) == "set") {
          const auto at = type.find("set");
          type = type.substr(0, at) + "varchar" + type.substr(at + 3);
          if (type.find('(') == std::string::npos) type += "(255)";
        }
        break;
      case TTypeProduct::MsSql:
        if (FDestServerMajorVersion > 0 && FDestServerMajorVersion <= 8) {
          const std::string upper = UpperText(type);
          if (upper == "VARCHAR(MAX)") type = "TEXT";
          else if (upper == "NVARCHAR(MAX)") type = "NTEXT";
          else if (upper == "VARBINARY(MAX)") type = "IMAGE";
        }
        break;
      case TTypeProduct::Oracle:
        if (type == "number(,)") type = "number";
        break;
      case TTypeProduct::Postgres:
        if (type == "numeric(,)") type = "numeric";
        else if (type == "character varying()") type = "character varying(255)";
        else if (type == "character") type = "character(255)";
        break;
      default:
        break;
    }
  }
}

std::string TDBFieldTypeMap::WideDecimalType(std::string_view intermediate, std::string_view suffix) const {
  if (FDestProduct != TTypeProduct::Access) return {};
  if (intermediate != "decimal" && intermediate != "numeric") return {};
  // "(p,s)": more digits than a Double holds exactly need a Decimal column,
  // and more than a Decimal holds a text column wide enough for every value
  // (sign, digits and the decimal point).
  if (suffix.size() < 3 || suffix.front() != '(' || suffix.back() != ')') return {};
  const std::string_view inner = suffix.substr(1, suffix.size() - 2);
  const auto comma = inner.find(',');
  const std::string_view p = dbtext::TrimBlanks(inner.substr(0, comma));
  const std::string_view s = comma == std::string_view::npos ? "0"sv : dbtext::TrimBlanks(inner.substr(comma + 1));
  if (!IsWholeNumber(p) || !IsWholeNumber(s)) return {};
  const long precision = std::stol(std::string(p));
  const long scale = std::stol(std::string(s));
  if (precision <= kDoubleDigits) return {};
  if (precision <= kAccessMaxDecimal)
    return "decimal(" + std::to_string(precision) + "," + std::to_string(std::min(scale, precision)) + ")";
  return "varchar(" + std::to_string(precision + 2) + ")";
}

std::string TDBFieldTypeMap::ConvertType(std::string_view typeText) const {
  if (FSourceTable.empty() || FDestTable.empty()) return {};
  const std::string t(typeText);
  const std::string base = GetBaseTypeName(t);
  std::string suffix;
  if (!base.empty()) {
    const auto at = t.find(base);
    if (at != std::string::npos) suffix = t.substr(at + base.size());
  }
  std::string intermediate;
  if (const auto* entry = FindTypeEntry(FSourceTable, base))
    intermediate = std::string(*entry);
  else
    intermediate = "other";
  switch (FSourceProduct) {
    case TTypeProduct::Postgres:
      if (t == "numeric(,)") intermediate = "numeric", suffix.clear();
      break;
    case TTypeProduct::MsSql:
      if (t == "decimal(18,0)") intermediate = "bigint", suffix.clear();
      break;
    case TTypeProduct::Sqlite:
      if (Contains(base, "varchar") && LengthOf(t) >= 256) intermediate = "clob", suffix.clear();
      break;
    case TTypeProduct::Oracle:
      if (base == "number" && (Contains(suffix, ",0") || suffix == "(,)")) intermediate = "bigint";
      suffix.clear();
      break;
    default:
      break;
  }

  std::string result = WideDecimalType(intermediate, suffix);
  if (result.empty()) {
    std::string target;
    if (const auto* entry = FindTypeEntry(FDestTable, intermediate))
      target = std::string(*entry);
    else if (const auto* other = FindTypeEntry(FDestTable, "other"))
      target = std::string(*other);
    if (suffix == "(,)") suffix.clear();
    else if (suffix == "(0)") suffix = "(255)";
    result = std::string(dbtext::TrimBlanks(target + suffix));
  }
  result = AdjustTypeText(std::move(result));

  TLog::Global().Info("TDBFieldTypeMap.ConvertType: " + FSourceType + " " + t + " => " + FDestType + " " + result);
  if (FDestProduct == TTypeProduct::MsSql && FDestServerMajorVersion > 0 && FDestServerMajorVersion <= 8) {
    TNameValueList one;
    one.Add("", result);
    AdjustSameDBTypes(one);
    result = one[0].second;
    TLog::Global().Info("For SQL Server version : " + std::to_string(FDestServerMajorVersion) + " => " + result);
  }
  return result;
}

std::string TDBFieldTypeMap::AdjustTypeText(std::string result) const {
  static constexpr std::string_view kBare[] = {"varchar", "varchar2", "nvarchar", "nvarchar2", "char", "nchar"};
  for (auto bare : kBare)
    if (result == bare) return result + "(255)";
  const bool varcharType = Contains(result, "varchar") && Contains(result, "(") && Contains(result, ")");
  if (varcharType) {
    const auto open = result.find('(');
    const auto close = result.find(')', open);
    const std::string length = close == std::string::npos ? std::string() : result.substr(open + 1, close - open - 1);
    if (!IsWholeNumber(length) && UpperText(length) != "MAX") return result.substr(0, open) + "(255)";
  }
  const long length = varcharType ? LengthOf(result) : -1;
  switch (FDestProduct) {
    case TTypeProduct::Access:
      if (Contains(result, "numeric"))
        result = "numeric";
      else if (varcharType && length >= 256)
        result = "longchar";
      else if (GetBaseTypeName(result) == "binary" && LengthOf(result) > kAccessMaxBinary)
        // A binary column holds at most 255 bytes; longer ones are long binary.
        result = "longbinary";
      break;
    case TTypeProduct::Mysql:
      if (varcharType && length > 21845) result = "text";
      break;
    case TTypeProduct::MsSql:
      if (varcharType && length > 4000) result = GetBaseTypeName(result) + "(MAX)";
      break;
    case TTypeProduct::DB2:
      if (varcharType && length > 4000) result = "clob";
      break;
    case TTypeProduct::Oracle:
      if (varcharType && length > 2000) result = Contains(result, "nvarchar2") ? "nclob" : "clob";
      break;
    case TTypeProduct::Postgres:
      if (Contains(result, "bytea")) result = "bytea";
      break;
    default:
      break;
  }
  return result;
}

// --- TDelphiFieldTypeMap -------------------------------------------------------

void TDelphiFieldTypeMap::SetDBType(const std::string& typeText) {
  FDBType = typeText;
  FTable = KindTypeTable(TypeProductOf(typeText));
}

std::string TDelphiFieldTypeMap::MapKind(std::string_view kindName) const {
  const std::string name = dbtext::ReplaceAll(dbtext::LowerText(kindName), "ft", "");
  if (name == "string" && !DefaultFieldType().empty()) return DefaultFieldType();
  if (const auto* entry = FindTypeEntry(FTable, name)) return std::string(*entry);
  if (const auto* unknown = FindTypeEntry(FTable, "unknown")) return std::string(*unknown);
  return {};
}

}  // namespace tavrel
