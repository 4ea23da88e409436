// Runs slow work (logging on, reading a database's object lists) off the
// user-interface thread and hands the outcome back to it.
//
// RunInBackground starts Work on a thread of Qt's global pool; Done(error)
// runs afterwards on Context's thread (the UI thread for widgets) with the
// empty text on success, else the text of the exception Work raised. When
// Context is destroyed first, Done is not called. The caller keeps the
// objects Work touches alive and unused by others until Done runs (the
// windows show a busy state and disable their commands meanwhile).
// It is the database tools' RunDBTask under the name the logon and tree
// code use.
#pragma once

#include "ui/main/UDBTask.h"

#include <functional>
#include <string>

namespace tavrel {

inline void RunInBackground(QObject* context, std::function<void()> work,
                            std::function<void(const std::string& error)> done) {
  RunDBTask(context, std::move(work), std::move(done));
}

}  // namespace tavrel
