// Containers that a second start of the program hands to the running copy: it leaves the paths
// in a folder only its user can reach and posts the window message; the running copy takes them.
// A window message carries no text, and the folder keeps another account from slipping a path in.
#pragma once

#include <string>
#include <vector>

namespace QuorlinCore {

class COpenRequests final {
public:
    // `folder` empty: $XDG_STATE_HOME/quorlin/open (~/.local/state/quorlin/open).
    explicit COpenRequests(std::string folder = {});

    // One request with the paths; its file name, empty when it could not be written.
    std::string post(const std::vector<std::string>& paths) const;
    // The paths of every waiting request, oldest first; the requests are gone afterwards.
    std::vector<std::string> take() const;
    // Takes back a request nobody will read (no running copy answered).
    void withdraw(const std::string& request) const;

    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

} // namespace QuorlinCore
