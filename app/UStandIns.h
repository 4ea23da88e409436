// Stand-ins for services that the application object builds and owns but
// whose real classes belong to later work. Each has the name and the
// interface the application object calls and does nothing it pretends to do.
// When the real class arrives in its own folder, its stand-in is deleted here.
//   TSessionManager                                     TODO(session files)
//   TLogonBatchFileCreator                              TODO(batch files)
#pragma once

#include "app/UObject.h"

namespace tavrel {

class TDBLogonOption;

// Writes batch files that run a saved session with the logons of both sides.
// Keeps the two logon options it was given (not owned); writes nothing yet.
class TLogonBatchFileCreator : public TObject {
public:
  void SetSourceLogonOption(TDBLogonOption* option) { FSourceLogonOption = option; }
  void SetDestLogonOption(TDBLogonOption* option) { FDestLogonOption = option; }
  TDBLogonOption* SourceLogonOption() const noexcept { return FSourceLogonOption; }
  TDBLogonOption* DestLogonOption() const noexcept { return FDestLogonOption; }

private:
  TDBLogonOption* FSourceLogonOption = nullptr;
  TDBLogonOption* FDestLogonOption = nullptr;
};

// Saves and opens session files and keeps their most-recently-used lists.
// Keeps the batch-file creator it was given (not owned); manages nothing yet.
class TSessionManager : public TObject {
public:
  explicit TSessionManager(TLogonBatchFileCreator* batchFileCreator) : FBatchFileCreator(batchFileCreator) {}
  TLogonBatchFileCreator* BatchFileCreator() const noexcept { return FBatchFileCreator; }

private:
  TLogonBatchFileCreator* FBatchFileCreator;
};

}  // namespace tavrel
