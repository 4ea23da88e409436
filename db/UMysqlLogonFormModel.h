// What the MySQL logon window does without the window: the defaults of an
// empty history, the checks of the SSH page with their messages, and the
// choice of a database after a connect that named none.
//
// Main thread only; refers to the logon it is given (see TDBLogonFormModel).
#pragma once

#include "db/UDBLogonFormModel.h"

#include <string>
#include <vector>

namespace tavrel {

class TMysqlDBLogonOption;

// The SSH page's fields as typed (trimmed by the check).
struct TMysqlSSHInput {
  bool UseSSH = false;
  std::string Host;
  std::string UserName;
  std::string Password;
};

// Which SSH field a failed check points at.
enum class TMysqlSSHField { None, Host, UserName, Password };

struct TMysqlInputCheck {
  bool Ok = true;
  std::string Message;  // shown in a box; the SSH page comes to the front
  TMysqlSSHField Field = TMysqlSSHField::None;
};

class TMysqlLogonFormModel : public TDBLogonFormModel {
public:
  explicit TMysqlLogonFormModel(TDBLogon& logon);

  TMysqlDBLogonOption& MysqlOption() const;

  // The common recent-logon fill; when there is no recent logon the option
  // gets the defaults: user "root", empty password, server "localhost",
  // empty database, port 3306, Use Unicode on. Returns the selected index
  // (-1 for none).
  int InitForm();

  // Only with "Use SSH Tunneling": an empty host, user name or password gives
  // "Please input SSH Host Address.", "Please input SSH Username." or
  // "Please input SSH Password." (first failing check wins). The MySQL
  // fields are not checked here.
  static TMysqlInputCheck CheckInput(const TMysqlSSHInput& input);

  // The first database that is none of information_schema,
  // performance_schema and mysql; the first of the list when all are; empty
  // for an empty list.
  static std::string ChooseDefaultDatabase(const std::vector<std::string>& databases);

  // After a connect without a database: the chosen database becomes the
  // connection's (the form shows it). Empty when the connection already had
  // one or the server lists none.
  const std::string& SelectedDatabase() const noexcept { return FSelectedDatabase; }

  // The databases of the server, for the database drop-down: connects
  // without a database (ConnectWithoutDatabase), lists them and closes the
  // connection again. False with LastError() when the connect failed.
  bool FillDatabaseList(const std::function<bool(TDBLogonOption&)>& readOption, std::vector<std::string>& list);

protected:
  // The common connect; then, when connected without a database, lists the
  // databases, picks one (ChooseDefaultDatabase) and makes it the
  // connection's database.
  void Connect() override;

private:
  std::string FSelectedDatabase;
};

}  // namespace tavrel
