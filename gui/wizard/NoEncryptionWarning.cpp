#include "NoEncryptionWarning.h"

#include "PelkUtilities/Translate.h"
#include "shared/CipherIds.h"
#include "ui/ControlId.h"

#include <QComboBox>
#include <QLabel>

namespace PelkWizard {

QLabel* createNoEncryptionWarning(QWidget* parent, QComboBox* ciphers, int id) {
    auto* warning =
        new QLabel(QString::fromStdString(PelkUtilities::translate(kNoEncryptionText)), parent);
    Desktop::setControlId(warning, id);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    // Its line is kept while hidden, so the window is sized for it and nothing is pushed off.
    QSizePolicy policy = warning->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    warning->setSizePolicy(policy);
    const auto follow = [warning](int index) {
        warning->setVisible(index == static_cast<int>(CipherIds::None));
    };
    QObject::connect(ciphers, &QComboBox::currentIndexChanged, warning, follow);
    follow(ciphers->currentIndex());
    return warning;
}

} // namespace PelkWizard
