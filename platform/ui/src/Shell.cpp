/*
 * Opens folders, documents and web pages with xdg-open, and asks a file manager on the bus to show
 * an item's properties. Failure is reported only through a callback the caller passes in. Each
 * open function checks its input first, then launch() runs the command through a replaceable
 * launcher, by default startWatched(), which starts a QProcess that no window owns. The callback
 * reaches the launcher through pendingFailure(), which holds it only while one launcher call runs.
 * Every failure is posted to the event loop by later(), so a callback never runs inside the call
 * that caused it.
 */
#include "ui/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace Desktop {

namespace {

// Serves as both the bus name and the interface name of the file manager call; FileManagerPath is
// the object path.
constexpr char FileManagerService[] = "org.freedesktop.FileManager1";
constexpr char FileManagerPath[] = "/org/freedesktop/FileManager1";

// The failure the real launcher reports for the command it is starting now.
tFailure& pendingFailure() {
    // Function-local static, so it exists on first use; launch() fills it just before calling the
    // launcher and clears it right after, so it is empty outside that call.
    static tFailure failure;
    return failure;
}

// Posts the callback through a zero-delay timer on the application object, so it runs on the next
// event-loop pass and never inside the caller; an empty callback is dropped.
void later(tFailure failed) {
    if (failed)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(failed));
}

// Not owned by any window: a file manager that xdg-open waits for must outlive this program,
// and a QProcess kills its child when it is destroyed. It deletes itself when the opener ends.
bool startWatched(const QStringList& command) {
    // An empty command has no program to start and counts as a failed start.
    if (command.isEmpty())
        return false;
    auto* process = new QProcess;
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    // Both output streams go to the null device rather than into pipes this process would have to
    // read.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Takes the pending callback and leaves the slot empty, so each callback belongs to one
    // watched process.
    tFailure failed = std::exchange(pendingFailure(), {});
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         // An opener that exits with a nonzero code or crashes reports the
                         // failure; a clean exit does not.
                         if ((code != 0 || status != QProcess::NormalExit) && failed)
                             failed();
                         process->deleteLater();
                     });
    process->start();
    // Blocks until the program has started or failed to start; a failed start emits no finished
    // signal, so the process is deleted here and launch() reports the failure.
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

tLauncher& launcher() {
    // Set once to the real launcher; setLauncher() swaps it.
    static tLauncher current = startWatched;
    return current;
}

bool launch(const QStringList& command, tFailure failed) {
    // Copies the callback into the shared slot for the launcher to take; the local copy stays for
    // the case where the start itself fails.
    pendingFailure() = failed;
    const bool started = launcher()(command);
    // Cleared again, so a launcher that did not take the callback leaves nothing behind for the
    // next call.
    pendingFailure() = {};
    if (!started)
        later(std::move(failed));
    return started;
}

} // namespace

// For example, "docs/../pics" with working directory /home/u gives {"xdg-open", "/home/u/pics"}.
QStringList openFolderCommand(const QString& folder) {
    // An absolute path cannot be taken for an option of xdg-open.
    return {QStringLiteral("xdg-open"), QDir::cleanPath(QFileInfo(folder).absoluteFilePath())};
}

bool openFolder(const QString& folder, tFailure failed) {
    // An empty path or one that is not a directory fails without starting anything, still through
    // the deferred callback.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        later(std::move(failed));
        return false;
    }
    return launch(openFolderCommand(folder), std::move(failed));
}

bool openDocument(const QString& file, const QString& anchor, tFailure failed) {
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile()) {
        later(std::move(failed));
        return false;
    }
    QUrl url = QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return launch({QStringLiteral("xdg-open"), url.toString(QUrl::FullyEncoded)},
                  std::move(failed));
}

bool openWebPage(const QString& address, tFailure failed) {
    // Surrounding whitespace is trimmed first; TolerantMode accepts loosely written input.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    // Only http and https with a host pass; a file or mailto address, or a scheme with no host,
    // fails here.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        later(std::move(failed));
        return false;
    }
    return launch({QStringLiteral("xdg-open"), url.toString(QUrl::FullyEncoded)},
                  std::move(failed));
}

tLauncher setLauncher(tLauncher next) {
    // An empty launcher restores startWatched; the previous launcher is returned so a caller can
    // put it back.
    if (!next)
        next = startWatched;
    return std::exchange(launcher(), std::move(next));
}

namespace {

void callShowItemProperties(QDBusConnection bus, const QString& path, const QString& startupId,
                            tFailure failed) {
    // A disconnected bus has no interface to ask, which counts as no file manager.
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    // The file manager counts as offered when its name is owned now or the bus can start it on
    // demand.
    const bool offered =
        names != nullptr && (names->isServiceRegistered(FileManagerService).value() ||
                             names->activatableServiceNames().value().contains(FileManagerService));
    if (path.isEmpty() || !offered) {
        later(std::move(failed));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService, FileManagerPath,
                                                       FileManagerService, "ShowItemProperties");
    const QString uri = QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
                            .toString(QUrl::FullyEncoded);
    // ShowItemProperties takes a list of URIs and a startup id; this list always holds the one
    // item.
    call << QStringList{uri} << startupId;
    // A file manager started for this call may take its time; an error or no answer at all
    // leaves the person with our own window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 25000));
    // The watcher has no parent and deletes itself once the reply or the 25-second timeout
    // arrives; the callback fires only on an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* self) {
                         if (self->isError() && failed)
                             failed();
                         self->deleteLater();
                     });
}

} // namespace

void showItemProperties(const QString& path, const QString& startupId, tFailure failed) {
    callShowItemProperties(QDBusConnection::sessionBus(), path, startupId, std::move(failed));
}

void showItemPropertiesOn(const QString& busAddress, const QString& path, const QString& startupId,
                          tFailure failed) {
    // The connection is named after the address, so connecting again to the same address reuses
    // the connection Qt already holds under that name.
    callShowItemProperties(
        QDBusConnection::connectToBus(busAddress, "quorlin-properties:" + busAddress), path,
        startupId, std::move(failed));
}

} // namespace Desktop
