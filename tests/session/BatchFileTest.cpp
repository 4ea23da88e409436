// Batch files: the shell script passes every path to the program unchanged
// whatever it holds; the logon settings go into the session file, which
// becomes owner-only; the checks and the masked parameter texts. Also the
// session save dialog's file-name rules.
#include "app/UClassInit.h"
#include "batch/UBatchOptions.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UMysqlDBLogonOption.h"
#include "session/USessionManager.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
unsigned Mode(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST(BatchFile, ShellScriptPassesHostilePathsUnchanged) {
  auto dir = fs::absolute(test::ScratchDir("batch_shell"));
  // A stand-in for the program that writes its parameters, one per line.
  fs::path exe = dir / "fake tavrel $HOME `x`";
  std::ofstream(exe) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n";
  fs::permissions(exe, fs::perms::owner_all);
  const std::string sessions[] = {"/tmp/plain.uld", "/tmp/with space/a b.uld", "/tmp/$(touch pwned)/\"q\".uld",
                                  "/tmp/`id`/back\\slash $HOME.uld", "/tmp/'single'; rm -rf x.uld"};
  for (const std::string& session : sessions) {
    SCOPED_TRACE(session);
    TLogonBatchOptions options;
    options.FSessionFile = session;
    options.FLogFile = session + ".log";
    fs::path script = dir / "run.sh";
    std::ofstream(script) << options.BatchText(exe.string());
    std::string text = ReadAll(script);
    EXPECT_EQ(text.rfind("#!/bin/sh\nexec ", 0), 0u);
    fs::path out = dir / "args.txt";
    std::string command = "cd '" + dir.string() + "' && OUT='" + out.string() + "' sh '" + script.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(out), "session=" + session + "\nlogfile=" + session + ".log\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
  }
}

TEST(BatchFile, GenerateWritesLogonSectionsAndOwnerOnlyFiles) {
  RegisterAllClasses();
  auto dir = fs::absolute(test::ScratchDir("batch_generate"));
  fs::path session = dir / "orders.uld";
  std::ofstream(session) << "[Load]\r\nConvertType=TableToTable\r\n";
  fs::permissions(session, fs::perms(0644));
  TMysqlDBLogonOption mysql;
  mysql.Username = "shop";
  mysql.Password = "se\"cret";
  mysql.Server = "127.0.0.1";
  mysql.Database = "shop";
  TAccessDBLogonOption access;
  access.Database = (dir / "out.accdb").string();
  std::ofstream(access.Database) << "";  // the logon option checks that the file exists

  TLogonBatchOptions options;
  options.FSourceLogonOption = &mysql;
  options.FDestLogonOption = &access;
  options.FSessionFile = session.string();
  options.FLogFile = ProposedLogFile(session.string());
  options.FBatchFile = ProposedBatchFile(session.string());
  EXPECT_EQ(options.FBatchFile, (dir / "orders.sh").string());
  ASSERT_TRUE(options.Validate()) << options.FErrorMessage;
  options.Generate();
  std::string text = ReadAll(session);
  EXPECT_NE(text.find("[SourceDB]"), std::string::npos);
  EXPECT_NE(text.find("[TargetDB]"), std::string::npos);
  EXPECT_EQ(text.find("se\"cret"), std::string::npos);  // the password is enciphered
  EXPECT_EQ(Mode(session), 0600u);
  EXPECT_EQ(Mode(options.FBatchFile), 0700u);
  EXPECT_NE(ReadAll(options.FBatchFile).find("session=\"" + session.string() + "\""), std::string::npos);

  EXPECT_EQ(MaskPassword(" mysql_username=\"shop\" mysql_password=\"se\"cret\" mysql_server=\"h\""),
            " mysql_username=\"shop\" mysql_password=\"******\"cret\" mysql_server=\"h\"");
  EXPECT_EQ(MaskPassword(" access_database=\"a\""), " access_database=\"a\"");

  struct TCase {
    std::function<void(TLogonBatchOptions&)> Change;
    const char* Message;
  };
  const TCase cases[] = {
      {[&](TLogonBatchOptions&) { mysql.Password.clear(); }, "Please enter Password."},
      {[](TLogonBatchOptions& o) { o.FSessionFile.clear(); }, "Please enter sessoin file name."},
      {[](TLogonBatchOptions& o) { o.FLogFile.clear(); }, "Please enter log file name."},
      {[](TLogonBatchOptions& o) { o.FBatchFile.clear(); }, "Please enter batch file name."},
  };
  for (const TCase& c : cases) {
    mysql.Password = "pw";
    TLogonBatchOptions o = options;
    c.Change(o);
    EXPECT_FALSE(o.Validate());
    EXPECT_EQ(o.FErrorMessage, c.Message);
  }
  EXPECT_EQ(ProposedLogFile("/d/x.uld/y.uld"), "/d/x.uld/y.log");
}

TEST(SessionSaveDialog, FileNameRules) {
  auto dir = test::ScratchDir("session_names");
  TSessionFileCheck check = CheckSessionFileName("my session", "uld", dir.string());
  ASSERT_TRUE(check.Ok);
  EXPECT_EQ(check.FileName, (dir / "Tavrel" / "my_session.uld").string());
  EXPECT_EQ(ReadAll(check.FileName), "\r\n");
  check = CheckSessionFileName((dir / "with blank" / "s s.ulq").string(), "uld", dir.string());
  EXPECT_FALSE(check.Ok);  // the folder does not exist
  EXPECT_EQ(check.ErrorMessage.rfind("Can not create Session file \"" + (dir / "with blank" / "s s.ulq").string() + "\": ", 0), 0u);
  EXPECT_NE(check.ErrorMessage.find(", please select another file."), std::string::npos);
  fs::create_directories(dir / "with blank");
  check = CheckSessionFileName((dir / "with blank" / "s s").string(), "uld", dir.string());
  EXPECT_TRUE(check.Ok);
  EXPECT_EQ(check.FileName, (dir / "with blank" / "s s.uld").string());  // a full path keeps its blanks
  EXPECT_EQ(CheckSessionFileName("  ", "uld", dir.string()).ErrorMessage, "Please choose/enter Sessoin file.");
}
