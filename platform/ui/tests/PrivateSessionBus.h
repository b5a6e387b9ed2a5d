// A session bus of the test's own (dbus-daemon with a configuration in a temporary folder), and
// a stand-in for a file manager's org.freedesktop.FileManager1 object on it that records the
// calls it gets and answers them, or answers with an error.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace UiTests {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        const QString program = QStandardPaths::findExecutable("dbus-daemon");
        if (program.isEmpty() || !m_folder.isValid())
            return;
        QFile config(m_folder.filePath("session.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QString(
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(m_folder.filePath("bus"))
                .toUtf8());
        config.close();
        m_daemon.setProgram(program);
        m_daemon.setArguments(
            {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
        m_daemon.start();
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(20000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateSessionBus() {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when dbus-daemon is missing or did not start.
    QString address() const { return m_address; }

    QDBusConnection connect(const QString& name) {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The file manager's object: every call is kept; the answer is empty or the error chosen.
class FakeFileManager final : public QDBusVirtualObject {
public:
    struct tCall {
        QString member;
        QStringList uris;
        QString startupId;
    };

    explicit FakeFileManager(QString error = {}) : m_error(std::move(error)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> arguments = message.arguments();
        tCall call{message.member(), {}, {}};
        if (arguments.size() == 2) {
            call.uris = arguments[0].toStringList();
            call.startupId = arguments[1].toString();
        }
        calls.push_back(call);
        connection.send(m_error.isEmpty() ? message.createReply()
                                          : message.createErrorReply(
                                                "org.freedesktop.DBus.Error.Failed", m_error));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<tCall> calls;

private:
    QString m_error;
};

} // namespace UiTests
