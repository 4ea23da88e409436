#include "platform/jet/sql/Session.h"

#include "platform/jet/edit/Editor.h"
#include "platform/jet/sql/Parser.h"

namespace tavrel::jet::sql {

Session::Session(Database& db) : db_(db) {
  if (db_.Pages().Writable()) editor_ = std::make_unique<Editor>(db_);
}

Session::~Session() {
  if (editor_ && editor_->InTransaction()) {
    try {
      editor_->Rollback();
    } catch (...) {
      // A destructor must not throw; the file keeps its last committed state.
    }
  }
}

void Session::Begin() {
  if (!editor_) throw JetError("The database is opened read-only.");
  editor_->Begin();
}

void Session::Commit() {
  if (!editor_ || !editor_->InTransaction()) throw JetError("No transaction is open.");
  editor_->Commit();
}

void Session::Rollback() {
  if (!editor_ || !editor_->InTransaction()) return;
  editor_->Rollback();
  SchemaChanged();
}

bool Session::InTransaction() const { return editor_ && editor_->InTransaction(); }

std::unique_ptr<PreparedStatement> Session::Prepare(std::string_view sql) {
  std::unique_ptr<PreparedStatement> st(new PreparedStatement(db_, ParseOne(sql)));
  st->session_ = this;
  return st;
}

std::uint64_t Session::Execute(std::string_view script) {
  std::uint64_t n = 0;
  RunScript(script, [&](const Statement&, ResultSet* rs, std::uint64_t affected) {
    if (rs)
      while (rs->Next()) {
      }
    n += affected;
  });
  return n;
}

void Session::RunScript(std::string_view script,
                        const std::function<void(const Statement&, ResultSet*, std::uint64_t)>& on_result) {
  for (Statement& s : Parse(script)) {
    switch (s.kind) {
      case StatementKind::BeginTransaction: Begin(); break;
      case StatementKind::CommitTransaction: Commit(); break;
      case StatementKind::RollbackTransaction:
        if (!InTransaction()) throw JetError("No transaction is open.");
        Rollback();
        break;
      default: break;
    }
    if (s.kind == StatementKind::BeginTransaction || s.kind == StatementKind::CommitTransaction ||
        s.kind == StatementKind::RollbackTransaction) {
      on_result(s, nullptr, 0);
      continue;
    }
    std::unique_ptr<PreparedStatement> st(new PreparedStatement(db_, std::move(s)));
    st->session_ = this;
    if (st->IsQuery()) {
      auto rs = st->Query();
      on_result(st->Syntax(), rs.get(), 0);
    } else {
      const std::uint64_t n = st->Execute();
      on_result(st->Syntax(), nullptr, n);
    }
  }
}

}  // namespace tavrel::jet::sql
