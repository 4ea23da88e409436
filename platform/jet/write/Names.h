// Helpers the new-file writer and the editor of existing files share.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::jet {

// The name with ASCII letters lower-cased: Access compares object names
// without regard to the case of letters.
std::string FoldedName(std::string_view name);

// The current time as an Access date (days since 1899-12-30).
double NowAsAccessDate();

}  // namespace tavrel::jet
