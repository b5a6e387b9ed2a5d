// The favourites as the organiser edits them, without widgets: entries keep their order, the
// same path may stand twice, and nothing reaches the settings until the edit is taken over.
#pragma once

#include "settings/tOptions.h"

#include <string>
#include <vector>

namespace QuorlinCore {

class CFavoritesEditor final {
public:
    explicit CFavoritesEditor(std::vector<std::string> entries = {});

    const std::vector<std::string>& entries() const { return m_entries; }
    void add(const std::string& path);
    // False when there is no such entry.
    bool remove(int index);
    void clear() { m_entries.clear(); }

private:
    std::vector<std::string> m_entries;
};

// The organiser's result becomes the favourites list; saving also re-applies protection.
void takeOverFavorites(tOptions& options, const std::vector<std::string>& entries);

} // namespace QuorlinCore
