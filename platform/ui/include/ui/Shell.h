// Shell verbs: showing a folder in the user's file manager.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Desktop {

// The program and arguments that open a folder: xdg-open with the absolute path as its one
// argument (never through a shell, and never starting with "-").
QStringList openFolderCommand(const QString& folder);

// Starts the file manager on an existing folder; false when it is no folder or the launcher
// cannot start. Does not wait.
bool openFolder(const QString& folder);

// Tests replace the launcher (program + arguments -> started); empty restores the real one.
using tLauncher = std::function<bool(const QStringList& command)>;
tLauncher setLauncher(tLauncher launcher);

} // namespace Desktop
