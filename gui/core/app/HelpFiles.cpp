/*
 * Supplies the help and About texts from build-time macros, falling back to defaults when the
 * build sets none; the WebPage value of the General settings section can override the web address.
 */
#include "app/HelpFiles.h"

#include "app/DataFolder.h"
#include "settings/tOptions.h"
#include "win32/Profile.h"

// Set by the build.
#ifndef QUORLIN_VERSION
#define QUORLIN_VERSION "1.3.1"
#endif
#ifndef QUORLIN_BUILD
#define QUORLIN_BUILD "unknown"
#endif
#ifndef QUORLIN_WEB_PAGE
#define QUORLIN_WEB_PAGE ""
#endif

namespace QuorlinGui {

std::string manualPath() {
    // The path is built without checking that the manual exists.
    return dataFolder() + "/manual/index.html";
}

std::string webPageAddress() {
    return Win32::GetProfileString(QuorlinCore::GeneralSection, WebPageValue, QUORLIN_WEB_PAGE);
}

std::string programVersion() {
    return QUORLIN_VERSION;
}

std::string buildDescription() {
    return QUORLIN_BUILD;
}

std::string licenceText() {
    return "Copyright 2026 Morvane software.\r\nQuorlin has no published license yet; all rights "
           "are reserved by its authors.";
}

} // namespace QuorlinGui
