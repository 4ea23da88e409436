// Runs database work off the user-interface thread.
//
// A connection of the data-access layer may be used from any thread, but by
// one thread at a time: every piece of background work on a connection holds
// that connection's lock (ConnectionMutex) while it touches the connection or
// anything opened on it. Windows that use a side's connection on the
// user-interface thread take the same lock, and so does logging off: close
// or free a connection only while holding its lock, so that no background
// step (for instance the closing of a half-read result) is still using it.
//
// RunDBTask runs Work on Qt's global thread pool and delivers the outcome to
// Done on the thread of Context (the user-interface thread for widgets); when
// Context is destroyed before the work ends, Done is not called. Work's
// exceptions are caught and handed to Done as the error text.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace tavrel {

namespace dac {
class TUniConnection;
}

// The lock of one connection (created on first use, lives until the process ends).
std::recursive_mutex& ConnectionMutex(const dac::TUniConnection* connection);

// Work runs on a pool thread; Done(error) runs on Context's thread with the
// empty text on success, else the text of the exception Work raised.
inline void RunDBTask(QObject* context, std::function<void()> work, std::function<void(const std::string& error)> done) {
  QThreadPool::globalInstance()->start([context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
    std::string error;
    try {
      work();
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "Unknown error";
    } catch (...) {
      error = "Unknown error";
    }
    // Posted to the application object, which outlives every window; the
    // context is checked again on its thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [context, done = std::move(done), error = std::move(error)] { if (context) done(error); },
        Qt::QueuedConnection);
  });
}

}  // namespace tavrel
