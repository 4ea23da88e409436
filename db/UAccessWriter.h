// The Access writer's choice of write strategy.
//
// TODO(writers): TAccessWriter, a TUniDBWriter whose ChooseStrategy calls
// ChooseAccessWriteStrategy with the destination's write mode, joins when the
// writers are built.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// "simple_upsert" when the write mode is "Upsert" (any case), else
// "one_by_one". Modes: "Append", "Replace", "Update", "Upsert", "Struct Only".
std::string ChooseAccessWriteStrategy(std::string_view writeMode);

}  // namespace tavrel
