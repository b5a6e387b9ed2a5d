#include "ui/Session.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace Desktop {

SessionWatcher::SessionWatcher(QObject* parent) : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { emit sessionEnding(); });
    }
}

} // namespace Desktop
