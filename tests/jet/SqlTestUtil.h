// Small helpers shared by the Access SQL tests.
#pragma once

#include <functional>
#include <string>

#include "platform/jet/Error.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/sql/Statement.h"

namespace tavrel::jet::sqltest {

using sql::Session;

// The message of the JetError that f throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const JetError& e) {
    return e.what();
  }
  return "no error";
}

// The rows of a query as text: values joined by ",", rows by "|".
inline std::string Rows(Session& s, const std::string& sql) {
  auto st = s.Prepare(sql);
  auto rs = st->Query();
  std::string out;
  while (rs->Next()) {
    if (!out.empty()) out += "|";
    for (std::size_t i = 0; i < rs->ColumnCount(); ++i) out += (i ? "," : "") + rs->GetSql(i).ToString();
  }
  return out;
}

}  // namespace tavrel::jet::sqltest
