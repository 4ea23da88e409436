// The application object of a database-to-database converter's services:
// the database type names of both sides, one database object factory per side
// with a database, one convert object factory per side, and the command-line
// mode (see UApp.h for the chain).
#pragma once

#include "app/UConvertApp.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBObjectFactory.h"

#include <memory>
#include <string>

namespace tavrel {


class TDBConvertApp : public TConvertApp {
public:
  ~TDBConvertApp() override;

  // Runs the command-line processor with the factories and the session-part
  // factory; records its exit code and returns its result.
  bool RunCmdLine() override;
  // TApp's text, then for each side whose connection is open CR LF +
  // "Source DB Version: " / "Dest DB Version: " + the server version.
  void GetSystemInfo(std::string& info) override;

  TDBLogonOption* GetSourceLogonOption() const override;
  TDBLogonOption* GetDestLogonOption() const override;

  // "DB Type: " + type name + CR LF + "Version: " + server version when that
  // side's factory exists and its connection is open; else empty.
  void GetSourceDBInfo(std::string& info) const;
  void GetDestDBInfo(std::string& info) const;

  const std::string& SourceDBTypeName() const noexcept { return FSourceDBTypeName; }
  const std::string& DestDBTypeName() const noexcept { return FDestDBTypeName; }
  TDBObjectFactory* SourceDBObjectFactory() const noexcept { return FSourceDBObjectFactory; }
  TDBObjectFactory* DestDBObjectFactory() const noexcept { return FDestDBObjectFactory; }
  TDBConvertObjectFactory* SourceConvertObjectFactory() const noexcept { return FSourceConvertObjectFactory.get(); }
  TDBConvertObjectFactory* DestConvertObjectFactory() const noexcept { return FDestConvertObjectFactory.get(); }

  // True for a converter whose two sides are one database. Default false.
  virtual bool IsSameDB() const { return false; }

  // The separator word of converter codes.
  static constexpr const char* kConverterSeparator = "To";

protected:
  using TConvertApp::TConvertApp;

  // The converter code: source part, kConverterSeparator, destination part
  // ("MysqlToAccess"); each part is mapped by DBTypeFromPrefix.
  virtual std::string ConverterCode() const = 0;
  // The part before the first separator.
  virtual void InitSourceDBTypeName();
  // The part after the first separator (empty without a separator).
  virtual void InitDestDBTypeName();

  // Creates the type names, the factories (a side with an empty type name
  // has no database object factory) and publishes them.
  void Init() override;
  void Done() override;

  std::string FSourceDBTypeName;
  std::string FDestDBTypeName;

private:
  // Owned; when IsSameDB both point to one factory, owned through FSourceOwner.
  std::unique_ptr<TDBObjectFactory> FSourceOwner;
  std::unique_ptr<TDBObjectFactory> FDestOwner;
  TDBObjectFactory* FSourceDBObjectFactory = nullptr;
  TDBObjectFactory* FDestDBObjectFactory = nullptr;
  std::unique_ptr<TDBConvertObjectFactory> FSourceConvertObjectFactory;
  std::unique_ptr<TDBConvertObjectFactory> FDestConvertObjectFactory;
};

// The instance as a TDBConvertApp; throws tavrel::Exception
// "TDBConvertApp not create." when none exists.
TDBConvertApp& DBConvertApp();

}  // namespace tavrel
