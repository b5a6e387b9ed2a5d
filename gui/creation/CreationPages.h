// The four pages' controls and layouts; their behaviour is the handler's (tWzdInterface).
#pragma once

namespace PelkWizard {
class CWizardPage;
}

namespace PelkCreation {

void buildLocationPage(PelkWizard::CWizardPage* page);
void buildSecurityPage(PelkWizard::CWizardPage* page);
void buildOptionsPage(PelkWizard::CWizardPage* page);
void buildFileSystemPage(PelkWizard::CWizardPage* page);

} // namespace PelkCreation
