// The session-part factory: builds sessions of each kind and their parts
// (option objects; window parts by class name) from its tables:
//   extension table   ".uld=TableToTable" (looked up without regard to case)
//   file settings     kind -> TSessionFileSetting
//   source/dest class tables   area -> (type key -> class name without "T")
// Parts are created through the class registry by the qualified name
// "U" + name + ".T" + name and checked against the area's base class.
//
// TSessionObjectFactory is the interface the command line uses;
// TConvertSessionObjectFactory holds the rules common to converters;
// TDBToDBSessionObjectFactory (own module) fills the tables.
//
// One per process, created by the application object. Main thread only.
// Errors: tavrel::Exception with the texts of each operation.
#pragma once

#include "app/UObject.h"
#include "session/UTaskSession.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TConvertSession;
class TConvertTypeOptions;
class TSourceOptions;
class TSourceSetChoiceOptions;
class TSourceSetOptions;
class TDestOptions;
class TDestSetContainOptions;
class TDestSetOptions;
class TItemMapOptions;
class TItemMapSourceColumnOptions;
class TItemMapDestColumnOptions;
class TConvertSessionExecutor;
class TLogConvertOutputer;

class TSessionObjectFactory : public TObject {
public:
  virtual bool IsSessionFile(const std::string& fileName) const = 0;
  virtual std::unique_ptr<TConvertSession> LoadSession(const std::string& fileName) = 0;
  virtual std::unique_ptr<TConvertSessionExecutor> NewExecutor() = 0;
  virtual std::unique_ptr<TLogConvertOutputer> NewLogOutputer(const std::string& logFile) = 0;
};

class TConvertSessionObjectFactory : public TSessionObjectFactory {
public:
  ~TConvertSessionObjectFactory() override;

  // True when the extension (with its dot) equals a table entry exactly.
  bool IsSessionFile(const std::string& fileName) const override;
  std::unique_ptr<TConvertSession> LoadSession(const std::string& fileName) override;
  std::unique_ptr<TConvertSessionExecutor> NewExecutor() override;
  std::unique_ptr<TLogConvertOutputer> NewLogOutputer(const std::string& logFile) override;

  virtual std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string& sourceType) = 0;
  virtual std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string& destType) = 0;
  // The dialog form class of (item type, area); "Error ItemType/DlgType: ..." otherwise.
  virtual std::string NewDialogClass(const std::string& itemType, const std::string& area) const;
  virtual bool ShowNullIfColumn() const { return true; }

  void RegisterSourceClass(const std::string& typeKey, const std::string& area, const std::string& className);
  void RegisterDestClass(const std::string& typeKey, const std::string& area, const std::string& className);
  std::string GetSourceTypeClass(const std::string& type, const std::string& area) const;
  std::string GetDestTypeClass(const std::string& type, const std::string& area) const;
  TSessionFileSetting GetFileSetting(const std::string& kind) const;
  std::string GetConvertTypeByExt(const std::string& extension) const;
  // The session extensions, with their dots, in table order.
  std::vector<std::string> Extensions() const;
  static bool IsFileType(const std::string& type);

  std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& options);
  std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& sourceType);
  std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& sourceType);
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& destType);
  std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& destType);
  std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& options);
  std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& options);
  std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& options);
  // Window parts by area ("SourceUIPackage", "SourceController", ...): the
  // object of the registered class, checked against the area's base class.
  std::unique_ptr<TObject> NewSourcePart(const std::string& type, const std::string& area);
  std::unique_ptr<TObject> NewDestPart(const std::string& type, const std::string& area);
  // The class of a shape-table operation ("NewExecuteUIPackage", ...) for
  // these options, or the operation's error text raised.
  std::string ShapeClassName(const std::string& operation, const TConvertTypeOptions& options) const;

protected:
  // Fills the tables, in this order. Call from the derived constructor.
  void Build();
  virtual void FillExtensionTable() = 0;
  virtual void FillFileSettings() = 0;
  virtual void FillFormTable() {}
  virtual void RegisterAreaClasses() = 0;

  std::vector<std::pair<std::string, std::string>> FExtensions;  // ".uld" -> "TableToTable"
  std::map<std::string, TSessionFileSetting> FFileSettings;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> FSourceClasses;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> FDestClasses;

private:
  std::unique_ptr<TObject> NewPart(bool source, const std::string& type, const std::string& area);
};

}  // namespace tavrel
