// libFuzzer target: opens a database from the input bytes and reads all of
// it: catalog, every table's rows and values, every index with its keys,
// queries, and the structural check. Damaged input must end in a JetError,
// never in a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"

using namespace tavrel::jet;

namespace {

void ReadEverything(Database& db) {
  for (const CatalogEntry* e : db.Tables(true)) {
    try {
      const TableDef& t = db.TableAt(static_cast<std::uint32_t>(e->id));
      auto cur = db.Rows(t);
      while (cur->Next())
        for (std::size_t k = 0; k < t.columns.size(); ++k) {
          const Value& v = cur->Get(k);
          DateTimeParts d;
          v.Date(d);
          if (v.type == ColumnType::Numeric) v.decimal.ToString();
        }
      for (const RealIndex& ri : t.real_indexes) {
        IndexCursor ix(db, t, ri);
        while (ix.Next()) {
          ix.DecodeKey();
          cur->Seek(ix.Row());
        }
      }
    } catch (const JetError&) {
      // damaged table: the next one may still read
    }
  }
  db.Queries();
  CheckDatabase(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    OpenOptions options;
    options.cache_pages = 64;
    auto db = Database::Open(std::make_unique<MemoryPageSource>(std::span<const std::uint8_t>(data, size)), options);
    ReadEverything(*db);
  } catch (const JetError&) {
  }
  return 0;
}
