// The Access adapter without a connection: the dialect (checked against the
// engine's own SQL parser), the write-strategy choice, the driver check, the
// engine dialog's texts, the architecture diagnosis with injected engine
// probes, and creating new files through the engine.
#include "app/UClassInit.h"
#include "app/URttiUtil.h"
#include "app/USettings.h"
#include "db/UAccessCreator.h"
#include "db/UAccessDBDictionary.h"
#include "db/UAccessDBHelper.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UAccessEngine.h"
#include "engine/UAccessWriter.h"
#include "db/UDBTypeNames.h"
#include "db/UOfficeVersionSolution.h"
#include "platform/jet/Database.h"
#include "platform/jet/sql/Parser.h"
#include "platform/os/RegistryStore.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command and returns what it printed.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(AccessDBHelper, QuoteNameAgreesWithTheEngineParser) {
  TAccessDBHelper h;
  struct TCase {
    const char* What;
    std::string Name, Quoted;
  };
  const TCase cases[] = {
      {"plain name", "Orders", "[Orders]"},
      {"blank inside", "Order Details", "[Order Details]"},
      {"single quote", "O'Brien", "[O'Brien]"},
      {"reserved word", "select", "[select]"},
      {"non-ASCII", "Bestellungen \xC3\xBC", "[Bestellungen \xC3\xBC]"},
      {"opening bracket alone is enclosed", "a[b", "[a[b]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(h.QuoteName(c.Name), c.Quoted);
    // The engine reads the quoted text back as the same name.
    const auto statement = jet::sql::ParseOne("DELETE FROM " + h.QuoteName(c.Name) + " WHERE 1=0");
    EXPECT_EQ(statement.table, c.Name);
  }
  // Already bracketed names stay as they are.
  for (const char* quoted : {"[Orders]", "[db].[Order Details]"}) EXPECT_EQ(h.QuoteName(quoted), quoted);
  // A "]" cannot stand inside brackets: such names are refused instead of
  // closing the brackets early.
  for (const char* bad : {"a]b", "x]; drop table t; --", "[a] ; drop table t", "[a]]", "[]"}) {
    SCOPED_TRACE(bad);
    try {
      h.QuoteName(bad);
      ADD_FAILURE() << "quoted";
    } catch (const EAccessNameError& e) {
      EXPECT_EQ(std::string(e.what()), "The name \"" + std::string(bad) + "\" cannot be used in Access: it holds \"]\".");
    }
  }
  EXPECT_EQ(h.GetQualifiedName(" ", " t "), "[t]");
  EXPECT_EQ(h.QuoteNameList({"a", "b c"}), "[a],[b c]");
}

TEST(AccessDBHelper, LimitSqlPutsTopAfterTheFirstSelect) {
  TAccessDBHelper h;
  struct TCase {
    const char* What;
    std::string Sql, Limited;
  };
  const TCase cases[] = {
      {"lower case", "select * from t", "select top 10 * from t"},
      {"upper case keeps the statement", "SELECT a FROM t", "select top 10 a FROM t"},
      {"leading blanks", "  select a from t", "select top 10 a from t"},
      {"only the first select", "select a from (select b from t) as x", "select top 10 a from (select b from t) as x"},
      {"no select: unchanged", "delete from t", "delete from t"},
  };
  for (const TCase& c : cases) EXPECT_EQ(h.LimitSql(c.Sql, 10), c.Limited) << c.What;
  const auto statement = jet::sql::ParseOne(h.LimitSql("SELECT a FROM [t]", 5));
  ASSERT_TRUE(statement.select && statement.select->top);
  EXPECT_EQ(jet::sql::Dump(statement), "SELECT TOP 5 [a] FROM [t]");
}

TEST(AccessDBHelper, DialectAnswersAndRegistration) {
  TAccessDBHelper h;
  EXPECT_FALSE(h.NeedStringToDateFunction());
  EXPECT_EQ(h.GetStringToDateFunction(dac::ftDateTime), "");
  EXPECT_EQ(h.GetBlobTypeName(), "OLE Object");
  EXPECT_EQ(h.GetClobTypeName(), "Memo");
  EXPECT_EQ(h.EscapeString("it's"), "it''s");
  EXPECT_EQ(h.GetCommitCount(), 1000);
  EXPECT_TRUE(h.UseTransaction());
  EXPECT_EQ(h.GetTestSql(), "");
  EXPECT_THROW(h.GetUpsertSql("", "t", "", {}, {}, "id"), EAbstractError);

  RegisterAccessDBClasses();
  auto helper = TRttiUtil::CreateObjectAs<TDBHelper>(GetDBClassName("Access", "DBHelper"));
  EXPECT_NE(dynamic_cast<TAccessDBHelper*>(helper.get()), nullptr);
  // The dictionary speaks the Access dialect without asking the registry.
  TAccessDBDictionary dictionary;
  EXPECT_NE(dynamic_cast<TAccessDBHelper*>(&dictionary.Helper()), nullptr);
  EXPECT_TRUE(dictionary.GetDatabases().empty());
  EXPECT_EQ(dictionary.GetCurrentDatabase(), "");
}

TEST(AccessWriter, WriteStrategyByMode) {
  const std::pair<const char*, const char*> cases[] = {
      {"Upsert", "simple_upsert"}, {"UPSERT", "simple_upsert"}, {"Append", "one_by_one"},
      {"Replace", "one_by_one"},   {"Update", "one_by_one"},    {"Struct Only", "one_by_one"},
      {"", "one_by_one"},
  };
  for (auto [mode, strategy] : cases) EXPECT_EQ(ChooseAccessWriteStrategy(mode), strategy) << mode;
}

TEST(AccessEngine, DriverCheckIgnoresCaseOfTheExtension) {
  const std::vector<std::string> drivers{std::string(kBuiltInAccessDriverName), "MariaDB Unicode"};
  const std::pair<const char*, bool> cases[] = {
      {"/data/shop.mdb", true},     {"/data/SHOP.MDB", true},   {"/data/Shop.Accdb", true},
      {"C:\\data\\old.mdb", true},  {"/data/book.xls", false},  {"/data/noextension", false},
      {"/data.mdb/file", false},    {"/data/shop.md", true},    {"", false},
  };
  for (auto [file, expected] : cases) EXPECT_EQ(HasOdbcDriverFor(file, drivers), expected) << file;
  EXPECT_EQ(AccessFileExtension("/d/A.B.MDB"), ".MDB");
  EXPECT_EQ(AccessFileExtension("C:\\x.y\\name"), "");

  // The full list: the built-in engine first, then the system's ODBC drivers.
  const fs::path dir = test::ScratchDir("db-access-odbc");
  std::ofstream(dir / "odbcinst.ini") << "[ODBC Drivers]\nMicrosoft Excel Driver (*.xls)=Installed\n";
  const char* saved = std::getenv("ODBCSYSINI");
  const std::string savedValue = saved ? saved : "";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  const std::vector<std::string> names = AccessDriverNames();
  const bool xls = HasOdbcDriverFor("/data/BOOK.XLS"), csv = HasOdbcDriverFor("/data/a.csv");
  const bool mdb = HasOdbcDriverFor("/data/SHOP.MDB");
  if (saved) setenv("ODBCSYSINI", savedValue.c_str(), 1); else unsetenv("ODBCSYSINI");
  EXPECT_EQ(names, (std::vector<std::string>{"Tavrel Access Engine (*.mdb, *.accdb)", "Microsoft Excel Driver (*.xls)"}));
  EXPECT_TRUE(xls);
  EXPECT_FALSE(csv);
  EXPECT_TRUE(mdb);
}

TEST(AccessEngine, LogonFormChecks) {
  const std::pair<const char*, TAccessLogonInput> cases[] = {
      {"", TAccessLogonInput::NoFileName},
      {"   ", TAccessLogonInput::NoFileName},
      {" /data/shop.mdb ", TAccessLogonInput::Ok},
      {"/data/SHOP.ACCDB", TAccessLogonInput::Ok},
      {"/data/shop", TAccessLogonInput::NoDriver},
  };
  for (auto [file, expected] : cases) EXPECT_EQ(CheckAccessLogonInput(file), expected) << file;
  EXPECT_EQ(kNoAccessFileMessage, "Please input Access file name.");
  EXPECT_EQ(AccessConnectErrorHint("/data/shop.mdb"),
            "  Please close Access file \"/data/shop.mdb\" if it opened in other program.");
}

TEST(AccessEngine, NotifyDialogTexts) {
  const TAccessEngineNotifyTexts x86 = AccessEngineNotifyTexts("/data/Book.XLS", "x86");
  EXPECT_EQ(x86.Caption, "Install Microsoft Access Database Engine");
  EXPECT_EQ(x86.Message, "Can not open file: /data/Book.XLS. No ODBC driver for .XLS file.");
  EXPECT_EQ(x86.NeedLabel, "To open the file,  you need:");
  EXPECT_EQ(x86.Notify, "1. Download and install Microsoft Access Database Engine 32 bit version (AccessDatabaseEngine.exe).");
  EXPECT_EQ(x86.LinkCaption, "Click to download Microsoft Access Database Engine");
  EXPECT_EQ(x86.LinkUrl.rfind("https://www.microsoft.com/", 0), 0u);
  EXPECT_EQ(x86.Restart, "2. Restart Tavrel");
  EXPECT_EQ(AccessEngineNotifyTexts("/data/Book.xls", "x64").Notify,
            "1. Download and install Microsoft Access Database Engine 64 bit version (AccessDatabaseEngine_X64.exe).");
}

namespace {

// An engine whose facts the test sets.
class TFixedProbe : public IAccessEngineProbe {
public:
  explicit TFixedProbe(TAccessEngineInfo info) : FInfo(std::move(info)) {}
  TAccessEngineInfo Probe() const override { return FInfo; }

private:
  TAccessEngineInfo FInfo;
};

TAccessEngineInfo Installed(const char* arch, const char* version) {
  TAccessEngineInfo info;
  info.AccessPath = *version ? "C:\\Office\\MSACCESS.EXE" : "";
  info.AccessArchitecture = arch;
  info.AccessVersion = version;
  return info;
}

constexpr const char* kEngineHint =
    "If you can not open Office 2007 and above file (*.accdb, *.xlsx), please download and install Microsoft Access "
    "Database Engine.";
constexpr const char* kAccdbError = "Can not open D:\\data\\shop.accdb: driver not found";
constexpr const char* kMdbError = "Can not open D:\\data\\shop.mdb: driver not found";

}  // namespace

TEST(OfficeVersionSolution, RulesByProgramAndAccessArchitecture) {
  struct TCase {
    const char* What;
    const char* ProgramArch;
    TAccessEngineInfo Engine;
    const char* Message;
    const char* Key;  // "" for no hint
  };
  const TCase cases[] = {
      {"not about Access", "x86", Installed("x64", "v16.0.1 build 2"), "Connection refused", ""},
      {"x86, .mdb only: no hint", "x86", Installed("x64", "v16.0.1 build 2"), kMdbError, ""},
      {"x86, .accdb, 64-bit Access", "x86", Installed("x64", "v16.0.1 build 2"), kAccdbError, "office_engine"},
      {"x86, .accdb, old 32-bit Access", "x86", Installed("x86", "v11.0.1 build 2"), kAccdbError, "office_engine"},
      {"x86, .accdb, no Access", "x86", Installed("x86", ""), kAccdbError, "office_engine"},
      {"x86, .accdb, unreadable version counts as old", "x86", Installed("x86", "vX.1"), kAccdbError, "office_engine"},
      {"x86, .accdb, new 32-bit Access", "x86", Installed("x86", "v12.0.4518 build 1014"), kAccdbError, ""},
      {"x86, .accdb, unknown architecture", "x86", Installed("arm", ""), kAccdbError, ""},
      {"x64, .accdb, new 32-bit Access", "x64", Installed("x86", "v16.0.1 build 2"), kAccdbError, ""},
      {"x64, .accdb, 64-bit Access", "x64", Installed("x64", "v16.0.1 build 2"), kAccdbError, "office_engine"},
      {"x64, .accdb, old 32-bit Access", "x64", Installed("x86", "v9.0.1 build 2"), kAccdbError, "office_engine"},
      {"x64, .mdb, no Access", "x64", Installed("x86", ""), kMdbError, "arch"},
      {"x64, ODBC alias, 64-bit Access", "x64", Installed("x64", "v16.0.1 build 2"), "Cannot create ODBC alias", "arch"},
      {"x64, .mdb, 32-bit Access", "x64", Installed("x86", "v16.0.1 build 2"), kMdbError, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFixedProbe probe(c.Engine);
    TOfficeVersionSolution solution(probe, c.ProgramArch);
    const std::string key = c.Key;
    EXPECT_EQ(solution.Analyze(c.Message), !key.empty());
    EXPECT_EQ(solution.SolutionKey, key);
    const std::string hint = key == "office_engine" ? kEngineHint
                             : key == "arch"        ? "Please reinstall Tavrel x86 version. "
                                                    : "";
    EXPECT_EQ(solution.Hint, hint);
    EXPECT_EQ(solution.Message(), c.Message);
    EXPECT_EQ(solution.AppArch(), c.ProgramArch);
    EXPECT_EQ(solution.AccessVersion(), c.Engine.AccessVersion);
    EXPECT_EQ(solution.FileKind(), std::string(c.Message) == kAccdbError ? "Access2007" : "");
  }
}

TEST(OfficeVersionSolution, BuiltInEngineGivesNoHint) {
  // The same texts that give hints with an installed engine above.
  const TBuiltInAccessEngineProbe builtIn;
  for (const char* arch : {"x86", "x64"}) {
    for (const char* message : {kAccdbError, kMdbError, "Cannot create ODBC alias"}) {
      SCOPED_TRACE(std::string(arch) + " " + message);
      TOfficeVersionSolution solution(builtIn, arch);
      EXPECT_FALSE(solution.Analyze(message));
      EXPECT_EQ(solution.Hint, "");
      EXPECT_EQ(solution.SolutionKey, "");
      EXPECT_EQ(solution.AccessVersion(), "");
    }
  }
  // The program's own probe is the built-in engine.
  TOfficeVersionSolution current;
  EXPECT_FALSE(current.Analyze(kAccdbError));
  EXPECT_EQ(current.FileKind(), "Access2007");
  // Reused for another message: the earlier result is gone.
  TFixedProbe probe(Installed("x64", "v16.0.1 build 2"));
  TOfficeVersionSolution reused(probe, "x86");
  EXPECT_TRUE(reused.Analyze(kAccdbError));
  EXPECT_FALSE(reused.Analyze(kMdbError));
  EXPECT_EQ(reused.Hint, "");
  EXPECT_EQ(reused.FileKind(), "");
}

namespace {

void Put32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A minimal Windows executable: DOS header, PE signature with the machine
// type, a decoy signature without the structure version, and the fixed file
// information whose signature straddles the reader's first 64 KiB piece.
void WriteFakeExecutable(const fs::path& file, std::uint16_t machine, std::uint32_t ms, std::uint32_t ls) {
  std::string bytes(70000, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put32(bytes, 0x3C, 0x80);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = static_cast<char>(machine & 0xFF);
  bytes[0x85] = static_cast<char>(machine >> 8);
  Put32(bytes, 1000, 0xFEEF04BD);
  Put32(bytes, 1004, 0x12345678);
  const std::size_t at = 64 * 1024 - 2;
  Put32(bytes, at, 0xFEEF04BD);
  Put32(bytes, at + 4, 0x00010000);
  Put32(bytes, at + 8, ms);
  Put32(bytes, at + 12, ls);
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

TEST(OfficeVersionSolution, InstalledEngineProbeReadsTheAccessExecutable) {
  const fs::path dir = test::ScratchDir("db-access-probe");
  const char* saved = std::getenv("TAVREL_REGISTRY_FILE");
  const std::string savedValue = saved ? saved : "";
  setenv("TAVREL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
  struct TRestore {
    const char* Saved;
    std::string Value;
    ~TRestore() { Saved ? setenv("TAVREL_REGISTRY_FILE", Value.c_str(), 1) : unsetenv("TAVREL_REGISTRY_FILE"); }
  } restore{saved, savedValue};

  TInstalledAccessEngineProbe probe;
  // No Access recorded: the value is created empty; no version, 32-bit.
  TAccessEngineInfo none = probe.Probe();
  EXPECT_EQ(os::UserRegistry().ReadString(ProgramKey(), "AccessPath"), std::optional<std::string>(""));
  EXPECT_FALSE(none.BuiltIn);
  EXPECT_EQ(none.AccessVersion, "");
  EXPECT_EQ(none.AccessArchitecture, "x86");

  const fs::path exe64 = dir / "MSACCESS64.EXE", exe32 = dir / "MSACCESS32.EXE";
  WriteFakeExecutable(exe64, 0x8664, (16u << 16) | 0u, (17928u << 16) | 20114u);
  WriteFakeExecutable(exe32, 0x014C, (11u << 16) | 0u, (8166u << 16) | 5000u);
  const struct {
    fs::path File;
    const char *Arch, *Version, *Key;
  } cases[] = {
      {exe64, "x64", "v16.0.17928 build 20114", "office_engine"},
      {exe32, "x86", "v11.0.8166 build 5000", "office_engine"},
      {dir / "missing.exe", "x86", "", "office_engine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.string());
    os::UserRegistry().WriteString(ProgramKey(), "AccessPath", c.File.string());
    const TAccessEngineInfo info = probe.Probe();
    EXPECT_EQ(info.AccessPath, c.File.string());
    EXPECT_EQ(info.AccessArchitecture, c.Arch);
    EXPECT_EQ(info.AccessVersion, c.Version);
    TOfficeVersionSolution solution(probe, "x86");
    EXPECT_TRUE(solution.Analyze(kAccdbError));
    EXPECT_EQ(solution.SolutionKey, c.Key);
    EXPECT_EQ(solution.AccessArch(), c.Arch);
  }
  // A file that is not an executable.
  std::ofstream(dir / "notes.txt") << "MZ but short";
  EXPECT_EQ(ExecutableArchitecture((dir / "notes.txt").string()), "x86");
  EXPECT_EQ(ExecutableVersionText((dir / "notes.txt").string()), "");
}

TEST(AccessCreator, CreatesEmptyFilesOfTheKindTheExtensionNames) {
  const fs::path dir = test::ScratchDir("db-access-create");
  const struct {
    const char* Name;
    jet::Version Version;
    const char* MdbVer;  // what mdbtools reports
  } cases[] = {
      {"new.mdb", jet::Version::Jet4, "JET4"},
      {"new.accdb", jet::Version::Ace12, "ACE12"},
      {"UPPER.ACCDB", jet::Version::Ace12, "ACE12"},
      {"other.dat", jet::Version::Jet4, "JET4"},
  };
  const bool haveMdbTools = !RunCommand("command -v mdb-ver").empty();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = (dir / c.Name).string();
    EXPECT_TRUE(CreateAccessFile(file, "", ""));
    auto db = jet::Database::Open(file);
    EXPECT_EQ(db->Header().version, c.Version);
    EXPECT_TRUE(db->Tables().empty());
    EXPECT_FALSE(db->Header().has_password);
    if (haveMdbTools) {
      EXPECT_EQ(RunCommand("mdb-ver '" + file + "' 2>&1"), std::string(c.MdbVer) + "\n");
    }
  }
  if (!haveMdbTools) TAVREL_MISSING("mdbtools (mdb-ver)");
}

TEST(AccessCreator, FailuresNameTheFileAndLeaveNothingBehind) {
  const fs::path dir = test::ScratchDir("db-access-create-errors");
  auto messageOf = [](auto&& action) -> std::string {
    try {
      action();
    } catch (const Exception& e) {
      return e.what();
    }
    return "no error";
  };
  // An existing file is kept as it is.
  const fs::path existing = dir / "keep.mdb";
  std::ofstream(existing) << "not a database";
  std::string message = messageOf([&] { CreateAccessFile(existing.string(), "", ""); });
  EXPECT_NE(message.find("  Access file: " + existing.string()), std::string::npos) << message;
  EXPECT_EQ(message.size(), message.find("  Access file: ") + 15 + existing.string().size()) << message;
  EXPECT_EQ(ReadAll(existing), "not a database");

  // A missing folder: the engine's reason, then the file.
  const fs::path nowhere = dir / "missing" / "new.accdb";
  message = messageOf([&] { CreateAccessFile(nowhere.string(), "", ""); });
  EXPECT_NE(message.find("  Access file: " + nowhere.string()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  // Before connecting, the folder is checked first.
  EXPECT_EQ(messageOf([&] { CreateAccessFileIfMissing(nowhere.string(), "", ""); }),
            "Directory \"" + nowhere.parent_path().string() + "\" not exists.");
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));

  // A password typed for a new file becomes its database password (.mdb);
  // the engine cannot encrypt a new .accdb, so that is refused and no file made.
  const fs::path locked = dir / "locked.mdb";
  EXPECT_TRUE(CreateAccessFile(locked.string(), "admin", "s3cret"));
  EXPECT_THROW(jet::Database::Open(locked, {.password = "wrong"}), jet::PasswordError);
  EXPECT_TRUE(jet::Database::Open(locked, {.password = "s3cret"})->Header().has_password);
  const fs::path secret = dir / "secret.accdb";
  message = messageOf([&] { CreateAccessFile(secret.string(), "admin", "pw"); });
  EXPECT_NE(message.find("a password on a new .accdb file is not supported"), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.find("  Access file: ")), "  Access file: " + secret.string());
  EXPECT_FALSE(fs::exists(secret));

  // Connecting to a file that does not exist creates it; an existing one is
  // left alone.
  const fs::path fresh = dir / "fresh.accdb";
  CreateAccessFileIfMissing(fresh.string(), "", "");
  EXPECT_EQ(jet::Database::Open(fresh)->Header().version, jet::Version::Ace12);
  CreateAccessFileIfMissing(existing.string(), "", "");
  EXPECT_EQ(ReadAll(existing), "not a database");
}

TEST(AccessDBLogonOption, ValidateRefusesAFolder) {
  const fs::path dir = test::ScratchDir("db-access-validate");
  TAccessDBLogonOption option;
  option.Database = dir.string();
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage, "File " + dir.string() + " not exists.");
  CreateAccessFile((dir / "a.mdb").string(), "", "");
  option.Database = (dir / "a.mdb").string();
  EXPECT_TRUE(option.Validate());
  EXPECT_EQ(option.ErrorMessage, "");
}
