// Creating a new, empty Access database file through Tavrel's own engine:
// an Access 2007 file (ACE 12) for the extension ".accdb" in any case, else
// an Access 2002-2003 file (Jet 4).
//
// Callers: the Access logon form before it connects to a file that does not
// exist yet, and the command-line logon (through CreateAccessFileIfMissing).
// Main thread. Errors: tavrel::Exception whose message is the reason
// followed by "  Access file: " and the file name; an existing file is never
// replaced, and a failure leaves no file behind.
#pragma once

#include "app/UObject.h"

#include <string>

namespace tavrel {

class TAccessCreator : public TObject {
public:
  TAccessCreator(std::string fileName, std::string userName, std::string password);

  // Creates the file. A password becomes the database password of a new
  // .mdb file; the engine refuses one for a new .accdb file (Access
  // encrypts those), and that refusal is the error. The user name is not
  // stored: files without workgroup security have no users.
  void CreateDatabase();

private:
  std::string FFileName;
  std::string FUserName;
  std::string FPassword;
};

// Creates the file with TAccessCreator; true when it was created. Errors
// propagate.
bool CreateAccessFile(const std::string& fileName, const std::string& userName, const std::string& password);

// The step before connecting to an Access file: nothing when the file
// exists; Exception("Directory \"<folder>\" not exists.") when its folder
// does not exist (no file is made); otherwise CreateAccessFile.
void CreateAccessFileIfMissing(const std::string& fileName, const std::string& userName, const std::string& password);

}  // namespace tavrel
