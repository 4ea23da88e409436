/*
 * Splits the script text by the connection's syntax and runs each statement through its own
 * TUniQuery with parameter parsing off, using the data set's fetch settings or defaults of 50
 * rows, streamed and uncounted. Each open result goes to the data set through TakeResultFrom,
 * replacing the last one, and each statement that reports changed rows sets FRowsAffected.
 */
#include "platform/dac/UUniScript.h"

#include "platform/dac/UUniError.h"

namespace tavrel::dac {

std::vector<std::string> TUniScript::Statements() const {
  if (!FConnection) throw EUniError("Connection is not defined");
  return SplitSqlScript(FSQL, FConnection->Syntax());
}

void TUniScript::Execute() {
  if (!FConnection) throw EUniError("Connection is not defined");
  FRowsAffected = -1;
  if (FDataSet) {
    FDataSet->SetConnection(FConnection);
    FDataSet->Close();
  }
  for (const std::string& statement : Statements()) {
    TUniQuery work(FConnection);
    work.SetFetchRows(FDataSet ? FDataSet->FetchRows() : 50);
    work.SetUniDirectional(FDataSet ? FDataSet->UniDirectional() : true);
    work.SetQueryRecCount(FDataSet && FDataSet->QueryRecCount());
    work.SetParamCheck(false);  // a script's statements go to the server as written
    try {
      work.SetSQL(statement);
      work.Execute();
    } catch (const EUniError& e) {
      if (FOnError) FOnError(statement, e);
      throw;
    }
    if (work.Active()) {
      // Without a data set the result is closed when `work` goes out of scope at the end of the
      // loop body.
      if (FDataSet) FDataSet->TakeResultFrom(work);
    } else if (work.RowsAffected() >= 0) {
      FRowsAffected = work.RowsAffected();
    }
  }
}

}  // namespace tavrel::dac
