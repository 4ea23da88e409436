// Helpers of the command-line tests: running the program and the tools
// through the shell, the private MariaDB's logon parameters, Access files
// made by tavrel-jet, and the log's texts without their time stamps.
#pragma once

#include "app/UClassInit.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/UUniQuery.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tavrel::session::test {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Quotes an argument for /bin/sh.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command; the exit code and stdout (and stderr with
// `withErrors`).
inline int Shell(const std::string& command, std::string* out = nullptr, bool withErrors = false) {
  std::FILE* pipe = ::popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 65536> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
  int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Exe() { return tavrel::test::EnvOr("TAVREL_EXE"); }
inline std::string JetTool() { return tavrel::test::EnvOr("TAVREL_JET_EXE"); }

inline bool HaveMdbReader() {
  return std::system("command -v node >/dev/null 2>&1") == 0 &&
         fs::exists(tavrel::test::SourceDir() / "tests/node/node_modules/mdb-reader");
}

// The mariadb client on the private server in batch mode (tab-separated,
// no headers, values unescaped); the password goes through the
// environment, never onto the command line.
inline std::string MysqlClient(const std::string& database) {
  tavrel::test::MysqlParams p;
  ::setenv("MYSQL_PWD", p.Password.c_str(), 1);
  return "mariadb --no-defaults --default-character-set=utf8mb4 -B -N -r -h" + p.Host + " -P" +
         std::to_string(p.Port) + " -u" + Quote(p.User) + (database.empty() ? "" : " " + Quote(database));
}

// The rows of a table as tavrel-jet reads them; -1 when it cannot.
inline int RowCount(const fs::path& file, const std::string& table) {
  std::string out;
  if (Shell(Quote(JetTool()) + " rows " + Quote(file.string()) + " " + Quote(table), &out) != 0) return -1;
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The log's texts without their time stamps ("[info]\tpath", "Start Convert").
inline std::vector<std::string> LogLines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(log));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = line.find("] ");
    lines.push_back(at == std::string::npos ? line : line.substr(at + 2));
  }
  return lines;
}

inline bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A test of command-line runs: the private MariaDB reachable (else a skip
// with the reason, a failure in CI), the program and tavrel-jet built, and a
// fresh scratch folder per test.
class CommandLineFixture : public ::testing::Test {
protected:
  // Connects once; `Conn` then runs statements (USE and the like stay set).
  static void Connect() {
    if (Conn || !Skip.empty()) return;
    RegisterAllClasses();
    dac::mysql::RegisterMySQLUniProvider(dac::TUniProviders::Instance());
    tavrel::test::MysqlParams p;
    auto conn = std::make_unique<dac::TUniConnection>();
    conn->SetProviderName("MySQL");
    conn->SetServer(p.Host);
    conn->SetPort(static_cast<int>(p.Port));
    conn->SetUsername(p.User);
    conn->SetPassword(p.Password);
    try {
      conn->Connect();
    } catch (const dac::EUniError& e) {
      Skip = std::string("MariaDB test server (") + e.what() + ")";
      return;
    }
    Conn = conn.release();
  }
  static void Exec(const std::string& sql) {
    dac::TUniSQL s(Conn);
    s.SetSQL(sql);
    s.Execute();
  }

  void SetUp() override {
    if (!Skip.empty()) TAVREL_MISSING(Skip);
    if (Exe().empty() || JetTool().empty()) GTEST_SKIP() << "TAVREL_EXE or TAVREL_JET_EXE not set";
    Dir = fs::absolute(tavrel::test::ScratchDir(std::string("cmdline_") +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  // A new Access file of the extension.
  fs::path NewAccessFile(const std::string& name) {
    fs::path file = Dir / name;
    fs::remove(file);
    EXPECT_EQ(Shell(Quote(JetTool()) + " create " + Quote(file.string())), 0);
    return file;
  }

  static std::string LogonParams(const fs::path& access, const std::string& database) {
    tavrel::test::MysqlParams p;
    return " mysql_server=" + p.Host + " mysql_port=" + std::to_string(p.Port) + " mysql_username=" + p.User +
           " mysql_password=" + Quote(p.Password) + " mysql_database=" + database + " access_database=" +
           Quote(access.string());
  }

  // `env` goes before the program (VAR=value ...).
  static int RunSession(const fs::path& session, const fs::path& access, const fs::path& log,
                        const std::string& database, const std::string& env = {}) {
    return Shell(env + " " + Quote(Exe()) + " session=" + Quote(session.string()) + " logfile=" + Quote(log.string()) +
                 LogonParams(access, database));
  }

  static inline dac::TUniConnection* Conn = nullptr;
  static inline std::string Skip;
  fs::path Dir;
};

}  // namespace tavrel::session::test
