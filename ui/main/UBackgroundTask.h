// Runs slow work (logging on, reading a database's object lists) off the
// user-interface thread and hands the outcome back to it.
//
// RunInBackground starts Work on a thread of Qt's global pool; Done(error)
// runs afterwards on Context's thread (the UI thread for widgets) with the
// empty text on success, else the text of the exception Work raised. When
// Context is destroyed first, Done is not called. The caller keeps the
// objects Work touches alive and unused by others until Done runs (the
// windows show a busy state and disable their commands meanwhile).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <string>

namespace tavrel {

inline void RunInBackground(QObject* context, std::function<void()> work,
                            std::function<void(const std::string& error)> done) {
  QThreadPool::globalInstance()->start(
      [context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
        std::string error;
        try {
          work();
        } catch (const std::exception& e) {
          error = e.what();
          if (error.empty()) error = "Unknown error";
        } catch (...) {
          error = "Unknown error";
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app, [context, done = std::move(done), error = std::move(error)] {
              if (context) done(error);
            },
            Qt::QueuedConnection);
      });
}

}  // namespace tavrel
