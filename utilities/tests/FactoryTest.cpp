// The shared library as a program sees it: one export, one factory, objects made and
// destroyed inside.
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"

#include <QPointer>
#include <QWidget>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

using namespace PelkUtilities;

// getPelkFactory must return the same non-null object on every call. dlopen(nullptr) gives a
// handle to the running program, so dlsym finds the unmangled export at the very address the test
// links against, while the mangled name of the library's inner factory function is not exported.
TEST(Factory, OneExportByItsPlainNameAndOneFactory) {
    IPelkFactory* first = getPelkFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(getPelkFactory(), first);
    void* self = ::dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(::dlsym(self, "getPelkFactory"), reinterpret_cast<void*>(&getPelkFactory));
    // Nothing else of the library is visible to programs.
    EXPECT_EQ(::dlsym(self, "_ZN13PelkUtilities10theFactoryEv"), nullptr);
    ::dlclose(self);
}

// The progress dialog's window is top-level and visible as soon as it is made. The QPointer
// becomes null once dropping the last RefPtr destroys the dialog and its widget. A builder has no
// window.
TEST(Factory, CountedObjectsGoWithTheirLastReference) {
    IPelkFactory* factory = getPelkFactory();
    RefPtr<IProgressDialog> dialog = factory->createProgressDialog(nullptr);
    ASSERT_TRUE(dialog);
    QPointer<QWidget> window = dialog->getWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    dialog.reset(); // count 1 -> 0
    EXPECT_TRUE(window.isNull());

    RefPtr<IBuilder> builder = factory->createBuilder();
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->getWindow(), nullptr);
    RefPtr<IRecordManager> records = factory->createRecordManager();
    EXPECT_TRUE(records);
}

// Two languages from one factory keep separate tables. translate still answers after the file is
// removed, so load reads everything at once. For an unknown text, the unloaded language hands back
// the very pointer it was given.
TEST(Factory, LanguagesAreIndependentTables) {
    IPelkFactory* factory = getPelkFactory();
    RefPtr<ILanguage> one = factory->createLanguage();
    RefPtr<ILanguage> two = factory->createLanguage();
    const std::string path = "/tmp/quorlin-factory-" + std::to_string(::getpid()) + ".lng";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("Yes=Oui\n", file);
    std::fclose(file);
    ASSERT_TRUE(one->load(path.c_str()));
    std::remove(path.c_str());
    EXPECT_STREQ(one->translate("Yes"), "Oui");
    const char* yes = "Yes";
    EXPECT_EQ(two->translate(yes), yes);
}

// The caller deletes objects without a count, except the splash, which goes through close. The
// responder swap catches the about box's text and caption instead of showing a box, and the old
// responder is put back before the checks.
TEST(Factory, UncountedObjectsAndTheAboutBox) {
    IPelkFactory* factory = getPelkFactory();
    IXMLNode* node = factory->createXMLNode();
    EXPECT_STREQ(node->getName(), "root");
    delete node;
    delete factory->createOptionsDialog();
    ISplash* splash = factory->createSplash();
    ASSERT_NE(splash, nullptr);
    splash->close(); // deletes itself

    std::string text, caption;
    auto previous =
        setMessageBoxResponder([&](HWND, const std::string& t, const std::string& c, unsigned) {
            text = t;
            caption = c;
            return int(IdOk);
        });
    factory->showAboutDialog(nullptr, "Quorlin", "1.3.1");
    setMessageBoxResponder(previous);
    EXPECT_EQ(text, "Quorlin 1.3.1");
    EXPECT_EQ(caption, "About Quorlin");
}

} // namespace
