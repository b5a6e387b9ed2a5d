// "Organize favorites": the whole favourites list in one list box, with Add..., Remove... and
// Remove all...; OK hands the edited list back, Cancel drops it.
#pragma once

#include "favorites/FavoritesEditor.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace QuorlinGui {

class COrganizeFavoritesDlg final : public QDialog {
    Q_OBJECT
public:
    enum ControlIdNumber : int {
        DialogId = 192,
        ControlList = 1032,
        ControlAdd = 1028,
        ControlRemove = 1029,
        ControlRemoveAll = 1030,
        ControlGroup = 1033,
        ControlOk = 1,
        ControlCancel = 2,
    };

    explicit COrganizeFavoritesDlg(const std::vector<std::string>& favorites,
                                   QWidget* parent = nullptr);

    // Filled on OK: the list box's entries in order.
    const std::vector<std::string>& entries() const { return m_result; }
    QListWidget* list() const { return m_list; }

    // Shows the dialog modally; tests and screenshots take the shown dialog through a hook
    // (returns the dialog's result code instead of exec).
    using tShowHook = std::function<int(COrganizeFavoritesDlg& dialog)>;
    static tShowHook setShowHook(tShowHook hook);
    int run();

public slots:
    void addEntry();
    void removeEntry();
    void removeAll();
    void accept() override;

private:
    void fillList();

    QuorlinCore::CFavoritesEditor m_editor;
    std::vector<std::string> m_result;
    QListWidget* m_list;
};

} // namespace QuorlinGui
