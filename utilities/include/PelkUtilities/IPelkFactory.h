// The utility library's one entry: getPelkFactory() returns the process's factory, through
// which every object of the library is made (and inside which it is destroyed).
#pragma once

#include "PelkUtilities/IBuilder.h"
#include "PelkUtilities/ILanguage.h"
#include "PelkUtilities/IOptionsDialog.h"
#include "PelkUtilities/IProgressDialog.h"
#include "PelkUtilities/IRecordManager.h"
#include "PelkUtilities/ISplash.h"
#include "PelkUtilities/IXMLNode.h"
#include "PelkUtilities/RefPtr.h"
#include "PelkUtilities/WindowHandle.h"

namespace PelkUtilities {

class IPelkFactory {
public:
    virtual RefPtr<IRecordManager> createRecordManager() = 0; // 0
    virtual IOptionsDialog* createOptionsDialog() = 0;        // 1
    virtual IXMLNode* createXMLNode() = 0;                    // 2: a node named "root"
    virtual ISplash* createSplash() = 0;                      // 3: no window yet
    virtual RefPtr<ILanguage> createLanguage() = 0;           // 4: an empty table
    virtual void showAboutDialog(HWND parent, const char* program, const char* version) = 0; // 5
    virtual void installCrashHandler() = 0;       // 6: once per process
    virtual RefPtr<IBuilder> createBuilder() = 0; // 7: no stages
    // The modeless window is created and shown; parent may be null.
    virtual RefPtr<IProgressDialog> createProgressDialog(HWND parent) = 0; // 8

protected:
    ~IPelkFactory() = default; // never released
};

} // namespace PelkUtilities

// Exported by its plain name; never null, always the same object.
extern "C" PelkUtilities::IPelkFactory* getPelkFactory();
