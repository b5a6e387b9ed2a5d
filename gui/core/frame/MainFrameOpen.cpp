// Containers named on the command line or handed over by a second start of the program.
#include "app/OpenRequests.h"
#include "frame/CMainFrame.h"

#include <QTimer>

namespace QuorlinGui {

void CMainFrame::openContainers(const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    showInterface();
    // Queued: each mount flow asks for a password in its own modal loop.
    QTimer::singleShot(0, this, [this, paths] {
        for (const std::string& path : paths)
            mountContainerFile(QString::fromStdString(path));
    });
}

void CMainFrame::openRequestedContainers() {
    openContainers(QuorlinCore::COpenRequests().take());
}

} // namespace QuorlinGui
