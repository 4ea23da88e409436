// The application object of a converter: owns the session-part factory, the
// session manager and the batch-file creator (see UApp.h for the chain).
//
// Construction runs in two steps because it calls operations that the later
// classes of the chain override: the constructor makes the object the
// instance, then Construct() (called by TTavrel::Instance) builds the
// services. Destruction likewise: DestroyInstance() frees the services in
// their order, then deletes the object.
#pragma once

#include "app/UApp.h"

#include <memory>

namespace tavrel {

class TDBLogonOption;
class TLogonBatchFileCreator;
class TSessionManager;
class TSessionObjectFactory;

class TConvertApp : public TApp {
public:
  ~TConvertApp() override;

  // Runs TApp's sequence, then destroys the instance. Returns the exit code.
  int Run() override;

  virtual bool IsDBToDB() const { return false; }
  virtual TDBLogonOption* GetSourceLogonOption() const = 0;
  virtual TDBLogonOption* GetDestLogonOption() const = 0;

  TSessionObjectFactory* SessionObjectFactory() const noexcept { return FSessionObjectFactory.get(); }
  TSessionManager* SessionManager() const noexcept { return FSessionManager.get(); }
  TLogonBatchFileCreator* BatchFileCreator() const noexcept { return FBatchFileCreator.get(); }

  // Frees the services of the instance in order (session-part factory, Done,
  // session manager, batch-file creator), clears the global stores and the
  // instance reference, and deletes it. Nothing happens without an instance.
  static void DestroyInstance();

protected:
  // Throws EAbort (a silent abort) when an instance already exists.
  explicit TConvertApp(std::vector<std::string> params);

  // Builds the services: CreateSessionObjectFactory, Init, publishing of the
  // session-part factory and the IsDBToDB flag, the batch-file creator with
  // both logon options, the session manager. An error is reported (error
  // report in window mode, else the Global logger and the logfile parameter's
  // file), the services are freed again and EAbort is thrown.
  void Construct();

  virtual void Init() = 0;
  virtual void Done() = 0;
  virtual void CreateSessionObjectFactory() = 0;

  std::unique_ptr<TSessionObjectFactory> FSessionObjectFactory;
  std::unique_ptr<TSessionManager> FSessionManager;
  std::unique_ptr<TLogonBatchFileCreator> FBatchFileCreator;

private:
  void Teardown() noexcept;  // runs once
  bool FTornDown = false;
  void ReportStartupError(const std::string& message);
};

// The instance as a TConvertApp; throws tavrel::Exception
// "TConvertApp not create." when none exists.
TConvertApp& ConvertApp();

}  // namespace tavrel
