#include "platform/jet/Check.h"

#include "platform/jet/Database.h"

namespace tavrel::jet {

std::vector<CheckProblem> CheckDatabase(Database&) { return {}; }

}  // namespace tavrel::jet
