// The command-line processor of a database-to-database converter: logs on to
// both databases from the parameters or the session file, then runs a
// workspace, a session or an SQL file.
//
// Stand-in: it takes the factories the application object hands it, logs
// at level error that the command-line processor is not built yet, and fails
// with exit code NotBuilt. It never pretends a conversion ran.
// TODO(command-line processor).
#pragma once

#include "app/UCmdLineProcessor.h"

namespace tavrel {

class TDBObjectFactory;
class TDBConvertObjectFactory;

class TDBConvertCmdLineProcessor : public TCmdLineProcessor {
public:
  using TCmdLineProcessor::TCmdLineProcessor;

  void SetSourceDBObjectFactory(TDBObjectFactory* factory) { FSourceDBObjectFactory = factory; }
  void SetDestDBObjectFactory(TDBObjectFactory* factory) { FDestDBObjectFactory = factory; }
  void SetSourceConvertObjectFactory(TDBConvertObjectFactory* factory) { FSourceConvertObjectFactory = factory; }
  void SetDestConvertObjectFactory(TDBConvertObjectFactory* factory) { FDestConvertObjectFactory = factory; }

protected:
  bool DoExecute() override;

private:
  TDBObjectFactory* FSourceDBObjectFactory = nullptr;
  TDBObjectFactory* FDestDBObjectFactory = nullptr;
  TDBConvertObjectFactory* FSourceConvertObjectFactory = nullptr;
  TDBConvertObjectFactory* FDestConvertObjectFactory = nullptr;
};

}  // namespace tavrel
