// PATH holds only a folder with a stand-in xdg-open (a shell script that writes its arguments,
// one a line, into a file and ends with the exit code given), or no xdg-open at all; the
// system's own folders follow so that /bin/sh is found.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

namespace UiTests {

class FakeOpener {
public:
    explicit FakeOpener(std::optional<int> exitCode) {
        m_old = qgetenv("PATH");
        if (exitCode.has_value()) {
            QFile script(m_dir.filePath("xdg-open"));
            if (script.open(QIODevice::WriteOnly)) {
                script.write(
                    QString("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.part'\n"
                            "mv '%1.part' '%1'\nexit %2\n")
                        .arg(arguments(), QString::number(*exitCode))
                        .toUtf8());
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        qputenv("PATH", m_dir.path().toUtf8() + ":/usr/bin:/bin");
    }
    ~FakeOpener() { qputenv("PATH", m_old); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    QString arguments() const { return m_dir.filePath("arguments"); }
    // What the opener was started with; empty until it has run.
    QStringList received() const {
        QFile file(arguments());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace UiTests
