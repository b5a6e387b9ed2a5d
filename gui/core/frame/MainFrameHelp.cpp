// The Help menu: the manual, its first steps, the project's web page and About.
#include "frame/CMainFrame.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "app/CAboutBox.h"
#include "app/HelpFiles.h"
#include "ui/Shell.h"

#include <QPointer>

using PelkUtilities::translate;

namespace QuorlinGui {

namespace {

// Builds the callback the desktop helpers run when a launch fails. The window is held by a
// QPointer, which becomes null once the window is destroyed, so a failure reported after that
// shows no message box.
Desktop::tFailure helpFailure(CMainFrame* frame) {
    QPointer<CMainFrame> self(frame);
    return [self] {
        if (self != nullptr)
            PelkUtilities::messageBox(self, translate("Failed to launch help."), translate("Error"),
                                      PelkUtilities::MbOk | PelkUtilities::MbIconError);
    };
}

} // namespace

void CMainFrame::openManual(bool firstSteps) {
    // An empty anchor opens the manual at its start; onCommand asks for the first-steps anchor
    // only for the Online tutorial command.
    Desktop::openDocument(QString::fromStdString(manualPath()),
                          firstSteps ? QString(FirstStepsAnchor) : QString(), helpFailure(this));
}

void CMainFrame::openWebPage() {
    Desktop::openWebPage(QString::fromStdString(webPageAddress()), helpFailure(this));
}

void CMainFrame::showAbout() {
    CAboutBox about(this);
    about.exec();
}

} // namespace QuorlinGui
