/*
 * Edits a copy of the favourites in a CFavoritesEditor and mirrors it into a list box. Each button
 * handler changes the editor, then refills the list from it. Only accept copies the editor's
 * entries into m_result, so entries() stays empty after Cancel. run shows the dialog modally, or
 * hands it to a show hook kept in a file-level variable that setShowHook replaces and returns.
 */
#include "favorites/COrganizeFavoritesDlg.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"
#include "ui/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using PelkUtilities::translate;
namespace mb = PelkUtilities;

namespace QuorlinGui {

namespace {

COrganizeFavoritesDlg::tShowHook g_showHook;

constexpr char ContainerFilter[] = "Quorlin container (*.qvc);;All files (*)";

// True only when the answer is Yes; any other answer counts as No.
bool confirmed(QWidget* parent, const char* english, unsigned icon) {
    return mb::messageBox(parent, translate(english), translate("Warning"), mb::MbYesNo | icon) ==
           mb::IdYes;
}

} // namespace

COrganizeFavoritesDlg::COrganizeFavoritesDlg(const std::vector<std::string>& favorites,
                                             QWidget* parent)
    : QDialog(parent), m_editor(favorites), m_list(new QListWidget(this)) {
    Desktop::setControlId(this, DialogId);
    setWindowTitle("Organize favorites");
    Desktop::setControlId(m_list, ControlList);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* group = new QGroupBox("Favorites list", this);
    Desktop::setControlId(group, ControlGroup);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_list);

    auto button = [this](int id, const char* english) {
        auto* control = new QPushButton(english, this);
        Desktop::setControlId(control, id);
        // Auto-default is off for each button and OK is made the default below, so only OK takes
        // Enter.
        control->setAutoDefault(false);
        return control;
    };
    QPushButton* add = button(ControlAdd, "Add...");
    QPushButton* remove = button(ControlRemove, "Remove...");
    QPushButton* removeAll = button(ControlRemoveAll, "Remove all...");
    QPushButton* ok = button(ControlOk, "OK");
    QPushButton* cancel = button(ControlCancel, "Cancel");
    ok->setDefault(true);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* control : {add, remove, removeAll})
        buttons->addWidget(control);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &COrganizeFavoritesDlg::addEntry);
    connect(remove, &QPushButton::clicked, this, &COrganizeFavoritesDlg::removeEntry);
    connect(removeAll, &QPushButton::clicked, this, &COrganizeFavoritesDlg::removeAll);
    connect(ok, &QPushButton::clicked, this, &COrganizeFavoritesDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &COrganizeFavoritesDlg::reject);

    // English texts in place, then the language walk over the whole dialog; paths come after
    // it, so a path is never taken for a text.
    PelkUtilities::translateWindow(this);
    fillList();
    const Desktop::DialogUnits units(this);
    resize(units.size(300, 160));
    setMinimumSize(units.size(220, 110));
}

COrganizeFavoritesDlg::tShowHook COrganizeFavoritesDlg::setShowHook(tShowHook hook) {
    tShowHook previous = std::move(g_showHook);
    g_showHook = std::move(hook);
    return previous;
}

int COrganizeFavoritesDlg::run() {
    // With a hook set, exec is never called; the hook's return value stands in for the result
    // code.
    return g_showHook ? g_showHook(*this) : exec();
}

void COrganizeFavoritesDlg::fillList() {
    // The current row is kept by index and clamped. With three entries and row 2 current, removing
    // row 2 leaves two entries, and row 1 becomes current.
    const int selected = m_list->currentRow();
    m_list->clear();
    for (const std::string& path : m_editor.entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(path), m_list);
        item->setToolTip(item->text());
    }
    // After a clear the list is empty and no row is set. A list that had no current row gets none.
    if (selected >= 0 && m_list->count() > 0)
        m_list->setCurrentRow(std::min(selected, m_list->count() - 1));
}

void COrganizeFavoritesDlg::addEntry() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Open;
    request.parent = this;
    request.caption = QString::fromStdString(translate("Add to favorites"));
    request.filter = ContainerFilter;
    const QString file = Desktop::askForFile(request);
    // An empty name means no file was chosen, and nothing is added.
    if (file.isEmpty())
        return;
    m_editor.add(file.toStdString());
    fillList();
    // The editor appends, so the new path is the last row.
    m_list->setCurrentRow(m_list->count() - 1);
}

void COrganizeFavoritesDlg::removeEntry() {
    const QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr || !item->isSelected())
        return;
    // The row is read before the question is asked, from the item selected at the click.
    const int row = m_list->row(item);
    if (!confirmed(this, "Are you sure?", mb::MbIconQuestion))
        return;
    // A list row equals the editor index, because fillList adds the entries in order.
    m_editor.remove(row);
    fillList();
}

void COrganizeFavoritesDlg::removeAll() {
    // Asked also for an empty list: the question is the same either way.
    if (!confirmed(this, "Are you sure to clear favorites list?", mb::MbIconExclamation))
        return;
    m_editor.clear();
    fillList();
}

void COrganizeFavoritesDlg::accept() {
    // Taken at OK only; the dialog's result code then tells the caller whether to use it.
    m_result = m_editor.entries();
    QDialog::accept();
}

} // namespace QuorlinGui
