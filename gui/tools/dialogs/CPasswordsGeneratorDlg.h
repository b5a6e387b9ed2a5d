// "Passwords generator": passwords of a chosen length from the checked character classes,
// drawn from the system's random source.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QStandardItemModel;

namespace PelkToolsUi {

class CPasswordsGeneratorDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordsGeneratorDlg(QWidget* parent = nullptr);
    ~CPasswordsGeneratorDlg() override;

    // The checked classes (PelkTools::eCharacterClass bits); setting them checks the items.
    unsigned checkedClasses() const;
    void setCheckedClasses(unsigned classes);

    void generate();
    void copyResult();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCheckedClasses();

    QLineEdit* m_length;
    QComboBox* m_characterSet;
    QStandardItemModel* m_classes;
    QLineEdit* m_result;
    // The row of the list a press began on, -1 for none: only a whole click there toggles it.
    int m_pressedRow = -1;
};

} // namespace PelkToolsUi
