#include "app/SettingsRepairNotice.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "kernel/Registry.h"
#include "model/TranslatedFormat.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <string>

namespace QuorlinGui {

void installSettingsRepairNotice() {
    Kernel::setRegistryRepairHandler([](const std::filesystem::path&,
                                        const std::filesystem::path& kept, size_t) {
        // Queued: the repair may run inside a settings read of any window or thread, and the
        // file is whole afterwards, so this is shown once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [kept = kept.string()] {
                PelkUtilities::messageBox(
                    nullptr,
                    QuorlinCore::withArgument(
                        "Your settings file was damaged. Its unreadable lines were left out and "
                        "the rest was kept; the damaged file was saved as %s.",
                        kept),
                    PelkUtilities::translate("Warning"),
                    PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
            },
            Qt::QueuedConnection);
    });
}

} // namespace QuorlinGui
