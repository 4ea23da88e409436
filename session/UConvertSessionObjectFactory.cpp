#include "session/UConvertSessionObjectFactory.h"

#include "app/UException.h"
#include "app/URttiUtil.h"
#include "app/UText.h"
#include "engine/UConvertSessionExecutor.h"
#include "engine/UOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertTypeOptions.h"
#include "session/UDestSetOptions.h"
#include "session/UItemMapOptions.h"
#include "session/USessionParts.h"
#include "session/USourceSetOptions.h"

#include <filesystem>

namespace tavrel {

namespace {

std::string Extension(const std::string& fileName) { return std::filesystem::path(fileName).extension().string(); }

std::string ShapeError(const std::string& operation, const TConvertTypeOptions& options) {
  return "TConvertSessionObjectFactory." + operation + " Error ConvertTypeOptions: " + options.Description();
}

}  // namespace

TConvertSessionObjectFactory::~TConvertSessionObjectFactory() = default;

void TConvertSessionObjectFactory::Build() {
  FExtensions.clear();
  FillExtensionTable();
  FFileSettings.clear();
  FillFileSettings();
  FillFormTable();
  FSourceClasses.clear();
  FDestClasses.clear();
  RegisterAreaClasses();
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& fileName) const {
  std::string ext = Extension(fileName);
  for (const auto& [extension, kind] : FExtensions)
    if (extension == ext) return true;
  return false;
}

std::string TConvertSessionObjectFactory::GetConvertTypeByExt(const std::string& extension) const {
  for (const auto& [ext, kind] : FExtensions)
    if (SameTextIgnoreCase(ext, extension)) return kind;
  return {};
}

std::vector<std::string> TConvertSessionObjectFactory::Extensions() const {
  std::vector<std::string> result;
  for (const auto& entry : FExtensions) result.push_back(entry.first);
  return result;
}

TSessionFileSetting TConvertSessionObjectFactory::GetFileSetting(const std::string& kind) const {
  auto it = FFileSettings.find(kind);
  return it == FFileSettings.end() ? TSessionFileSetting{} : it->second;
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& type) {
  for (const char* t : {"Txt", "Csv", "Tsv", "Ini", "Excel", "Xml", "Json", "Rdf"})
    if (type == t) return true;
  return false;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::LoadSession(const std::string& fileName) {
  std::unique_ptr<TConvertTypeOptions> options = LoadConvertTypeOptions(fileName);
  if (!options) options = CreateConvertTypeOptions(GetConvertTypeByExt(Extension(fileName)));
  std::unique_ptr<TConvertSession> session = NewSession(*options);
  session->LoadFromFile(fileName);
  return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::NewExecutor() {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TLogConvertOutputer> TConvertSessionObjectFactory::NewLogOutputer(const std::string& logFile) {
  auto outputer = std::make_unique<TLogConvertOutputer>();
  outputer->SetLogFile(logFile);
  return outputer;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(const TConvertTypeOptions& options) {
  auto session = std::make_unique<TConvertSession>(*this, options.Clone());
  session->ApplyFileSetting(GetFileSetting(options.ConvertType));
  return session;
}

void TConvertSessionObjectFactory::RegisterSourceClass(const std::string& typeKey, const std::string& area,
                                                       const std::string& className) {
  auto& list = FSourceClasses[area];
  for (auto& entry : list)
    if (SameTextIgnoreCase(entry.first, typeKey)) {
      entry.second = className;
      return;
    }
  list.emplace_back(typeKey, className);
}

void TConvertSessionObjectFactory::RegisterDestClass(const std::string& typeKey, const std::string& area,
                                                     const std::string& className) {
  auto& list = FDestClasses[area];
  for (auto& entry : list)
    if (SameTextIgnoreCase(entry.first, typeKey)) {
      entry.second = className;
      return;
    }
  list.emplace_back(typeKey, className);
}

namespace {

std::string LookupClass(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& table,
                        const std::string& type, const std::string& area, const char* operation, const char* what) {
  auto it = table.find(area);
  std::string prefix = std::string("TConvertSessionObjectFactory.") + operation;
  if (it == table.end())
    throw Exception(prefix + " TryGetValue False Error " + what + "/ClassType: " + type + "/" + area);
  std::string key = type == "Csv" || type == "Tsv" ? "Txt" : type;
  for (const auto& [k, name] : it->second)
    if (SameTextIgnoreCase(k, key) && !name.empty()) return name;
  throw Exception(prefix + " Result Empty Error " + what + "/ClassType: " + type + "/" + area);
}

}  // namespace

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& type, const std::string& area) const {
  return LookupClass(FSourceClasses, type, area, "GetSourceTypeClass", "SourceType");
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& type, const std::string& area) const {
  return LookupClass(FDestClasses, type, area, "GetDestTypeClass", "DestType");
}

namespace {

std::string Qualified(const std::string& name) { return "U" + name + ".T" + name; }

template <class Role>
std::unique_ptr<Role> CreatePart(const std::string& name) {
  return TRttiUtil::CreateObjectAs<Role>(Qualified(name));
}

}  // namespace

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(const std::string& sourceType) {
  return CreatePart<TSourceOptions>(GetSourceTypeClass(sourceType, "SourceOptions"));
}

std::unique_ptr<TSourceSetChoiceOptions> TConvertSessionObjectFactory::NewSourceSetChoiceOptions(
    const std::string& sourceType) {
  return CreatePart<TSourceSetChoiceOptions>(GetSourceTypeClass(sourceType, "SourceSetChoiceOptions"));
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(const std::string& destType) {
  return CreatePart<TDestOptions>(GetDestTypeClass(destType, "DestOptions"));
}

std::unique_ptr<TDestSetContainOptions> TConvertSessionObjectFactory::NewDestSetContainOptions(
    const std::string& destType) {
  return CreatePart<TDestSetContainOptions>(GetDestTypeClass(destType, "DestSetContainOptions"));
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions& o) {
  if (o.Is1To1()) return std::make_unique<T1ItemSourceSetOptions>(*this, o.SourceType);
  if (o.IsNTo1()) return std::make_unique<TNItemSourceSetOptions>(*this, RemoveSetSuffix(o.SourceType), "SetTypeNTo1");
  if (o.IsNToN()) return std::make_unique<TNItemSourceSetOptions>(*this, RemoveSetSuffix(o.SourceType), "SetTypeNToN");
  throw Exception(ShapeError("NewSourceSetOptions", o));
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& o) {
  if (o.Is1To1() || o.IsNTo1()) return std::make_unique<T1ItemDestSetOptions>(*this, o.DestType);
  if (o.IsNToN()) return std::make_unique<TNItemDestSetOptions>(*this, RemoveSetSuffix(o.DestType));
  throw Exception(ShapeError("NewDestSetOptions", o));
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& o) {
  if (o.Is1To1()) return std::make_unique<T1To1ItemMapOptions>();
  if (o.IsNTo1()) return std::make_unique<TNTo1ItemMapOptions>();
  if (o.IsNToN()) return std::make_unique<TNToNItemMapOptions>(*this, o);
  throw Exception(ShapeError("NewItemMapOptions", o));
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewPart(bool source, const std::string& type,
                                                               const std::string& area) {
  std::string name = source ? GetSourceTypeClass(type, area) : GetDestTypeClass(type, area);
  if (area == "SourceUIPackage" || area == "SourceController") {
    // The decorated page builds the plain one from the "_Origin" rows; the
    // windows library registers it with a constructor taking that key.
    if (name == "ShowDataSourceUIPackage" || name == "ShowDataSourceController")
      name = GetSourceTypeClass(type + "_Origin", area);
  }
  if (area == "SourceUIPackage") return CreatePart<TSourceUIPackage>(name);
  if (area == "SourceController") return CreatePart<TSourceController>(name);
  if (area == "SourceSetChoiceController") return CreatePart<TDataConvertController>(name);
  if (area == "DestController") return CreatePart<TDestController>(name);
  if (area == "DestSetContainController") return CreatePart<TDestSetContainController>(name);
  return CreatePart<TPartUIPackage>(name);
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewSourcePart(const std::string& type, const std::string& area) {
  return NewPart(true, type, area);
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewDestPart(const std::string& type, const std::string& area) {
  return NewPart(false, type, area);
}

std::string TConvertSessionObjectFactory::ShapeClassName(const std::string& operation,
                                                         const TConvertTypeOptions& o) const {
  struct TRow {
    const char* Operation;
    const char* OneToOne;
    const char* ManyToOne;
    const char* ManyToMany;
  };
  static const TRow kRows[] = {
      {"NewSourceAreaUIPackage", "", "NItemSourceSetUIPackage", "NItemSourceSetUIPackage"},
      {"NewDestAreaUIPackage", "", "", "NItemDestSetUIPackage"},
      {"NewSourceSetController", "1ItemSourceSetController", "NItemSourceSetController", "NItemSourceSetController"},
      {"NewDestSetController", "1ItemDestSetController", "1ItemDestSetController", "NItemDestSetController"},
      {"NewExecuteUIPackage", "ConvertExecuteUIPackage", "NItemConvertExecuteUIPackage", "NItemConvertExecuteUIPackage"},
      {"NewExcuteController", "ConvertSessionExecuteController", "NItemConvertSessionExecuteController",
       "NItemConvertSessionExecuteController"},
      {"NewItemMapUIPackage", "NullItemMapUIPackage", "NullItemMapUIPackage", "ItemMapUIPackage"},
      {"NewItemMapController", "NullItemMapController", "NullItemMapController", "NToNItemMapController"},
  };
  for (const TRow& row : kRows) {
    if (operation != row.Operation) continue;
    std::string name;
    if (o.Is1To1()) {
      name = row.OneToOne;
      if (name.empty()) name = GetSourceTypeClass(operation == "NewDestAreaUIPackage" ? o.DestType : o.SourceType,
                                                  operation == "NewDestAreaUIPackage" ? "DestUIPackage" : "SourceUIPackage");
    } else if (o.IsNTo1()) {
      name = row.ManyToOne;
      if (name.empty()) name = GetDestTypeClass(o.DestType, "DestUIPackage");
    } else if (o.IsNToN()) {
      name = row.ManyToMany;
    } else {
      if (operation == "NewItemMapController") return {};
      throw Exception(ShapeError(operation, o));
    }
    return "T" + name;
  }
  throw Exception(ShapeError(operation, o));
}

std::string TConvertSessionObjectFactory::NewDialogClass(const std::string& itemType, const std::string& area) const {
  if (area == "Source" && itemType == "Table") return "TOpenTableDlg";
  if (area == "Source" && itemType == "Query") return "TOpenQueryDlg";
  if (area == "SourceSet" && itemType == "TableSet") return "TSelectSourceDBSchemaDlg";
  if (area == "Dest" && itemType == "Table") return "TSetTableDlg";
  if (area == "DestSet" && itemType == "TableSet") return "TSelectDestDBSchemaDlg";
  if (area == "Summary") return itemType == "Table" ? "TPreviewSummaryDlg" : "TSimpleSummaryDlg";
  if (area == "Convert") return IsSetType(itemType) ? "TOutputAllDlg" : "TOutputDlg";
  throw Exception("Error ItemType/DlgType: " + itemType + "/" + area);
}

}  // namespace tavrel
