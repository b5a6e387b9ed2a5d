// "About...": the program's name and icon, its version, the build and the licence.
#pragma once

#include <QDialog>

class QLabel;

namespace QuorlinGui {

class CAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutBox(QWidget* parent = nullptr);

    // The texts shown, in order (tests, screenshots).
    QStringList texts() const;

private:
    QList<QLabel*> m_lines;
};

} // namespace QuorlinGui
