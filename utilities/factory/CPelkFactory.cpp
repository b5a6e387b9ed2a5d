/*
 * Implements the factory. Each create call allocates a concrete object: counted ones are wrapped
 * in RefPtr so the caller holds the first count, and the rest are handed out as raw pointers. The
 * three reserved interfaces get minimal local classes. The about box and the crash handler pass
 * straight to library helpers, and one static factory serves the whole process.
 */
#include "factory/CPelkFactory.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "builder/CBuilder.h"
#include "language/CLanguage.h"
#include "log/CrashHandlers.h"
#include "progress/CProgressDialog.h"
#include "splash/CSplash.h"

#include <string>

namespace PelkUtilities {

namespace {

class CRecordManager final : public IRecordManager {
public:
    void AddRef() override { ++m_count; }
    // The count starts at zero, the RefPtr built in createRecordManager supplies the first count,
    // and the last Release deletes the object.
    void Release() override {
        if (--m_count <= 0)
            delete this;
    }

private:
    int m_count = 0;
};

class COptionsDialog final : public IOptionsDialog {};

class CXMLNode final : public IXMLNode {
public:
    const char* getName() const override { return "root"; }
};

} // namespace

RefPtr<IRecordManager> CPelkFactory::createRecordManager() {
    return RefPtr<IRecordManager>(new CRecordManager);
}

IOptionsDialog* CPelkFactory::createOptionsDialog() {
    return new COptionsDialog;
}

IXMLNode* CPelkFactory::createXMLNode() {
    return new CXMLNode;
}

ISplash* CPelkFactory::createSplash() {
    return new CSplash;
}

RefPtr<ILanguage> CPelkFactory::createLanguage() {
    return RefPtr<ILanguage>(new CLanguage);
}

void CPelkFactory::showAboutDialog(HWND parent, const char* program, const char* version) {
    const std::string name = program != nullptr ? program : "";
    std::string text = name;
    if (version != nullptr && *version != '\0')
        text += std::string(" ") + version;
    // Only the first "%s" is replaced. For example, program "Tool" with version "2.1" gives the
    // text "Tool 2.1" and the title "About Tool".
    std::string title = translate("About %s");
    if (const size_t at = title.find("%s"); at != std::string::npos)
        title.replace(at, 2, name);
    messageBox(parent, text, title, MbOk | MbIconInformation);
}

void CPelkFactory::installCrashHandler() {
    installFatalSignalHandlers();
}

RefPtr<IBuilder> CPelkFactory::createBuilder() {
    return RefPtr<IBuilder>(new CBuilder);
}

RefPtr<IProgressDialog> CPelkFactory::createProgressDialog(HWND parent) {
    return RefPtr<IProgressDialog>(new CProgressDialog(parent));
}

IPelkFactory* theFactory() {
    // Built on the first call. The interface's protected destructor keeps callers from deleting
    // it.
    static CPelkFactory factory;
    return &factory;
}

} // namespace PelkUtilities
