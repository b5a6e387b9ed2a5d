// Chooses the file system and label for formatting a disk.
#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;

namespace QuorlinGui {

class CFormatDlg final : public QDialog {
    Q_OBJECT
public:
    enum ControlIdNumber : int { ControlFileSystem = 1001, ControlLabel = 1002 };

    explicit CFormatDlg(const QString& disk, QWidget* parent = nullptr);

    QString fileSystem() const;
    QString label() const;

    // Tests choose instead of a person: (file system, label) -> OK.
    using tResponder = std::function<bool(QString& fileSystem, QString& label)>;
    static tResponder setResponder(tResponder responder);
    // Shows the dialog (or asks the responder); false on Cancel.
    static bool choose(const QString& disk, QWidget* parent, QString& fileSystem, QString& label);

private:
    QComboBox* m_fileSystem;
    QLineEdit* m_label;
};

} // namespace QuorlinGui
