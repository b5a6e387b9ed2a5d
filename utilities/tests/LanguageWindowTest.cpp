// Translating widget trees and menus with a loaded table.
#include "language/CLanguage.h"

#include "PelkUtilities/RefPtr.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using PelkUtilities::RefPtr;

// Before each test, the fixture writes a table file named after the pid and loads it into a fresh
// CLanguage. TearDown removes the file. The pair Deep=Level and Level=Too deep tests single
// translation, and the keys with "&" serve the menu test.
class LanguageWindows : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = "/tmp/quorlin-lang-" + std::to_string(::getpid()) + ".lng";
        // The accented values are written as UTF-8 bytes. The checks compare them against
        // QString::fromUtf8, so the widgets must receive them decoded as UTF-8.
        std::ofstream(m_path) << "Mount=Monter\n"
                                 "Options=Optionnes\n"
                                 "Name=Nom\n"
                                 "Size=Taille\n"
                                 "General=G\xc3\xa9n\xc3\xa9ral\n"
                                 "Keys=Cl\xc3\xa9s\n"
                                 "Typed=Translated\n"
                                 "Deep=Level\n"
                                 "Level=Too deep\n"
                                 "&File=&Fichier\n"
                                 "E&xit=&Quitter\n"
                                 "Recent=R\xc3\xa9"
                                 "cents\n"
                                 "Clear list=Vider la liste\n"
                                 "Title=Titre\n";
        m_language = RefPtr<CLanguage>(new CLanguage);
        ASSERT_TRUE(m_language->load(m_path.c_str()));
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    std::string m_path;
    RefPtr<CLanguage> m_language;
};

// Text the user types stays as it is: the line edit, the text edit, the spin box suffix and the
// editable combo's text. The window title, button, group title, label, header labels and tab texts
// are translated. Empty header and tab texts stay empty, and a text that is no key is left alone.
TEST_F(LanguageWindows, TranslatesEachKindOfWidgetAndLeavesTypedTextAlone) {
    QDialog dialog;
    dialog.setWindowTitle("Title");
    auto* button = new QPushButton("Mount", &dialog);
    auto* group = new QGroupBox("Options", &dialog);
    auto* label = new QLabel("Name", group);
    auto* edit = new QLineEdit("Typed", group);
    auto* text = new QTextEdit("Typed", group);
    auto* spin = new QSpinBox(group);
    spin->setSuffix("Typed");
    auto* editableCombo = new QComboBox(group);
    editableCombo->setEditable(true);
    editableCombo->setEditText("Typed");
    auto* tree = new QTreeWidget(&dialog);
    tree->setHeaderLabels({"Name", "Size", ""});
    auto* tabs = new QTabWidget(&dialog);
    tabs->addTab(new QWidget, "General");
    tabs->addTab(new QWidget, "Keys");
    tabs->addTab(new QWidget, "");
    auto* unknown = new QLabel("Not a key", &dialog);

    // The second argument walks the child widgets. The third, when true, skips the given window
    // itself, as the skip test shows.
    m_language->translateWindow(&dialog, true, false);

    EXPECT_EQ(dialog.windowTitle(), "Titre");
    EXPECT_EQ(button->text(), "Monter");
    EXPECT_EQ(group->title(), "Optionnes");
    EXPECT_EQ(label->text(), "Nom");
    EXPECT_EQ(edit->text(), "Typed");
    EXPECT_EQ(text->toPlainText(), "Typed");
    EXPECT_EQ(spin->suffix(), "Typed");
    EXPECT_EQ(editableCombo->currentText(), "Typed");
    EXPECT_EQ(tree->headerItem()->text(0), "Nom");
    EXPECT_EQ(tree->headerItem()->text(1), "Taille");
    EXPECT_EQ(tree->headerItem()->text(2), "");
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("G\xc3\xa9n\xc3\xa9ral"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Cl\xc3\xa9s"));
    EXPECT_EQ(tabs->tabText(2), "");
    EXPECT_EQ(unknown->text(), "Not a key");
}

// A translation that is itself a key must not be translated again, however deep the widget.
TEST_F(LanguageWindows, EachWidgetIsTranslatedOnceAtAnyDepth) {
    // The labels sit five levels deep, each one holder further down. Every one must read "Level",
    // never "Too deep".
    QWidget root;
    QWidget* parent = &root;
    std::vector<QLabel*> labels;
    for (int depth = 0; depth < 5; ++depth) {
        auto* holder = new QWidget(parent);
        labels.push_back(new QLabel("Deep", holder));
        parent = holder;
    }
    m_language->translateWindow(&root, true, false);
    for (size_t depth = 0; depth < labels.size(); ++depth)
        EXPECT_EQ(labels[depth]->text(), "Level") << "depth " << depth;
}

// The first call skips the dialog but walks its children. The second translates only the dialog
// itself.
TEST_F(LanguageWindows, SkipSelfAndNonRecursiveWalks) {
    QDialog dialog;
    dialog.setWindowTitle("Title");
    auto* button = new QPushButton("Mount", &dialog);

    m_language->translateWindow(&dialog, true, true);
    EXPECT_EQ(dialog.windowTitle(), "Title");
    EXPECT_EQ(button->text(), "Monter");

    // The button is added after the first walk, so only the non-recursive second call could reach
    // it.
    auto* other = new QPushButton("Mount", &dialog);
    m_language->translateWindow(&dialog, false, false);
    EXPECT_EQ(dialog.windowTitle(), "Titre");
    EXPECT_EQ(other->text(), "Mount");
}

// translateMenu covers menu titles, submenu titles and action texts under the bar. The "&" stays
// part of the key, so "&File" and "E&xit" match. Separators keep their empty text.
TEST_F(LanguageWindows, MenusAndSubmenus) {
    QMenuBar bar;
    QMenu* file = bar.addMenu("&File");
    QAction* separator = file->addSeparator();
    QMenu* recent = file->addMenu("Recent");
    QAction* clearList = recent->addAction("Clear list");
    QAction* exit = file->addAction("E&xit");
    QAction* unknown = file->addAction("Exit"); // looked up whole: no "&", no entry

    m_language->translateMenu(&bar);

    // The mnemonic comes from the translation's own "&", not the original's.
    EXPECT_EQ(file->title(), "&Fichier");
    EXPECT_EQ(recent->title(), QString::fromUtf8("R\xc3\xa9"
                                                 "cents"));
    EXPECT_EQ(clearList->text(), "Vider la liste");
    EXPECT_EQ(exit->text(), "&Quitter");
    EXPECT_EQ(unknown->text(), "Exit");
    EXPECT_TRUE(separator->text().isEmpty());
}

} // namespace
