#include "app/UCmdLineHelp.h"

#include "TavrelVersion.h"
#include "app/UExitCode.h"

#include <cstdio>

namespace tavrel {

std::string CmdLineUsage() {
  return "Usage: tavrel [name=value ...]\n"
         "Moves MySQL/MariaDB data into Microsoft Access files (.mdb, .accdb).\n"
         "Without parameters the main window opens; with parameters Tavrel runs\n"
         "without windows and writes what it does to the log file.\n"
         "\n"
         "  session=FILE          run a session file (.uld .ulq .uls .ula)\n"
         "  workspace=FILE        run every session file listed in FILE, one per line\n"
         "  source_sql=FILE       run an SQL script on the source database\n"
         "  dest_sql=FILE         run an SQL script on the destination database\n"
         "  sql=FILE              run an SQL script on the source (or destination)\n"
         "  logfile=FILE          the log of the run (without it nothing is logged)\n"
         "\n"
         "Logon: from the session file's [SourceDB] and [TargetDB] sections, or from\n"
         "  mysql_server= mysql_port= mysql_username= mysql_password= mysql_database=\n"
         "  mysql_unicode= mysql_timezone= access_database= access_username=\n"
         "  access_password= access_unicode=   (any parameter naming a server or\n"
         "  database selects them; mysql_timezone: the zone TIMESTAMP values are read in)\n"
         "\n"
         "  -h, --help            show this text\n"
         "  -V, --version         show the version\n"
         "\n"
         "Exit codes: 0 success, 1 error, 2 logon failed, 3 session, workspace or SQL\n"
         "file could not run, 4 some items of a session failed, 5 not available in\n"
         "this build, 6 start-up failed.\n";
}

std::optional<int> HandleInfoOptions(const std::vector<std::string>& params) {
  for (const std::string& param : params) {
    if (param == "--help" || param == "-h") {
      std::fputs(CmdLineUsage().c_str(), stdout);
      return 0;
    }
    if (param == "--version" || param == "-V") {
      std::printf("tavrel %s\n", TAVREL_VERSION);
      return 0;
    }
  }
  for (const std::string& param : params)
    if (param.size() > 1 && param[0] == '-' && param.find('=') == std::string::npos) {
      std::fprintf(stderr, "tavrel: unknown option %s (see tavrel --help)\n", param.c_str());
      return ToInt(TExitCode::Failed);
    }
  return std::nullopt;
}

}  // namespace tavrel
