#include "app/UDBConvertApp.h"

#include "app/UAppGlobals.h"
#include "app/UDBConvertCmdLineProcessor.h"
#include "app/UException.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBTypeNames.h"
#include "platform/dac/UUniConnection.h"

namespace tavrel {

namespace {

bool IsOpen(const TDBObjectFactory* factory) {
  const dac::TUniConnection* connection = factory ? factory->GetConnection() : nullptr;
  return connection && connection->Connected();
}

}  // namespace

TDBConvertApp::~TDBConvertApp() = default;

void TDBConvertApp::InitSourceDBTypeName() {
  std::string code = ConverterCode();
  FSourceDBTypeName = DBTypeFromPrefix(code.substr(0, code.find(kConverterSeparator)));
}

void TDBConvertApp::InitDestDBTypeName() {
  std::string code = ConverterCode();
  std::size_t at = code.find(kConverterSeparator);
  FDestDBTypeName =
      DBTypeFromPrefix(at == std::string::npos ? std::string() : code.substr(at + std::string(kConverterSeparator).size()));
}

void TDBConvertApp::Init() {
  InitSourceDBTypeName();
  InitDestDBTypeName();
  if (!FSourceDBTypeName.empty()) FSourceOwner = std::make_unique<TDBObjectFactory>(FSourceDBTypeName);
  FSourceDBObjectFactory = FSourceOwner.get();
  if (IsSameDB()) {
    FDestDBObjectFactory = FSourceDBObjectFactory;
  } else {
    if (!FDestDBTypeName.empty()) FDestOwner = std::make_unique<TDBObjectFactory>(FDestDBTypeName);
    FDestDBObjectFactory = FDestOwner.get();
  }
  FSourceConvertObjectFactory = std::make_unique<TDBConvertObjectFactory>();
  FDestConvertObjectFactory = std::make_unique<TDBConvertObjectFactory>();
  if (FSourceDBObjectFactory) FSourceConvertObjectFactory->SetConnection(FSourceDBObjectFactory->GetConnection());
  if (FDestDBObjectFactory) FDestConvertObjectFactory->SetConnection(FDestDBObjectFactory->GetConnection());
  SetSourceDBObjectFactory(FSourceDBObjectFactory);
  SetDestDBObjectFactory(FDestDBObjectFactory);
  SetSourceConvertObjectFactory(FSourceConvertObjectFactory.get());
  SetDestConvertObjectFactory(FDestConvertObjectFactory.get());
}

void TDBConvertApp::Done() {
  SetSourceDBObjectFactory(nullptr);
  SetDestDBObjectFactory(nullptr);
  SetSourceConvertObjectFactory(nullptr);
  SetDestConvertObjectFactory(nullptr);
  FSourceDBObjectFactory = nullptr;
  FSourceOwner.reset();
  FDestDBObjectFactory = nullptr;
  FDestOwner.reset();  // null when IsSameDB: the source owner held it
  FSourceConvertObjectFactory.reset();
  FDestConvertObjectFactory.reset();
}

bool TDBConvertApp::RunCmdLine() {
  TDBConvertCmdLineProcessor processor(Params());
  processor.SetSessionObjectFactory(SessionObjectFactory());
  processor.SetSourceDBObjectFactory(FSourceDBObjectFactory);
  processor.SetDestDBObjectFactory(FDestDBObjectFactory);
  processor.SetSourceConvertObjectFactory(FSourceConvertObjectFactory.get());
  processor.SetDestConvertObjectFactory(FDestConvertObjectFactory.get());
  bool result = processor.Execute();
  SetExitCode(processor.ExitCode());
  return result;
}

void TDBConvertApp::GetSystemInfo(std::string& info) {
  TApp::GetSystemInfo(info);
  if (IsOpen(FSourceDBObjectFactory))
    info += "\r\nSource DB Version: " + FSourceDBObjectFactory->GetConnection()->ServerVersion();
  if (IsOpen(FDestDBObjectFactory))
    info += "\r\nDest DB Version: " + FDestDBObjectFactory->GetConnection()->ServerVersion();
}

TDBLogonOption* TDBConvertApp::GetSourceLogonOption() const {
  return FSourceDBObjectFactory ? FSourceDBObjectFactory->GetLogon()->GetLogonOption() : nullptr;
}

TDBLogonOption* TDBConvertApp::GetDestLogonOption() const {
  return FDestDBObjectFactory ? FDestDBObjectFactory->GetLogon()->GetLogonOption() : nullptr;
}

void TDBConvertApp::GetSourceDBInfo(std::string& info) const {
  info.clear();
  if (IsOpen(FSourceDBObjectFactory))
    info = "DB Type: " + FSourceDBTypeName + "\r\nVersion: " + FSourceDBObjectFactory->GetConnection()->ServerVersion();
}

void TDBConvertApp::GetDestDBInfo(std::string& info) const {
  info.clear();
  if (IsOpen(FDestDBObjectFactory))
    info = "DB Type: " + FDestDBTypeName + "\r\nVersion: " + FDestDBObjectFactory->GetConnection()->ServerVersion();
}

TDBConvertApp& DBConvertApp() {
  auto* app = dynamic_cast<TDBConvertApp*>(TApp::InstanceOrNull());
  if (!app) throw Exception("TDBConvertApp not create.");
  return *app;
}

}  // namespace tavrel
