#include "CreationWizard.h"

#include "CreationPages.h"

#include "PelkUtilities/Translate.h"

// The banners live in this static library's resources, which a program must load.
static void loadCreationResources() {
    Q_INIT_RESOURCE(creation);
}

namespace PelkCreation {

namespace {

// Not `tr`: inside a widget's own functions that name is QObject::tr, past the language file.
QString trText(const char* english) {
    return QString::fromStdString(PelkUtilities::translate(english));
}

// Clears what a run leaves behind in the handler, whichever way the run ends.
class tRunScope final {
public:
    tRunScope(tWzdInterface& handler, PelkWizard::CWizard* wizard, std::optional<tFlashDrive> flash)
        : m_handler(handler) {
        m_handler.setWizard(wizard);
        m_handler.setFlashDrive(std::move(flash));
    }
    ~tRunScope() {
        m_handler.wipeSecrets();
        m_handler.setFlashDrive(std::nullopt);
        m_handler.setWizard(nullptr);
    }
    tRunScope(const tRunScope&) = delete;
    tRunScope& operator=(const tRunScope&) = delete;

private:
    tWzdInterface& m_handler;
};

} // namespace

tWzdInterface& creationWizardInterface() {
    static tWzdInterface handler;
    return handler;
}

std::unique_ptr<PelkWizard::CWizard> buildCreationWizard(tWzdInterface& handler, QWidget* parent) {
    static const bool loaded = (loadCreationResources(), true);
    (void)loaded;
    auto wizard = std::make_unique<PelkWizard::CWizard>(handler, true,
                                                        trText("Container creation wizard"), parent);
    wizard->addPage(trText("Container creation wizard - step 1 of 4 : Location"), buildLocationPage);
    wizard->addPage(trText("Container creation wizard - step 2 of 4 : Security"), buildSecurityPage);
    wizard->addPage(trText("Container creation wizard - step 3 of 4 : Options"), buildOptionsPage);
    wizard->addPage(trText("Container creation wizard - step 4 of 4 : File system"),
                    buildFileSystemPage);
    handler.setWizard(wizard.get());
    return wizard;
}

bool runCreationWizard(tWzdInterface& handler, QWidget* parent, std::optional<tFlashDrive> flash) {
    std::unique_ptr<PelkWizard::CWizard> wizard = buildCreationWizard(handler, parent);
    const tRunScope scope(handler, wizard.get(), std::move(flash));
    return !wizard->runModal();
}

} // namespace PelkCreation
