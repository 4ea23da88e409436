// The class registry: classes whose behaviour depends on the database kind or
// the session kind are created by a qualified name ("UMysqlDBHelper.TMysqlDBHelper":
// module name, a full stop, class name) and checked against the base class of
// their role, so generic code never names them.
//
// Filling: one registration function per module (RegisterMysqlDBClasses, ...;
// see UClassInit.h), called from start-up in the documented order. No
// self-registering statics. Register with TAVREL_REGISTER_CLASS(TMysqlDBHelper):
// the name is produced from the identifier, so the key cannot drift from the class.
//
// Creation: CreateObjectAs<TDBHelper>(name) finds the class, constructs it and
// checks that it derives from TDBHelper, producing the exact error texts:
//   unknown name:  "Can not find class type: " + name  (logged at level error
//                  on the Global logger, then thrown; nothing is constructed)
//   wrong class:   "Cast Error: TObject to TDBHelper, Real type: TMysqlWriter"
//                  (thrown, not logged; the object is freed)
// Callers never cast by hand.
//
// Threads: filled on the main thread at start-up, read-only afterwards; reads
// need no lock. Errors: ERttiError (a tavrel::Exception).
#pragma once

#include "app/UException.h"
#include "app/UObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace tavrel {

class ERttiError : public Exception {
public:
  using Exception::Exception;
};

// "TMysqlDBHelper" -> "UMysqlDBHelper.TMysqlDBHelper": the module is "U" plus
// the class name without its leading "T". A namespace qualifier in front of the
// identifier is dropped.
std::string QualifiedClassName(std::string_view classIdentifier);

// Registers a class of the program under the name made from its identifier.
#define TAVREL_REGISTER_CLASS(cls) \
  ::tavrel::TRttiUtil::RegisterClass<cls>(::tavrel::QualifiedClassName(#cls))
// Registers a class that lives in a module of another name (the data-access
// providers: TAVREL_REGISTER_CLASS_IN(MySQLUniProvider, TMySQLUniProvider)).
// Pass bare identifiers (no namespace qualifier).
#define TAVREL_REGISTER_CLASS_IN(module, cls) \
  ::tavrel::TRttiUtil::RegisterClass<cls>(std::string(#module "." #cls))

class TRttiUtil {
public:
  TRttiUtil() = delete;

  // Makes T constructible by the qualified name. T needs a public constructor
  // without arguments, or, for TComponent classes, one taking the owner.
  // A class that does not derive from TObject (e.g. a parser or provider of a
  // lower library that cannot know TObject) is registered through a thin
  // subclass that adds TObject; the checked cast still finds its bases, and it
  // reports the registered class name. Registering the same class under the
  // same name again does nothing; another class under a taken name, or one
  // class under two names, is a programmer error and throws ERttiError.
  template <class T>
  static void RegisterClass(const std::string& qualifiedName);

  static bool IsRegistered(std::string_view qualifiedName);
  // Every registered qualified name, in registration order.
  static std::vector<std::string> RegisteredNames();

  // Constructs the class of that name (owner null for components). Unknown
  // names: the "Can not find class type: " error, logged and thrown.
  static std::unique_ptr<TObject> CreateObject(std::string_view qualifiedName);
  // Constructs the component class of that name with the owner (null allowed).
  // A registered class that is not a component gives the cast error to TComponent.
  static std::unique_ptr<TComponent> CreateComponent(std::string_view qualifiedName, TComponent* owner);

  // CreateObject followed by the checked cast to Role (static type "TObject").
  template <class Role>
  static std::unique_ptr<Role> CreateObjectAs(std::string_view qualifiedName) {
    return CastOwned<Role>(CreateObject(qualifiedName), "TObject");
  }
  // CreateComponent followed by the checked cast to Role (static type "TComponent").
  template <class Role>
  static std::unique_ptr<Role> CreateComponentAs(std::string_view qualifiedName, TComponent* owner) {
    return CastOwned<Role>(CreateComponent(qualifiedName, owner), "TComponent");
  }

  // The checked cast: null gives null; an object whose class does not derive
  // from Role throws "Cast Error: " + S + " to " + Role + ", Real type: " + R,
  // where S is the class name of Static. Ownership is not touched.
  template <class Role, class Static>
  static Role* Cast(Static* object) {
    if (!object) return nullptr;
    if (auto* result = dynamic_cast<Role*>(object)) return result;
    throw CastError(ClassNameOf(typeid(Static)), typeid(Role), typeid(*object));
  }

  // The same, taking over the object: on failure the object is freed.
  template <class Role, class Static>
  static std::unique_ptr<Role> CastOwned(std::unique_ptr<Static> object, std::string_view staticName) {
    if (!object) return nullptr;
    if (auto* result = dynamic_cast<Role*>(object.get())) {
      object.release();
      return std::unique_ptr<Role>(result);
    }
    throw CastError(std::string(staticName), typeid(Role), typeid(*object));
  }

  // The class name of a type: the registered one for registered classes, else
  // the C++ name without namespaces ("tavrel::TDBHelper" -> "TDBHelper").
  static std::string ClassNameOf(const std::type_info& type);
  // The class name of an object's dynamic type.
  template <class T>
  static std::string ClassNameOf(const T& object) {
    return ClassNameOf(typeid(object));
  }

private:
  using TMakeObject = std::unique_ptr<TObject> (*)();
  using TMakeComponent = std::unique_ptr<TComponent> (*)(TComponent* owner);

  template <class T>
  struct TAdded final : T, TObject {};

  template <class T>
  static std::unique_ptr<TObject> MakeObject() {
    if constexpr (std::is_base_of_v<TComponent, T>)
      return std::make_unique<T>(nullptr);
    else if constexpr (std::is_base_of_v<TObject, T>)
      return std::make_unique<T>();
    else
      return std::make_unique<TAdded<T>>();
  }
  template <class T>
  static std::unique_ptr<TComponent> MakeComponent(TComponent* owner) {
    return std::make_unique<T>(owner);
  }

  static void Add(const std::string& qualifiedName, std::type_index type, TMakeObject makeObject,
                  TMakeComponent makeComponent);
  static ERttiError CastError(const std::string& staticName, const std::type_info& role,
                              const std::type_info& actual);
};

template <class T>
void TRttiUtil::RegisterClass(const std::string& qualifiedName) {
  static_assert(std::has_virtual_destructor_v<T>, "registered classes are freed through a base class");
  if constexpr (std::is_base_of_v<TComponent, T>) {
    Add(qualifiedName, typeid(T), &MakeObject<T>, &MakeComponent<T>);
  } else if constexpr (std::is_base_of_v<TObject, T>) {
    Add(qualifiedName, typeid(T), &MakeObject<T>, nullptr);
  } else {
    Add(qualifiedName, typeid(TAdded<T>), &MakeObject<T>, nullptr);
  }
}

}  // namespace tavrel
