// Where help comes from: the manual made at build time (in the data folder) and the address of
// the project's web page, a setting.
#pragma once

#include <string>

namespace QuorlinGui {

// The manual's first page: <data folder>/manual/index.html (it may be missing).
std::string manualPath();
// The anchor of the manual's first steps ("Online tutorial...").
constexpr char FirstStepsAnchor[] = "first-steps";

// The value "WebPage" of the "General" settings, else the address the build was given.
std::string webPageAddress();
constexpr char WebPageValue[] = "WebPage";

// What About shows of this build.
std::string programVersion();   // "1.3.1"
std::string buildDescription(); // the commit and the build type, as the build knew them
std::string licenceText();

} // namespace QuorlinGui
