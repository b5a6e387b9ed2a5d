// "Organize favorites...": the organiser's list replaces the favourites when confirmed.
#include "frame/CMainFrame.h"

#include "favorites/COrganizeFavoritesDlg.h"
#include "favorites/FavoritesEditor.h"

namespace QuorlinGui {

void CMainFrame::organizeFavorites() {
    COrganizeFavoritesDlg dialog(m_options.favorites, this);
    if (dialog.run() != QDialog::Accepted)
        return;
    QuorlinCore::takeOverFavorites(m_options, dialog.entries());
    rebuildFavorites();
}

} // namespace QuorlinGui
