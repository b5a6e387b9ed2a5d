/*
 * Holds the edited list. add drops empty paths but keeps duplicates, remove refuses out-of-range
 * indexes, and takeOverFavorites replaces the options' list wholesale before saving.
 */
#include "favorites/FavoritesEditor.h"

namespace QuorlinCore {

CFavoritesEditor::CFavoritesEditor(std::vector<std::string> entries)
    : m_entries(std::move(entries)) {}

void CFavoritesEditor::add(const std::string& path) {
    if (!path.empty())
        m_entries.push_back(path);
}

bool CFavoritesEditor::remove(int index) {
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

void takeOverFavorites(tOptions& options, const std::vector<std::string>& entries) {
    options.favorites = entries;
    options.save();
}

} // namespace QuorlinCore
