#include "db/UUniDBDictionary.h"

#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniMetaData.h"

namespace tavrel {

std::string TUniDBDictionary::GetConnectionDescription() {
  const dac::TUniConnection& c = RequireConnection();
  std::string out;
  if (!c.Username().empty()) out += c.Username() + "@";
  if (!c.Server().empty()) out += c.Server() + ":";
  if (c.Port() > 0) out += std::to_string(c.Port()) + ":";
  if (!c.Database().empty()) out += c.Database();
  if (!out.empty() && out.back() == ':') out.pop_back();
  return out;
}

std::vector<std::string> TUniDBDictionary::GetTablesOfType(std::string_view catalog, std::string_view schema,
                                                           std::string_view tableType) {
  dac::TUniMetaData meta(&RequireConnection());
  meta.SetMetaDataKind("Tables");
  if (!catalog.empty()) meta.Restrictions().SetValues("TABLE_CATALOG", catalog);
  std::string s = NormalizeName(schema);
  if (!s.empty()) meta.Restrictions().SetValues("TABLE_SCHEMA", s);
  meta.Restrictions().SetValues("TABLE_TYPE", tableType);
  meta.Open();
  const size_t name = meta.FieldByName("TABLE_NAME");
  std::vector<std::string> result;
  for (; !meta.Eof(); meta.Next()) result.emplace_back(meta.AsText(name));
  return result;
}

std::vector<std::string> TUniDBDictionary::GetTables(std::string_view schema) {
  return GetTablesOfType({}, schema, "TABLE");
}

std::vector<std::string> TUniDBDictionary::GetViews(std::string_view schema) {
  return GetTablesOfType({}, schema, "VIEW");
}

}  // namespace tavrel
