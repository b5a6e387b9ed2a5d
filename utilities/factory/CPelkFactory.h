// The factory: every object of the library is made here and destroyed inside the library.
#pragma once

#include "PelkUtilities/IPelkFactory.h"

namespace PelkUtilities {

class CPelkFactory final : public IPelkFactory {
public:
    RefPtr<IRecordManager> createRecordManager() override;
    IOptionsDialog* createOptionsDialog() override;
    IXMLNode* createXMLNode() override;
    ISplash* createSplash() override;
    RefPtr<ILanguage> createLanguage() override;
    void showAboutDialog(HWND parent, const char* program, const char* version) override;
    void installCrashHandler() override;
    RefPtr<IBuilder> createBuilder() override;
    RefPtr<IProgressDialog> createProgressDialog(HWND parent) override;
};

// The process's one factory (what getPelkFactory returns).
IPelkFactory* theFactory();

} // namespace PelkUtilities
