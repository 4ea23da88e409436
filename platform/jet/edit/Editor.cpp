#include "platform/jet/edit/Editor.h"

#include "platform/jet/Error.h"

namespace tavrel::jet {

class Editor::Impl {};

namespace {
[[noreturn]] void NotYet(const char* what) {
  throw UnsupportedError(std::string("Changing an existing database (") + what + ") is not built yet.");
}
}  // namespace

Editor::Editor(Database& db) : db_(db) {
  if (!db_.Pages().Writable()) throw JetError("The database is opened read-only.");
}
Editor::~Editor() = default;

void Editor::Begin() {
  if (in_transaction_) throw JetError("A transaction is already open.");
  in_transaction_ = true;
}
void Editor::Commit() {
  db_.Pages().Commit();
  in_transaction_ = false;
}
void Editor::Rollback() {
  db_.Pages().Rollback();
  in_transaction_ = false;
}

RowId Editor::Insert(const TableDef&, std::span<const ValueView>) { NotYet("insert"); }
void Editor::Update(const TableDef&, RowId, std::span<const ValueView>) { NotYet("update"); }
void Editor::Delete(const TableDef&, RowId) { NotYet("delete"); }
std::uint64_t Editor::DeleteAll(const TableDef&) { NotYet("delete"); }
const TableDef& Editor::CreateTable(const TableSpec&) { NotYet("create table"); }
void Editor::DropTable(std::string_view) { NotYet("drop table"); }
void Editor::CreateIndex(std::string_view, const IndexSpec&) { NotYet("create index"); }
void Editor::DropIndex(std::string_view, std::string_view) { NotYet("drop index"); }
void Editor::AddColumn(std::string_view, const ColumnSpec&) { NotYet("add column"); }
void Editor::DropColumn(std::string_view, std::string_view) { NotYet("drop column"); }

}  // namespace tavrel::jet
