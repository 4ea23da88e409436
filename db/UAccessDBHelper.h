// The Access dialect: names in square brackets, SELECT TOP for row limits,
// "OLE Object" and "Memo" as the large-object types, date texts passed as
// they are. Everything else is the TDBHelper default (identifiers otherwise
// unquoted, single quotes doubled, a commit every 1000 rows, no test
// statement, no insert-or-update statement).
//
// Stateless; created by the class registry as
// "UAccessDBHelper.TAccessDBHelper". See TDBHelper for the contract.
#pragma once

#include "db/UDBHelper.h"

namespace tavrel {

// A name that cannot be written as an Access identifier: Access ends a
// bracketed name at the first "]" and has no escape for it, and its naming
// rules forbid "]" in object names.
class EAccessNameError : public Exception {
public:
  using Exception::Exception;
};

class TAccessDBHelper : public TDBHelper {
public:
  // "[" + name + "]". A name that is already bracketed (one or more
  // "[part]" joined by ".") is returned unchanged. Any other name holding
  // "]" raises EAccessNameError, so that no name can close the brackets
  // early and change the statement.
  std::string QuoteName(std::string_view name) const override;
  bool NeedStringToDateFunction() const override { return false; }
  // "select top " + n + the text after the first "select" (found without
  // regard to case). A statement without "select" is returned unchanged.
  std::string LimitSql(std::string_view sql, long long n) const override;
  std::string GetBlobTypeName() const override { return "OLE Object"; }
  std::string GetClobTypeName() const override { return "Memo"; }
};

}  // namespace tavrel
