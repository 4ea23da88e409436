#include "db/USqlExecutor.h"

#include "app/UException.h"

namespace tavrel {

bool TUniSqlExecutor::Execute(const std::string&) { throw Exception("SQL executor is not built yet."); }

}  // namespace tavrel
