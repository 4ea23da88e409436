#include "app/URttiUtil.h"

#include "log/ULogger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <unordered_map>

namespace tavrel {

namespace {

struct TClassEntry {
  std::string QualifiedName;
  std::string ClassName;  // the part after the full stop
  std::type_index Type;
  std::unique_ptr<TObject> (*MakeObject)();
  std::unique_ptr<TComponent> (*MakeComponent)(TComponent*);
};

struct TClassRegistry {
  std::vector<TClassEntry> FEntries;                      // in registration order
  std::unordered_map<std::string, std::size_t> FByName;   // qualified name -> entry
  std::unordered_map<std::type_index, std::size_t> FByType;
};

TClassRegistry& Registry() {
  static TClassRegistry registry;
  return registry;
}

const TClassEntry* Find(std::string_view qualifiedName) {
  TClassRegistry& registry = Registry();
  auto found = registry.FByName.find(std::string(qualifiedName));
  return found == registry.FByName.end() ? nullptr : &registry.FEntries[found->second];
}

[[noreturn]] void ClassNotFound(std::string_view qualifiedName) {
  std::string message = "Can not find class type: " + std::string(qualifiedName);
  TLog::Global().Error(message);
  throw ERttiError(message);
}

std::string StripNamespaces(std::string name) {
  // Cut at the last "::" outside template arguments.
  int depth = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    else if (name[i] == '>') --depth;
    else if (depth == 0 && name[i] == ':' && name[i + 1] == ':') cut = i + 2;
  }
  return cut == std::string::npos ? name : name.substr(cut);
}

}  // namespace

std::string QualifiedClassName(std::string_view classIdentifier) {
  std::size_t colon = classIdentifier.rfind(':');
  if (colon != std::string_view::npos) classIdentifier.remove_prefix(colon + 1);
  std::string_view bare = classIdentifier;
  if (!bare.empty() && bare.front() == 'T') bare.remove_prefix(1);
  std::string result;
  result.reserve(2 * classIdentifier.size() + 2);
  result.append("U").append(bare).append(".").append(classIdentifier);
  return result;
}

void TRttiUtil::Add(const std::string& qualifiedName, std::type_index type, TMakeObject makeObject,
                    TMakeComponent makeComponent) {
  TClassRegistry& registry = Registry();
  auto byName = registry.FByName.find(qualifiedName);
  auto byType = registry.FByType.find(type);
  if (byName != registry.FByName.end()) {
    if (registry.FEntries[byName->second].Type == type) return;  // registered twice: harmless
    throw ERttiError("Class name registered twice: " + qualifiedName);
  }
  if (byType != registry.FByType.end())
    throw ERttiError("Class registered under two names: " + registry.FEntries[byType->second].QualifiedName +
                     " and " + qualifiedName);
  std::size_t dot = qualifiedName.find('.');
  std::string className = dot == std::string::npos ? qualifiedName : qualifiedName.substr(dot + 1);
  registry.FEntries.push_back({qualifiedName, std::move(className), type, makeObject, makeComponent});
  registry.FByName.emplace(qualifiedName, registry.FEntries.size() - 1);
  registry.FByType.emplace(type, registry.FEntries.size() - 1);
}

bool TRttiUtil::IsRegistered(std::string_view qualifiedName) { return Find(qualifiedName) != nullptr; }

std::vector<std::string> TRttiUtil::RegisteredNames() {
  std::vector<std::string> names;
  for (const TClassEntry& entry : Registry().FEntries) names.push_back(entry.QualifiedName);
  return names;
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(std::string_view qualifiedName) {
  const TClassEntry* entry = Find(qualifiedName);
  if (!entry) ClassNotFound(qualifiedName);
  return entry->MakeObject();
}

std::unique_ptr<TComponent> TRttiUtil::CreateComponent(std::string_view qualifiedName, TComponent* owner) {
  const TClassEntry* entry = Find(qualifiedName);
  if (!entry) ClassNotFound(qualifiedName);
  if (!entry->MakeComponent) throw ERttiError("Cast Error: TObject to TComponent, Real type: " + entry->ClassName);
  return entry->MakeComponent(owner);
}

std::string TRttiUtil::ClassNameOf(const std::type_info& type) {
  TClassRegistry& registry = Registry();
  auto found = registry.FByType.find(std::type_index(type));
  if (found != registry.FByType.end()) return registry.FEntries[found->second].ClassName;
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return StripNamespaces(std::move(name));
}

ERttiError TRttiUtil::CastError(const std::string& staticName, const std::type_info& role,
                                const std::type_info& actual) {
  return ERttiError("Cast Error: " + staticName + " to " + ClassNameOf(role) + ", Real type: " + ClassNameOf(actual));
}

}  // namespace tavrel
