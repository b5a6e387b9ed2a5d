// The Language menu: what the "lang" folder offers, choosing a language (menus, column headers,
// status line and dialogs change at once; the choice is stored and applied at the next start),
// and the shipped German file covering the main window.
#include "FrameFixture.h"

#include "PelkUtilities/Translate.h"
#include "favorites/COrganizeFavoritesDlg.h"
#include "frame/CContainerList.h"
#include "ui/ControlId.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>

#include <filesystem>

using namespace FrameTests;
using QuorlinGui::IdLanguageBase;

namespace {

// Keys are English texts and values their replacements, each differing from its key so a
// translated text is visible. "English" and "Path" are keys so the tests can show that language
// names and favourite paths are left untranslated, and "Remove..." has no entry, so that dialog
// button must stay English.
const char Testish[] = "Containers=Behaelter\n"
                       "Favorites=Lesezeichen\n"
                       "Language=Sprachen\n"
                       "Organize favorites...=Ordnen...\n"
                       "Path=Pfad\n"
                       "There are no mounted containers=Nichts eingehaengt\n"
                       "English=Englisch\n"
                       "Organize favorites=Lesezeichen ordnen\n"
                       "Favorites list=Liste\n"
                       "Add...=Dazu...\n";

// Exact match on the displayed text, first hit wins; nullptr when no item has that text.
QAction* languageItem(QMenu* menu, const std::string& name) {
    for (QAction* action : menu->actions()) {
        if (action->text().toStdString() == name)
            return action;
    }
    return nullptr;
}

// Joins every checked item with ";", so "" means nothing is checked and two checked items would
// show as "A;B;" rather than passing a single-name compare.
std::string checkedLanguage(QMenu* menu) {
    std::string checked;
    for (const QAction* action : menu->actions()) {
        if (action->isChecked())
            checked += action->text().toStdString() + ";";
    }
    return checked;
}

std::vector<std::string> headersOf(QTreeWidget* list) {
    std::vector<std::string> headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers.push_back(list->headerItem()->text(column).toStdString());
    return headers;
}

// Every item of a menu and its submenus with its text, separators and empty texts left out.
void collectItems(const QMenu* menu, std::vector<const QAction*>& items) {
    // A submenu's own items are appended before the action that opens it, since the recursion runs
    // first.
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu() != nullptr)
            collectItems(action->menu(), items);
        if (!action->text().isEmpty())
            items.push_back(action);
    }
}

} // namespace

class LanguageMenu : public FrameFixture {
protected:
    // The stored bytes carry a terminating '\0', which is why callers compare against a name with
    // '\0' appended.
    std::string storedLanguage() {
        std::vector<BYTE> data;
        EXPECT_TRUE(rawValue("General", "Language", data));
        return std::string(data.begin(), data.end());
    }
};

// Deutsch.lng and German sort by bytes after the separator, the "Old" directory is skipped, and
// ids count only non-separator items: English gets IdLanguageBase, Deutsch.lng +1, German +2.
TEST_F(LanguageMenu, OffersTheFolderWithEnglishApartAndTheCurrentOneChecked) {
    writeLanguage("German", "Containers=Container\n");
    writeLanguage("English", "");
    writeLanguage("Deutsch.lng", "Containers=Container\n");
    std::filesystem::create_directory(m_langFolder + "/Old");
    startFrame();
    QMenu* menu = m_frame->languageMenu();
    ASSERT_NE(menu, nullptr);
    // Index 3 is the Language menu, matching the translated bar {"Behaelter", "Disk",
    // "Lesezeichen", "Sprachen", ...} checked later.
    EXPECT_EQ(menuBarTitles(m_frame->menuBar())[3], "Language");
    EXPECT_EQ(textsOf(menu), (std::vector<std::string>{"English", "-", "Deutsch.lng", "German"}));
    EXPECT_EQ(checkedLanguage(menu), "English;");
    std::vector<int> ids;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            ids.push_back(Desktop::controlId(action));
    }
    EXPECT_EQ(ids, (std::vector<int>{IdLanguageBase, IdLanguageBase + 1, IdLanguageBase + 2}));
}

TEST_F(LanguageMenu, WithoutFilesTheMenuIsEmptyAndAStoredLanguageFallsBackToEnglish) {
    const struct {
        const char* name;
        bool folder;
        std::vector<std::string> files;
        const char* stored;
        std::vector<std::string> menu;
    } cases[] = {
        {"no lang folder", false, {}, "English", {}},
        {"an empty lang folder", true, {}, "German", {}},
        {"no English file", true, {"German"}, "English", {"German"}},
        {"the stored file is gone", true, {"German"}, "Klingon", {"German"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is destroyed before the folder and stored setting are rewritten, so its own
        // saves cannot overwrite the value written for this case.
        m_frame.reset(); // it saves its settings as it goes
        std::filesystem::remove_all(m_langFolder);
        if (c.folder)
            std::filesystem::create_directory(m_langFolder);
        for (const std::string& file : c.files)
            writeLanguage(file, "Containers=Container\nPath=Pfad\n");
        Win32::WriteProfileString("General", "Language", c.stored);
        m_asked.clear();
        startFrame();
        // In every case no item is checked and the texts stay English, even when a German file
        // exists, no message is shown, and the stored name is kept rather than replaced by
        // "English".
        EXPECT_EQ(textsOf(m_frame->languageMenu()), c.menu);
        EXPECT_EQ(checkedLanguage(m_frame->languageMenu()), "");
        EXPECT_EQ(menuBarTitles(m_frame->menuBar())[0], "Containers");
        EXPECT_EQ(headersOf(m_frame->favoritesList())[0], "Path");
        EXPECT_TRUE(m_asked.empty());
        EXPECT_EQ(m_options->language, c.stored);
    }
}

TEST_F(LanguageMenu, ChoosingOneTranslatesAtOnceAndIsAppliedAtTheNextStart) {
    writeLanguage("English", "");
    writeLanguage("Testish.txt", Testish);
    startFrame();
    // "Path" is both a favourite and a Testish key, so a translated favourite would show as
    // "Pfad".
    const std::string favorite = "Path"; // a favourite whose path is also a key stays as it is
    m_options->favorites = {favorite};
    m_frame->rebuildFavorites();

    QAction* item = languageItem(m_frame->languageMenu(), "Testish.txt");
    ASSERT_NE(item, nullptr);
    item->trigger();

    auto checkTranslated = [&] {
        EXPECT_EQ(menuBarTitles(m_frame->menuBar()),
                  (std::vector<std::string>{"Behaelter", "Disk", "Lesezeichen", "Sprachen", "Tools",
                                            "Help"}));
        // Language names and favourite paths are names, never texts.
        EXPECT_EQ(textsOf(m_frame->languageMenu()),
                  (std::vector<std::string>{"English", "-", "Testish.txt"}));
        EXPECT_EQ(checkedLanguage(m_frame->languageMenu()), "Testish.txt;");
        EXPECT_EQ(textsOf(m_frame->favoritesMenu()),
                  (std::vector<std::string>{favorite, "-", "Ordnen..."}));
        EXPECT_EQ(m_frame->favoritesList()->topLevelItem(0)->text(0).toStdString(), favorite);
        EXPECT_EQ(headersOf(m_frame->favoritesList()),
                  (std::vector<std::string>{"Pfad", "Status"}));
        EXPECT_EQ(m_frame->statusText().toStdString(), "Nichts eingehaengt");
    };
    // Checked once right after the click and again after a restart, with the same expectations.
    checkTranslated();
    EXPECT_EQ(storedLanguage(), std::string("Testish.txt") + '\0');

    // A dialog opened now comes up in the language, and the walk leaves the paths alone.
    QuorlinGui::COrganizeFavoritesDlg dialog(m_options->favorites);
    EXPECT_EQ(dialog.windowTitle(), "Lesezeichen ordnen");
    EXPECT_EQ(Desktop::findControl<QGroupBox>(&dialog, 1033)->title(), "Liste");
    EXPECT_EQ(Desktop::findControl<QPushButton>(&dialog, 1028)->text(), "Dazu...");
    // Testish has no "Remove..." entry, so the English text must come through unchanged.
    EXPECT_EQ(Desktop::findControl<QPushButton>(&dialog, 1029)->text(), "Remove...");
    EXPECT_EQ(dialog.list()->item(0)->text().toStdString(), favorite);

    // A new frame reads only the stored choice, so passing checkTranslated again proves it is
    // applied at start.
    startFrame();
    checkTranslated();

    // Back to English: the built-in texts, at once.
    languageItem(m_frame->languageMenu(), "English")->trigger();
    EXPECT_EQ(menuBarTitles(m_frame->menuBar())[0], "Containers");
    EXPECT_EQ(headersOf(m_frame->favoritesList())[0], "Path");
    EXPECT_EQ(checkedLanguage(m_frame->languageMenu()), "English;");
    EXPECT_EQ(storedLanguage(), std::string("English") + '\0');
}

TEST_F(LanguageMenu, ChoosingTheCheckedLanguageDoesNothing) {
    writeLanguage("English", "");
    writeLanguage("Testish", Testish);
    Win32::WriteProfileString("General", "Language", "Testish");
    startFrame();
    // The first menu object is kept so the test can tell whether choosing again rebuilt the menus.
    QMenu* firstMenu = m_frame->menuBar()->actions().front()->menu();
    // The file changes behind the program's back: a real re-apply would show it.
    writeLanguage("Testish", "Containers=Anders\n");
    QAction* item = languageItem(m_frame->languageMenu(), "Testish");
    ASSERT_NE(item, nullptr);
    item->trigger();
    // The same menu pointer and the old "Behaelter" title show the file was neither reread nor the
    // menus rebuilt.
    EXPECT_EQ(m_frame->menuBar()->actions().front()->menu(), firstMenu);
    EXPECT_EQ(menuBarTitles(m_frame->menuBar())[0], "Behaelter");
    EXPECT_EQ(checkedLanguage(m_frame->languageMenu()), "Testish;");
}

// Every text of the main window's menus, toolbar and the organiser has a German entry.
TEST_F(LanguageMenu, TheShippedGermanFileCoversTheMainWindow) {
    std::filesystem::copy_file(QUORLIN_LANG_SOURCE_DIR "/German", m_langFolder + "/German");
    startFrame();
    std::vector<std::string> english;
    std::vector<const QAction*> items;
    for (const QAction* action : m_frame->menuBar()->actions()) {
        english.push_back(action->text().toStdString());
        // The Favorites and Language menus hold paths and file names, not texts, so they are left
        // out.
        if (action->menu() != nullptr && action->menu() != m_frame->favoritesMenu() &&
            action->menu() != m_frame->languageMenu())
            collectItems(action->menu(), items);
    }
    for (const QAction* action : items)
        english.push_back(action->text().toStdString());
    for (const QAction* action : m_frame->toolBar()->actions()) {
        if (!action->isSeparator())
            english.push_back(action->toolTip().toStdString());
    }
    for (int menuId : {133, 134, 135, 136, 137}) {
        // Built without a parent, so the unique_ptr owns and deletes each context menu.
        std::unique_ptr<QMenu> menu(m_frame->buildMenu(menuId, nullptr));
        std::vector<const QAction*> contextItems;
        collectItems(menu.get(), contextItems);
        for (const QAction* action : contextItems)
            english.push_back(action->text().toStdString());
    }
    {
        // Built with no favourites, so its list adds no paths to the texts collected.
        QuorlinGui::COrganizeFavoritesDlg dialog({});
        english.push_back(dialog.windowTitle().toStdString());
        for (const QWidget* child : dialog.findChildren<QWidget*>()) {
            if (const auto* button = qobject_cast<const QPushButton*>(child))
                english.push_back(button->text().toStdString());
            if (const auto* group = qobject_cast<const QGroupBox*>(child))
                english.push_back(group->title().toStdString());
        }
    }
    // Guards against collecting almost nothing, which would let the loop below pass trivially.
    ASSERT_GT(english.size(), 40u);

    languageItem(m_frame->languageMenu(), "German")->trigger();
    PelkUtilities::ILanguage* table = QuorlinGui::language();
    ASSERT_NE(table, nullptr);
    for (const std::string& text : english) {
        if (text.empty())
            continue;
        // Compares pointers, not text: the check passes only when lookup hands back a pointer
        // other than the one it was given.
        EXPECT_NE(table->lookup(text.c_str()), text.c_str()) << "no German for \"" << text << '"';
    }
    EXPECT_EQ(menuBarTitles(m_frame->menuBar())[0], "Container");
}
