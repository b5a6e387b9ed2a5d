#include "app/SettingsRepairNotice.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "kernel/Registry.h"
#include "model/TranslatedFormat.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <string>

namespace QuorlinGui {

namespace {

std::string repairText(const std::string& kept) {
    const std::string format = QuorlinCore::translatedFormat(
        "Your settings file was damaged. Its unreadable lines were left out and the rest was "
        "kept; the damaged file was saved as %s.");
    const int size = std::snprintf(nullptr, 0, format.c_str(), kept.c_str());
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format.c_str(), kept.c_str());
    return text;
}

} // namespace

void installSettingsRepairNotice() {
    Kernel::setRegistryRepairHandler([](const std::filesystem::path&,
                                        const std::filesystem::path& kept, size_t) {
        // Queued: the repair may run inside a settings read of any window or thread, and the
        // file is whole afterwards, so this is shown once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [kept = kept.string()] {
                PelkUtilities::messageBox(nullptr, repairText(kept),
                                          PelkUtilities::translate("Warning"),
                                          PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
            },
            Qt::QueuedConnection);
    });
}

} // namespace QuorlinGui
