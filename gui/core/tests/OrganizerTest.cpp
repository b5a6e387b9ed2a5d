// The favourites organiser: its edits reach the settings byte for byte and the Favorites menu
// at once; Cancel changes nothing; its questions are asked when, and only when, they should be.
#include "FrameFixture.h"

#include "favorites/COrganizeFavoritesDlg.h"
#include "frame/CContainerList.h"
#include "ui/ControlId.h"

#include <QListWidget>
#include <QPushButton>

#include <functional>

using namespace FrameTests;
using QuorlinGui::COrganizeFavoritesDlg;

namespace {

// Finds the button by its control id inside the dialog and clicks it. A failed ASSERT_NE here
// leaves only this helper, not the calling test. The id is streamed into the failure so the
// message names the missing control.
void click(COrganizeFavoritesDlg& dialog, int id) {
    auto* button = Desktop::findControl<QPushButton>(&dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Copies the text of each row in list order, so comparisons also see duplicate entries and their
// positions.
std::vector<std::string> rowsOf(const QListWidget* list) {
    std::vector<std::string> rows;
    for (int row = 0; row < list->count(); ++row)
        rows.push_back(list->item(row)->text().toStdString());
    return rows;
}

// The stored form of a path list: joined by 0x01, ended by a zero byte.
std::string stored(const std::vector<std::string>& paths) {
    std::string text;
    for (size_t i = 0; i < paths.size(); ++i)
        text += (i == 0 ? "" : "\x01") + paths[i];
    // Appending the char '\0' adds one zero byte; a "\0" literal would add nothing. Example: {"p",
    // "q"} gives the four bytes p, 0x01, q, 0, and an empty list gives the single zero byte.
    return text + '\0';
}

} // namespace

class Organizer : public FrameFixture {
protected:
    // Each test starts with a, "b b" and c both saved and in the menu. m_d is created as a file
    // only, to be added later. The favourites are set after startFrame, then saved and the menu
    // rebuilt, so the settings and the menu agree before any test runs.
    void SetUp() override {
        FrameFixture::SetUp();
        m_a = m_root->file("a.qvc");
        m_b = m_root->file("b b.qvc");
        m_c = m_root->file("c.qvc");
        m_d = m_root->file("d.qvc");
        startFrame();
        m_options->favorites = {m_a, m_b, m_c};
        m_options->save();
        m_frame->rebuildFavorites();
    }
    void TearDown() override {
        // The hook set by organize captures that function's locals by reference, and they are gone
        // once it returns. Clearing it here keeps a dangling hook from outliving the test.
        COrganizeFavoritesDlg::setShowHook({});
        FrameFixture::TearDown();
    }

    // Runs "Organize favorites..." from the main window with `steps` working the shown dialog.
    void organize(const std::function<void(COrganizeFavoritesDlg&)>& steps) {
        bool shown = false;
        // The hook receives the dialog that the frame shows and runs the test's steps on it. It
        // hands back the result that Ok or Cancel set inside those steps, which the frame then
        // acts on.
        COrganizeFavoritesDlg::setShowHook([&](COrganizeFavoritesDlg& dialog) {
            shown = true;
            steps(dialog);
            return dialog.QDialog::result();
        });
        m_frame->onCommand(QuorlinGui::IdOrganizeFavorites);
        // Without this check, a command that never showed the dialog would pass silently, because
        // none of the expectations inside the steps would run.
        EXPECT_TRUE(shown);
    }

    // Reads the raw bytes of General/Favorites rather than the parsed list, so the separators and
    // the final zero byte are compared too. If the value is missing, the check fails and an empty
    // string is returned.
    std::string storedFavorites() {
        std::vector<BYTE> data;
        EXPECT_TRUE(rawValue("General", "Favorites", data));
        return std::string(data.begin(), data.end());
    }

    std::string m_a, m_b, m_c, m_d;
};

TEST_F(Organizer, EditsReachTheSettingsByteForByteAndTheMenuAtOnce) {
    // One Yes answers the single question that Remove asks. Add asks nothing.
    m_answers = {PelkUtilities::IdYes};
    // The two Add clicks take these paths in order. m_a is already listed, so the list ends up
    // holding it twice.
    m_files = {m_a, m_d};
    organize([&](COrganizeFavoritesDlg& dialog) {
        EXPECT_EQ(rowsOf(dialog.list()), (std::vector<std::string>{m_a, m_b, m_c}));
        // Row 1 is the "b b.qvc" entry, so Remove leaves a and c.
        dialog.list()->setCurrentRow(1);
        click(dialog, COrganizeFavoritesDlg::ControlRemove);
        click(dialog, COrganizeFavoritesDlg::ControlAdd); // a second time: both stay
        click(dialog, COrganizeFavoritesDlg::ControlAdd);
        EXPECT_EQ(rowsOf(dialog.list()), (std::vector<std::string>{m_a, m_c, m_a, m_d}));
        click(dialog, COrganizeFavoritesDlg::ControlOk);
    });
    const std::vector<std::string> expected = {m_a, m_c, m_a, m_d};
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, "Are you sure?");
    EXPECT_EQ(m_asked[0].caption, "Warning");
    EXPECT_EQ(m_asked[0].flags, unsigned(PelkUtilities::MbYesNo | PelkUtilities::MbIconQuestion));

    EXPECT_EQ(storedFavorites(), stored(expected));
    EXPECT_EQ(m_options->favorites, expected);
    // The menu shows the favourites in stored order, duplicate included, followed by a separator
    // and the organiser entry.
    EXPECT_EQ(textsOf(m_frame->favoritesMenu()),
              (std::vector<std::string>{m_a, m_c, m_a, m_d, "-", "Organize favorites..."}));
    ASSERT_EQ(m_frame->favoritesList()->topLevelItemCount(), 4);
    // Index 2 is the second copy of m_a, which shows the duplicate gets a row of its own in the
    // list view.
    EXPECT_EQ(m_frame->favoritesList()->topLevelItem(2)->text(0).toStdString(), m_a);

    // The next start reads the same list, the twice-listed path included.
    startFrame();
    EXPECT_EQ(m_options->favorites, expected);
    EXPECT_EQ(m_frame->favoritesList()->topLevelItemCount(), 4);
}

TEST_F(Organizer, RemovingEverythingLeavesTheMenuWithOnlyTheOrganizer) {
    m_answers = {PelkUtilities::IdYes};
    organize([&](COrganizeFavoritesDlg& dialog) {
        click(dialog, COrganizeFavoritesDlg::ControlRemoveAll);
        EXPECT_EQ(dialog.list()->count(), 0);
        click(dialog, COrganizeFavoritesDlg::ControlOk);
    });
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, "Are you sure to clear favorites list?");
    EXPECT_EQ(m_asked[0].flags,
              unsigned(PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation));
    // An emptied list is stored as the single zero byte, the same as stored({}).
    EXPECT_EQ(storedFavorites(), std::string(1, '\0'));
    EXPECT_EQ(textsOf(m_frame->favoritesMenu()),
              (std::vector<std::string>{"-", "Organize favorites..."}));
    EXPECT_EQ(m_frame->favoritesList()->topLevelItemCount(), 0);
}

TEST_F(Organizer, CancelAfterSeveralEditsKeepsTheFavoritesAndTheirBytes) {
    // The bytes are captured before any edit, so the comparison after Cancel covers separators and
    // the terminator as well.
    const std::string before = storedFavorites();
    m_answers = {PelkUtilities::IdYes, PelkUtilities::IdYes, PelkUtilities::IdYes};
    m_files = {m_d};
    organize([&](COrganizeFavoritesDlg& dialog) {
        // The row is selected again before the second Remove rather than relying on whatever
        // selection the first removal left behind.
        dialog.list()->setCurrentRow(0);
        click(dialog, COrganizeFavoritesDlg::ControlRemove);
        dialog.list()->setCurrentRow(0);
        click(dialog, COrganizeFavoritesDlg::ControlRemove);
        click(dialog, COrganizeFavoritesDlg::ControlAdd);
        click(dialog, COrganizeFavoritesDlg::ControlCancel);
    });
    // Cancel leaves all three places untouched: the stored bytes, the in-memory list and the menu.
    EXPECT_EQ(storedFavorites(), before);
    EXPECT_EQ(m_options->favorites, (std::vector<std::string>{m_a, m_b, m_c}));
    EXPECT_EQ(textsOf(m_frame->favoritesMenu()),
              (std::vector<std::string>{m_a, m_b, m_c, "-", "Organize favorites..."}));
}

// What each button does to the list and which questions it asks, for the cases that leave
// things as they were or nearly so.
TEST_F(Organizer, ButtonsAskOnlyWhenTheyShouldAndNoKeepsTheList) {
    // Each case builds the dialog directly rather than through the frame, so nothing reaches the
    // settings. Only the row count and the questions asked are checked.
    const struct {
        const char* name;
        std::vector<std::string> start;
        int selectRow; // -1: nothing selected
        int button;
        std::deque<int> answers;
        std::deque<std::string> files;
        size_t rowsAfter;
        std::vector<std::string> questions;
    } cases[] = {
        {"remove without a selection",
         {"x", "y"},
         -1,
         COrganizeFavoritesDlg::ControlRemove,
         {},
         {},
         2,
         {}},
        {"remove answered No",
         {"x", "y"},
         0,
         COrganizeFavoritesDlg::ControlRemove,
         {PelkUtilities::IdNo},
         {},
         2,
         {"Are you sure?"}},
        {"remove the last entry",
         {"x"},
         0,
         COrganizeFavoritesDlg::ControlRemove,
         {PelkUtilities::IdYes},
         {},
         0,
         {"Are you sure?"}},
        {"remove all answered No",
         {"x", "y"},
         -1,
         COrganizeFavoritesDlg::ControlRemoveAll,
         {PelkUtilities::IdNo},
         {},
         2,
         {"Are you sure to clear favorites list?"}},
        {"remove all on an empty list still asks",
         {},
         -1,
         COrganizeFavoritesDlg::ControlRemoveAll,
         {PelkUtilities::IdYes},
         {},
         0,
         {"Are you sure to clear favorites list?"}},
        {"add with the file dialog cancelled",
         {"x"},
         -1,
         COrganizeFavoritesDlg::ControlAdd,
         {},
         {},
         1,
         {}},
        {"add to an empty list", {}, -1, COrganizeFavoritesDlg::ControlAdd, {}, {"/z.qvc"}, 1, {}},
    };
    // The asked questions, the answers and the files are reset for each case so that nothing left
    // over from one case reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_asked.clear();
        m_answers = c.answers;
        m_files = c.files;
        COrganizeFavoritesDlg dialog(c.start);
        // Cases marked -1 clear the selection explicitly so that Remove sees no selected row.
        if (c.selectRow >= 0)
            dialog.list()->setCurrentRow(c.selectRow);
        else
            dialog.list()->clearSelection();
        click(dialog, c.button);
        EXPECT_EQ(static_cast<size_t>(dialog.list()->count()), c.rowsAfter);
        std::vector<std::string> questions;
        for (const tAsked& asked : m_asked)
            questions.push_back(asked.text);
        // Compares the question texts in the order they were asked. For example, "remove all on an
        // empty list still asks" expects one question even though there is nothing to clear.
        EXPECT_EQ(questions, c.questions);
        click(dialog, COrganizeFavoritesDlg::ControlOk);
        // After Ok, the entries the dialog hands back have the same count as the rows it showed.
        EXPECT_EQ(dialog.entries().size(), c.rowsAfter);
    }
}
