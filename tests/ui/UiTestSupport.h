// Shared set-up of the window tests: one QApplication for the test program
// (offscreen), the class registry, and sides bound to the private MariaDB
// server and to Access files made by the engine.
#pragma once

#include "app/UClassInit.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"
#include "platform/dac/UUniConnection.h"
#include "platform/dac/UUniQuery.h"

#include "TestEnv.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrel::test {

inline QApplication& UiApp() {
  static int argc = 1;
  static char arg0[] = "Tavrel";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = [] {
    RegisterAllClasses();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A MySQL side on the private server, connected to database db (created
// empty when it does not exist). Null when the server cannot be reached.
inline std::unique_ptr<TDBObjectFactory> MysqlSide(const std::string& db, std::string* error = nullptr) {
  UiApp();
  auto factory = std::make_unique<TDBObjectFactory>("Mysql");
  dac::TUniConnection& conn = *factory->GetConnection();
  MysqlParams p;
  conn.SetServer(p.Host);
  conn.SetPort(static_cast<int>(p.Port));
  conn.SetUsername(p.User);
  conn.SetPassword(p.Password);
  conn.SpecificOptions().SetValues("ConnectionTimeout", "5");
  conn.SpecificOptions().SetValues("UseUnicode", "True");
  try {
    conn.Connect();
    dac::TUniSQL sql(&conn);
    sql.SetSQL("drop database if exists `" + db + "`");
    sql.Execute();
    sql.SetSQL("create database `" + db + "`");
    sql.Execute();
    conn.Disconnect();
    conn.SetDatabase(db);
    conn.Connect();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return factory;
}

// An Access side on an existing file.
inline std::unique_ptr<TDBObjectFactory> AccessSide(const std::filesystem::path& file) {
  UiApp();
  auto factory = std::make_unique<TDBObjectFactory>("Access");
  TAccessDBLogonOption option;
  option.Database = file.string();
  option.UseUnicode = "True";
  option.AssignToConnection(*factory->GetConnection());
  factory->GetConnection()->Connect();
  return factory;
}

inline void Exec(TDBObjectFactory& side, const std::string& text) {
  dac::TUniSQL sql(side.GetConnection());
  sql.SetSQL(text);
  sql.Execute();
}

inline std::string Scalar(TDBObjectFactory& side, const std::string& text) {
  dac::TUniQuery query(side.GetConnection());
  query.SetSQL(text);
  query.Open();
  return std::string(query.AsText(0));
}

}  // namespace tavrel::test
