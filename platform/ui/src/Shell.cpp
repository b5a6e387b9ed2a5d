#include "ui/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace Desktop {

namespace {

bool startDetached(const QStringList& command) {
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1));
}

tLauncher& launcher() {
    static tLauncher current = startDetached;
    return current;
}

} // namespace

QStringList openFolderCommand(const QString& folder) {
    // An absolute path cannot be taken for an option of xdg-open.
    return {QStringLiteral("xdg-open"), QDir::cleanPath(QFileInfo(folder).absoluteFilePath())};
}

bool openFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return launcher()(openFolderCommand(folder));
}

tLauncher setLauncher(tLauncher next) {
    if (!next)
        next = startDetached;
    return std::exchange(launcher(), std::move(next));
}

} // namespace Desktop
