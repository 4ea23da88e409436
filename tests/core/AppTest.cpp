#include "app/UAppGlobals.h"
#include "app/UClassInit.h"
#include "app/UException.h"
#include "app/UExitCode.h"
#include "batch/ULogonBatchFileCreator.h"
#include "session/USessionManager.h"
#include "session/UDBToDBSessionObjectFactory.h"
#include "app/UTavrel.h"
#include "db/UDBLogon.h"
#include "db/UMysqlDBDictionary.h"
#include "db/UAccessDBDictionary.h"
#include "log/UDebugLog.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "platform/dac/UUniConnection.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

using namespace tavrel;

namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ErrorOf(void (*call)()) {
  try {
    call();
  } catch (const Exception& error) {
    return error.what();
  }
  return "no error";
}

// A converter of the same chain with another converter code.
class TTestApp final : public TDBToDB {
public:
  static TTestApp& Create(std::vector<std::string> params, std::string code, bool sameDB = false) {
    std::unique_ptr<TTestApp> app(new TTestApp(std::move(params), std::move(code)));
    app->FSameDB = sameDB;
    app->Construct();
    return *app.release();
  }

protected:
  std::string ConverterCode() const override { return FCode; }
  bool IsSameDB() const override { return FSameDB; }

private:
  TTestApp(std::vector<std::string> params, std::string code) : TDBToDB(std::move(params)), FCode(std::move(code)) {}
  std::string FCode;
  bool FSameDB = false;
};

class App : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = tavrel::test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
    setenv("HOME", (FDir / "home").c_str(), 1);
    RegisterAllClasses();
  }
  void TearDown() override { TConvertApp::DestroyInstance(); }
  std::filesystem::path FDir;
};

}  // namespace

TEST_F(App, ConstructionBuildsAndPublishesTheServicesOfBothSides) {
  TTavrel& app = TTavrel::Instance({"session=x.uld"});
  EXPECT_EQ(&TTavrel::Instance({}), &app);  // later calls return the same object
  EXPECT_EQ(&ConvertApp(), &app);
  EXPECT_EQ(&DBConvertApp(), &app);
  EXPECT_TRUE(app.IsCmdLineMode());
  EXPECT_FALSE(IsGUIMode());
  EXPECT_EQ(app.SourceDBTypeName(), "Mysql");
  EXPECT_EQ(app.DestDBTypeName(), "Access");

  ASSERT_NE(app.SourceDBObjectFactory(), nullptr);
  ASSERT_NE(app.DestDBObjectFactory(), nullptr);
  EXPECT_NE(app.SourceDBObjectFactory(), app.DestDBObjectFactory());
  EXPECT_EQ(GetSourceDBObjectFactory(), app.SourceDBObjectFactory());
  EXPECT_EQ(GetDestDBObjectFactory(), app.DestDBObjectFactory());
  EXPECT_EQ(GetSourceConvertObjectFactory(), app.SourceConvertObjectFactory());
  EXPECT_EQ(GetDestConvertObjectFactory(), app.DestConvertObjectFactory());
  EXPECT_EQ(GetSessionObjectFactory(), app.SessionObjectFactory());
  EXPECT_NE(dynamic_cast<TDBToDBSessionObjectFactory*>(app.SessionObjectFactory()), nullptr);
  EXPECT_TRUE(GetIsDBToDB());
  EXPECT_EQ(app.SessionManager()->BatchFileCreator(), app.BatchFileCreator());

  // Each side: a closed connection of its provider, a dictionary of its kind
  // bound to it, and a convert object factory on the same connection.
  TDBObjectFactory& source = *app.SourceDBObjectFactory();
  TDBObjectFactory& dest = *app.DestDBObjectFactory();
  EXPECT_EQ(source.GetConnection()->ProviderName(), "MySQL");
  EXPECT_EQ(dest.GetConnection()->ProviderName(), "Access");
  EXPECT_FALSE(source.GetConnection()->LoginPrompt());
  EXPECT_EQ(typeid(*source.GetDictionary()), typeid(TMysqlDBDictionary));
  EXPECT_EQ(typeid(*dest.GetDictionary()), typeid(TAccessDBDictionary));
  EXPECT_EQ(source.GetDictionary()->GetConnection(), source.GetConnection());
  EXPECT_EQ(app.SourceConvertObjectFactory()->GetConnection(), source.GetConnection());
  EXPECT_EQ(app.DestConvertObjectFactory()->GetDBTypeName(), "Access");
  EXPECT_EQ(app.SourceConvertObjectFactory()->GetDBTypeName(), "Mysql");

  std::string info;
  app.GetSystemInfo(info);
  EXPECT_TRUE(std::regex_search(info, std::regex(".+\r\nSystem Language: .*\r\nSystem Decimal Separator: .+$")))
      << info;
  app.GetSourceDBInfo(info);
  EXPECT_EQ(info, "");  // not connected

  // A second application object is refused silently.
  EXPECT_THROW(TTestApp::Create({}, "MysqlToAccess"), EAbort);
  EXPECT_EQ(TApp::InstanceOrNull(), &app);
}

TEST_F(App, RunEndsWithTheExitCodeAndDestroysTheInstance) {
  std::string logFile = (FDir / "run.log").string();
  TTavrel& app = TTavrel::Instance({"key=value", "logfile=" + logFile});
  EXPECT_EQ(app.Run(), ToInt(TExitCode::LogonFailed));
  EXPECT_EQ(TApp::InstanceOrNull(), nullptr);
  EXPECT_EQ(ErrorOf([] { TApp::Instance(); }), "TApp not create.");
  EXPECT_EQ(ErrorOf([] { ConvertApp(); }), "TConvertApp not create.");
  EXPECT_EQ(ErrorOf([] { DBConvertApp(); }), "TDBConvertApp not create.");
  EXPECT_EQ(GetSourceDBObjectFactory(), nullptr);
  EXPECT_EQ(GetDestConvertObjectFactory(), nullptr);
  EXPECT_EQ(GetSessionObjectFactory(), nullptr);
  EXPECT_FALSE(GetIsDBToDB());
  EXPECT_TRUE(std::regex_match(ReadAll(logFile),
                               std::regex(R"(\[[-0-9 :]{23}\] \[error\]\tCan not logon Source DB, no cmd params, no ini values\.\r\n)")));
}

TEST_F(App, ConverterCodesNameTheDatabaseTypesOfBothSides) {
  // "My" and "Mdb" are prefixes; a code without the separator has no destination.
  TTestApp& app = TTestApp::Create({}, "MyToMdb");
  EXPECT_EQ(app.SourceDBTypeName(), "Mysql");
  EXPECT_EQ(app.DestDBTypeName(), "Access");
  TConvertApp::DestroyInstance();
  TTestApp& single = TTestApp::Create({}, "Mysql");
  EXPECT_EQ(single.DestDBTypeName(), "");
  EXPECT_EQ(single.DestDBObjectFactory(), nullptr);
  EXPECT_EQ(single.GetDestLogonOption(), nullptr);
  EXPECT_EQ(single.DestConvertObjectFactory()->GetConnection(), nullptr);
  TConvertApp::DestroyInstance();
  // One database on both sides: one factory serves both and is freed once.
  TTestApp& same = TTestApp::Create({}, "MysqlToMysql", true);
  EXPECT_EQ(same.DestDBObjectFactory(), same.SourceDBObjectFactory());
  EXPECT_EQ(GetDestDBObjectFactory(), same.SourceDBObjectFactory());
  EXPECT_EQ(same.DestConvertObjectFactory()->GetConnection(), same.SourceDBObjectFactory()->GetConnection());
}

TEST_F(App, HandleExceptionLogsTheErrorAndEmptiesTheOperationLog) {
  TTavrel& app = TTavrel::Instance({"x=1"});
  TMemoryLogAppender global(0, TLogLevel::Error), operation(1024, TLogLevel::Error);
  TLog::Global().AddAppender(&global);
  operation.Append("[error]\tearlier");
  SetOperationLog(&operation);
  app.HandleException("boom");
  SetOperationLog(nullptr);
  TLog::Global().RemoveAppender(&global);
  EXPECT_NE(global.GetText().find("\t[error]\tboom\r\n"), std::string::npos);
  EXPECT_EQ(operation.GetText(), "");
}

TEST_F(App, AFailureWhileBuildingTheServicesIsReportedAndLeavesNoInstance) {
  std::string logFile = (FDir / "startup.log").string();
  EXPECT_THROW(TTestApp::Create({"logfile=" + logFile}, "MysqlToNosuch"), EAbort);
  EXPECT_EQ(TApp::InstanceOrNull(), nullptr);
  EXPECT_EQ(GetSourceDBObjectFactory(), nullptr);
  EXPECT_TRUE(std::regex_match(
      ReadAll(logFile),
      // The first per-database class of the unknown kind that start-up asks
      // for: the provider class of its logon.
      std::regex(R"(\[[-0-9 :]{23}\] \[error\]\tCan not find class type: NosuchUniProvider\.TNosuchUniProvider\r\n)")));
}

namespace {

// Runs the built program with the arguments, without a display, and with
// settings in `dir`. Returns its exit code.
// Runs the program (TAVREL_EXE unless exe is given) with its settings in dir
// and only the environment named here (no display) plus extraEnv.
int RunTavrel(const std::filesystem::path& dir, std::vector<std::string> args, std::string* errors = nullptr,
              std::string exe = {}, const std::vector<std::string>& extraEnv = {}) {
  if (exe.empty()) exe = tavrel::test::EnvOr("TAVREL_EXE");
  std::vector<std::string> env = {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                  "TAVREL_REGISTRY_FILE=" + (dir / "registry").string(), "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  args.insert(args.begin(), exe);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string errorFile = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors) *errors = ReadAll(errorFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Executable, AnyParameterRunsHeadlessWritesTheLogAndEndsWithItsExitCode) {
  if (tavrel::test::EnvOr("TAVREL_EXE").empty()) TAVREL_MISSING("TAVREL_EXE (the built program)");
  auto dir = tavrel::test::ScratchDir("executable_headless");
  std::string logFile = (dir / "run.log").string();

  // No logon parameters and no session file: the source side cannot log on.
  EXPECT_EQ(RunTavrel(dir, {"key=value", "logfile=" + logFile}), ToInt(TExitCode::LogonFailed));
  EXPECT_TRUE(std::regex_match(ReadAll(logFile),
                               std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[error\]\tCan not logon Source DB, no cmd params, no ini values\.\r\n)")));
  // A parameter no part understands still means command-line mode.
  EXPECT_EQ(RunTavrel(dir, {"whatever"}), ToInt(TExitCode::LogonFailed));
  // --help and --version answer on stdout without running anything; an
  // unknown option is an error.
  EXPECT_EQ(RunTavrel(dir, {"--help"}), 0);
  EXPECT_EQ(RunTavrel(dir, {"--version"}), 0);
  EXPECT_EQ(RunTavrel(dir, {"--frobnicate"}), ToInt(TExitCode::Failed));
  // A log file that cannot be written fails the run.
  EXPECT_EQ(RunTavrel(dir, {"key=value", "logfile=" + (dir / "no" / "such" / "run.log").string()}),
            ToInt(TExitCode::Failed));
  // Start-up read the settings as specified: the start-up dialog value exists now.
  EXPECT_NE(ReadAll(dir / "registry").find("NotShowLaunch"), std::string::npos);
}

TEST(Executable, WindowModeThatCannotRunEndsWithItsExitCodeAndAReason) {
  if (tavrel::test::EnvOr("TAVREL_EXE").empty()) TAVREL_MISSING("TAVREL_EXE (the built program)");
  auto dir = tavrel::test::ScratchDir("executable_no_display");
  std::string errors;
  // A build without the window front end cannot open the main window: 5.
  const std::string cli = tavrel::test::EnvOr("TAVREL_CLI_EXE");
  if (!cli.empty()) {
    EXPECT_EQ(RunTavrel(dir, {}, &errors, cli), ToInt(TExitCode::NotBuilt));
    EXPECT_NE(errors.find("This build has no window front end"), std::string::npos) << errors;
    // It still runs from the command line like the windowed program.
    EXPECT_EQ(RunTavrel(dir, {"key=value"}, &errors, cli), ToInt(TExitCode::LogonFailed));
  }
  if (tavrel::test::EnvOr("TAVREL_EXE_HAS_UI") != "1") return;
  // The windowed program cannot set up its window front end: 6, with the
  // reason on stderr, whether no display is named or the named one does not
  // answer (Qt's own fatal error, which would otherwise abort with a core).
  EXPECT_EQ(RunTavrel(dir, {}, &errors), ToInt(TExitCode::StartupFailed));
  EXPECT_NE(errors.find("Cannot open the main window: there is no display"), std::string::npos) << errors;
  std::string display = ":173";
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X173")) << "an X server answers on " << display;
  EXPECT_EQ(RunTavrel(dir, {}, &errors, {}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"}),
            ToInt(TExitCode::StartupFailed));
  EXPECT_NE(errors.find("the window front end could not start"), std::string::npos) << errors;
}
