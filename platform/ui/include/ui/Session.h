// The end of the desktop session: the session manager asks running programs to save their
// state before log-out; the program unmounts its disks then.
#pragma once

#include <QObject>

namespace Desktop {

class SessionWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SessionWatcher(QObject* parent = nullptr);

signals:
    void sessionEnding();
};

} // namespace Desktop
