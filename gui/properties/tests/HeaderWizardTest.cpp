// The header backup and restore wizard end to end: its pages' checks, the header file it
// writes, and a restore that brings an older header back byte for byte.
#include "ContainerProperties.h"
#include "HeaderBackup.h"
#include "HeaderOperations.h"

#include "ControlIds.h"
#include "DialogFixture.h"
#include "tBackupInterface.h"

#include "CWizard.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace PropertiesTests;
using PelkContainers::CContainerProperties;
using PelkWizard::CWizard;
using QuorlinProperties::tHeaderMode;
namespace mb = PelkUtilities;

namespace {

constexpr char InUse[] = "Container is used. Please, unmount it and try again";

class HeaderWizard : public DialogFixture {
protected:
    // What the person does on the wizard's pages once it shows. The wizard is cancelled
    // afterwards if the steps left it open, so a test never hangs on it.
    using tSteps = std::function<void(CWizard& wizard)>;

    bool run(tHeaderMode mode, const tSteps& steps) {
        m_wizardShown = false;
        m_leftOpen = false;
        // A timer of this call only: when the warning's No keeps the wizard away, it must not
        // fire into the next run.
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, steps] {
            auto* wizard = qobject_cast<CWizard*>(QApplication::activeModalWidget());
            if (wizard == nullptr)
                return;
            m_wizardShown = true;
            m_titles.push_back(wizard->windowTitle().toStdString());
            steps(*wizard);
            if (wizard->isVisible()) {
                m_leftOpen = true;
                m_pageWhenLeft = wizard->currentIndex();
                wizard->cancel();
            }
        });
        timer.start(0);
        return QuorlinProperties::runHeaderWizard(mode, false, nullptr);
    }

    static void type(CWizard& wizard, int page, const std::string& text) {
        const int id =
            page == 0 ? QuorlinProperties::kIdContainerPath : QuorlinProperties::kIdHeaderPath;
        Desktop::findControl<QLineEdit>(wizard.page(page), id)
            ->setText(QString::fromStdString(text));
    }

    // Container on page 0, header on page 1, Finish.
    tSteps fill(const std::string& container, const std::string& header) {
        return [this, container, header](CWizard& wizard) {
            type(wizard, 0, container);
            wizard.next();
            m_titles.push_back(wizard.windowTitle().toStdString());
            if (wizard.currentIndex() != 1)
                return;
            type(wizard, 1, header);
            wizard.finish();
        };
    }

    bool m_wizardShown = false;
    bool m_leftOpen = false;
    int m_pageWhenLeft = -1;
    std::vector<std::string> m_titles;
};

// Backup through the "..." buttons, a password change, then a restore: the container's header
// is the saved one again, byte for byte, and the old password opens it.
TEST_F(HeaderWizard, ABackupRestoredAfterAPasswordChangeBringsTheOldHeaderBack) {
    ASSERT_TRUE(create("header.qvc", 1));
    const std::string container = path("header.qvc");
    const std::string header = path("saved.hdr");
    const std::string original = readAll(container).substr(0, 512);

    m_files = {QString::fromStdString(container), QString::fromStdString(header)};
    EXPECT_TRUE(run(tHeaderMode::Backup, [](CWizard& wizard) {
        Desktop::findControl<QPushButton>(wizard.page(0), QuorlinProperties::kIdContainerBrowse)
            ->click();
        wizard.next();
        Desktop::findControl<QPushButton>(wizard.page(1), QuorlinProperties::kIdHeaderBrowse)
            ->click();
        wizard.finish();
    }));
    ASSERT_EQ(m_fileRequests.size(), 2u);
    EXPECT_EQ(m_fileRequests[0].kind, Desktop::FileDialogKind::Open);
    EXPECT_EQ(m_fileRequests[1].kind, Desktop::FileDialogKind::Save);
    EXPECT_EQ(m_fileRequests[1].directory, "backup.hdr");
    EXPECT_TRUE(m_fileRequests[1].filter.contains("*.hdr"));
    EXPECT_EQ(m_titles, (std::vector<std::string>{"Backup: select container"}));
    ASSERT_TRUE(wasAsked("Success"));
    const std::string saved = readAll(header);
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_NE(saved, original); // sealed, not the header in the clear

    {
        CContainerProperties properties;
        ASSERT_EQ(properties.open(container, Password), CContainerProperties::tOpenResult::Opened);
        ASSERT_EQ(properties.changePassword("another password"),
                  CContainerProperties::tPasswordResult::Accepted);
        struct : PelkContainers::IRecodeObserver {
            void progress(uint64_t, uint64_t) override {}
        } quiet;
        ASSERT_EQ(properties.save(nullptr, quiet), CContainerProperties::tSaveResult::Saved);
    }
    ASSERT_NE(readAll(container).substr(0, 512), original);

    m_asked.clear();
    m_titles.clear();
    m_answers = {mb::IdYes};
    m_secrets = {Password};
    EXPECT_TRUE(run(tHeaderMode::Restore, fill(container, header)));
    ASSERT_GE(m_asked.size(), 2u);
    EXPECT_EQ(m_asked[0].text, PelkContainers::RestoreWarning);
    EXPECT_EQ(m_asked.back().text, "Success");
    EXPECT_EQ(m_titles,
              (std::vector<std::string>{"Restore: select container", "Restore: select header"}));
    EXPECT_TRUE(readAll(container).substr(0, 512) == original);
    PelkContainers::tHeaderImage image;
    EXPECT_TRUE(PelkContainers::openAnySlot(Password, image, container));
    EXPECT_FALSE(PelkContainers::openAnySlot("another password", image, container));
}

// The pages refuse what cannot work, on the page where it was typed, and nothing is written.
TEST_F(HeaderWizard, ThePagesRefuseBadPathsAndHeadersThatAreNotWhole) {
    ASSERT_TRUE(create("checked.qvc", 1));
    ASSERT_TRUE(create("mounted.qvc", 1));
    const std::string container = path("checked.qvc");
    writeAll(path("short.hdr"), std::string(100, 'x'));
    writeAll(path("long.hdr"), std::string(513, 'x'));
    ASSERT_TRUE(mount("mounted.qvc", 'N'));
    const std::string before = readAll(container);
    const struct {
        const char* name;
        tHeaderMode mode;
        std::string container;
        std::string header;
        int page;
        const char* message;
    } cases[] = {
        {"missing container", tHeaderMode::Backup, path("nothing.qvc"), "", 0,
         "Invalid container path"},
        {"empty header path", tHeaderMode::Backup, container, "", 1,
         "Invalid security header path"},
        {"restore into a mounted container", tHeaderMode::Restore, path("mounted.qvc"), "", 0,
         InUse},
        {"missing header file", tHeaderMode::Restore, container, path("none.hdr"), 1,
         "Invalid security header path"},
        {"short header file", tHeaderMode::Restore, container, path("short.hdr"), 1,
         "This is not a security header file: it must be exactly 512 bytes long."},
        {"long header file", tHeaderMode::Restore, container, path("long.hdr"), 1,
         "This is not a security header file: it must be exactly 512 bytes long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_asked.clear();
        m_answers = {mb::IdYes};
        EXPECT_FALSE(run(c.mode, fill(c.container, c.header)));
        EXPECT_TRUE(m_leftOpen);
        EXPECT_EQ(m_pageWhenLeft, c.page);
        ASSERT_FALSE(m_asked.empty());
        EXPECT_EQ(m_asked.back().text, c.message);
        EXPECT_EQ(m_asked.back().caption, "Error");
        EXPECT_TRUE(m_secretKinds.empty());
    }
    EXPECT_TRUE(readAll(container) == before);
    EXPECT_FALSE(std::filesystem::exists(path("nothing.qvc")));
}

// A header saved from another container is written only after a second Yes; a restore whose
// warning is answered No never shows the wizard.
TEST_F(HeaderWizard, AForeignHeaderNeedsASecondYesAndTheWarningCanStopEverything) {
    ASSERT_TRUE(create("target.qvc", 1));
    ASSERT_TRUE(create("other.qvc", 7, Password, 6));
    const std::string target = path("target.qvc");
    m_answers = {};
    ASSERT_TRUE(run(tHeaderMode::Backup, fill(path("other.qvc"), path("other.hdr"))));
    const std::string before = readAll(target);

    m_answers = {mb::IdNo};
    EXPECT_FALSE(run(tHeaderMode::Restore, fill(target, path("other.hdr"))));
    EXPECT_FALSE(m_wizardShown);

    const struct {
        const char* name;
        int secondAnswer;
        bool written;
    } cases[] = {{"second No", mb::IdNo, false}, {"second Yes", mb::IdYes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_asked.clear();
        m_answers = {mb::IdYes, c.secondAnswer};
        m_secrets = {Password};
        EXPECT_EQ(run(tHeaderMode::Restore, fill(target, path("other.hdr"))), c.written);
        ASSERT_GE(m_asked.size(), 2u);
        EXPECT_NE(m_asked[1].text.find("another container"), std::string::npos) << m_asked[1].text;
        EXPECT_EQ(readAll(target).substr(0, 512) == readAll(path("other.qvc")).substr(0, 512),
                  c.written);
        if (!c.written) {
            EXPECT_TRUE(readAll(target) == before);
        }
    }
}

} // namespace
