// The main window's creation commands: the wizard they open makes a container that becomes a
// favourite; the flash command first asks for a removable drive.
// Before Qt: the key slot record has a field that Qt takes for a keyword.
#include "ContainerLists.h"
#include "CreationControls.h"
#include "CreationWizard.h"

#include "GuiFixture.h"
#include "dialogs/CSelectDriveDlg.h"
#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "ui/ControlId.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

using namespace GuiTests;
using namespace PelkCreation;
using QuorlinGui::CMainFrame;

namespace {

// Presses OK in the builder's dialog once the creation is done.
void pressOkWhenCreated(QTimer& timer) {
    // A zero interval makes the timer fire on every pass of the event loop, so this check keeps
    // running inside whatever modal loop the creation opens, not only after it returns.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Only a visible window carrying the builder's title is looked at; every other
            // top-level widget is skipped on each tick.
            if (!window->isVisible() || window->windowTitle() != "Creating container...")
                continue;
            // The button is clicked only once it is enabled; a disabled button is left alone and
            // checked again on the next tick, since the timer never stops itself.
            if (auto* ok = Desktop::findControl<QPushButton>(window, 1); ok && ok->isEnabled())
                ok->click();
        }
    });
    // The timer belongs to the caller, so it keeps ticking until the caller's QTimer is destroyed.
    timer.start();
}

} // namespace

class CreateCommands : public GuiSystemFixture {
protected:
    // The container lists are installed before the frame is built, and TearDown destroys the frame
    // before clearing them, so the frame never exists while the lists are unset.
    void SetUp() override {
        GuiSystemFixture::SetUp();
        // After a skip or a fatal failure nothing is built; TearDown still runs, and resetting an
        // empty unique_ptr does nothing.
        if (IsSkipped() || HasFatalFailure())
            return;
        PelkContainers::setContainerLists(&m_lists);
        m_frame = std::make_unique<CMainFrame>(m_options, getPelkDriveControl());
        m_frame->show();
        m_frame->start();
    }
    void TearDown() override {
        m_frame.reset();
        PelkContainers::setContainerLists(nullptr);
        GuiSystemFixture::TearDown();
    }

    QuorlinCore::tOptions m_options;
    // Members initialise in declaration order, so m_options is already constructed when m_lists
    // receives it.
    QuorlinCore::CSettingsContainerLists m_lists{m_options};
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(CreateCommands, CreateContainerMakesAFavourite) {
    ASSERT_TRUE(m_frame->isCommandEnabled(QuorlinGui::IdCreateContainer));
    const std::string path = container("from-the-menu.qvc");
    QTimer builder;
    bool scripted = false;
    // The zero-delay shot is queued before onCommand below and runs once the wizard's modal loop
    // starts turning events.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        // Each lookup searches the page that is current at that moment, so a lookup after next()
        // finds the controls of the new page.
        auto control = [wizard](int id) {
            return Desktop::findControl(wizard->page(wizard->currentIndex()), id);
        };
        qobject_cast<QLineEdit*>(control(IdPath))->setText(QString::fromStdString(path));
        qobject_cast<QComboBox*>(control(IdSize))->setEditText("8");
        wizard->next();
        qobject_cast<QLineEdit*>(control(IdPassword))->setText(Password);
        qobject_cast<QLineEdit*>(control(IdConfirmation))->setText(Password);
        wizard->next();
        qobject_cast<QAbstractButton*>(control(IdFill))->setChecked(false);
        qobject_cast<QAbstractButton*>(control(IdMountAfterCreation))->setChecked(false);
        wizard->next();
        auto* fileSystem = qobject_cast<QComboBox*>(control(IdFileSystem));
        fileSystem->setCurrentIndex(fileSystem->findText("EXT4"));
        // A failed ASSERT inside this lambda only leaves the lambda, so the outcome is also kept
        // in scripted and checked after onCommand returns.
        scripted = wizard->currentIndex() == PageFileSystem;
        // The builder timer is started before finish(), so it is already running if finish()
        // enters another event loop.
        pressOkWhenCreated(builder);
        wizard->finish();
        // If finish() left the wizard open, cancel() ends its loop so onCommand returns and
        // m_asked shows why.
        if (wizard->isVisible())
            wizard->cancel(); // failed: the messages tell why
    });
    // Returns only when the wizard's loop has ended, so the script above has run by the next line.
    m_frame->onCommand(QuorlinGui::IdCreateContainer);
    ASSERT_TRUE(scripted);
    EXPECT_TRUE(m_asked.empty()) << (m_asked.empty() ? "" : m_asked[0].text);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(m_options.isFavorite(path));
    EXPECT_EQ(m_frame->favoritesList()->topLevelItemCount(), 1);
}

TEST_F(CreateCommands, TheFlashCommandAsksForADriveFirst) {
    ASSERT_TRUE(m_frame->isCommandEnabled(QuorlinGui::IdCreateFlashContainer));
    QString asked;
    bool wizardShown = false;
    QTimer::singleShot(0, [&] {
        QWidget* chooser = QApplication::activeModalWidget();
        ASSERT_NE(chooser, nullptr);
        asked = chooser->windowTitle();
        // Queued before reject(), this second shot runs after the chooser has closed; if the
        // command then shows a wizard, it is found here and cancelled so the test cannot hang.
        QTimer::singleShot(0, [&] {
            auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget());
            wizardShown = wizard != nullptr;
            if (wizard != nullptr)
                wizard->cancel();
        });
        // Rejecting is the case of no drive chosen.
        qobject_cast<QDialog*>(chooser)->reject();
    });
    m_frame->onCommand(QuorlinGui::IdCreateFlashContainer);
    EXPECT_EQ(asked, "Select destination disk");
    EXPECT_FALSE(wizardShown) << "no drive chosen, no wizard";
}
