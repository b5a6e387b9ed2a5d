/*
 * Builds the widgets of the options pages, one builder function per page, and describes the pages
 * in a table that the dialog reads by index. Every control is made through one helper that sets
 * its English text and tags it with a numeric id. The interface code later uses that id to find,
 * fill and read the control. The builders only lay out controls and set no option values.
 */
#include "options/OptionsPages.h"

#include "options/CHotKeyEdit.h"
#include "ui/ControlId.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

// Kept at global scope because Q_INIT_RESOURCE cannot be expanded inside a namespace; initIcons
// calls it.
static void initOptionsIcons() {
    Q_INIT_RESOURCE(options);
}

namespace QuorlinGui::OptionsPages {

namespace {

// Controls are made with their English texts; the page's first activation translates them.
template <typename T> T* control(QWidget* parent, int id, const char* text = nullptr) {
    auto* widget = new T(parent);
    // The requires-expression compiles the setText call only for widget types that have one, so a
    // QListWidget ignores any text. A null text leaves the widget's own text in place, such as the
    // hot key field's None.
    if constexpr (requires { widget->setText(QString()); }) {
        if (text != nullptr)
            widget->setText(QString::fromUtf8(text));
    }
    // Id 0 means untagged: such a control cannot be looked up by id afterwards.
    if (id != 0)
        Desktop::setControlId(widget, id);
    return widget;
}

// A note under the controls it explains; the dialog hides it where it does not apply. Shown
// while the dialog takes its size, so that there is room for it where it does.
QLabel* note(QWidget* parent, int id, const char* text) {
    auto* label = control<QLabel>(parent, id, text);
    // Word wrap lets a long note take more lines instead of widening the page.
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* column(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    // Every page gets 12-pixel margins and 8-pixel spacing through this helper.
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    return layout;
}

void buildGeneral(QWidget* page) {
    auto* layout = column(page);
    layout->addWidget(control<QCheckBox>(page, IdMinimizeOnClose, "Minimize to tray on close"));
    layout->addWidget(
        control<QCheckBox>(page, IdAutoAddFavorite, "Automatically update favorites list"));
    layout->addWidget(
        control<QCheckBox>(page, IdProtectContainers, "Protect containers from deletion"));
    layout->addStretch(1);
}

void buildStartup(QWidget* page) {
    auto* layout = column(page);
    layout->addWidget(
        control<QCheckBox>(page, IdRunAtStart, "Automatically run Quorlin at windows startup"));
    // The group box is made directly, with its title passed to the constructor, so its id is set
    // here. applyEnableStates looks it up to enable or disable the whole list area.
    auto* group = new QGroupBox(QString::fromUtf8("Automount containers list"), page);
    Desktop::setControlId(group, IdStartupGroup);
    auto* inner = new QHBoxLayout(group);
    auto* list = control<QListWidget>(group, IdStartupList);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setTextElideMode(Qt::ElideMiddle);
    // Stretch 1 gives the list the spare width beside the button column.
    inner->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(control<QPushButton>(group, IdAddStartup, "Add..."));
    buttons->addWidget(control<QPushButton>(group, IdRemoveStartup, "Remove..."));
    buttons->addWidget(control<QPushButton>(group, IdRemoveAllStartups, "Remove all..."));
    buttons->addStretch(1);
    inner->addLayout(buttons);
    // Stretch 1 on the group lets the list area take the remaining height of the page, where the
    // other pages end with an empty stretch instead.
    layout->addWidget(group, 1);
}

void buildSecurity(QWidget* page) {
    auto* layout = column(page);
    layout->addWidget(control<QCheckBox>(page, IdAllowSecretKeyFiles, "Use secret keyfiles"));
    layout->addWidget(
        control<QCheckBox>(page, IdAllowWeakPasswords, "Disable weak password checking"));
    auto* group = new QGroupBox(QString::fromUtf8("Auto unmount options"), page);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(
        control<QCheckBox>(group, IdAutoUnmount, "Auto unmount containers when user is inactive"));
    auto* row = new QHBoxLayout;
    row->addWidget(control<QLabel>(group, IdIdlePeriodLabel, "Inactivity period, in minutes"));
    auto* period = control<QLineEdit>(group, IdIdlePeriod);
    // The validator only filters typing. readPage checks the value against IdlePeriodMin and
    // IdlePeriodMax when the page is read.
    period->setValidator(new QIntValidator(-99999, IdlePeriodMax, period));
    period->setMaximumWidth(80);
    row->addWidget(period);
    row->addStretch(1);
    inner->addLayout(row);
    inner->addWidget(note(group, IdIdleUnavailable,
                          "This desktop does not tell how long it has been idle: auto unmount "
                          "cannot work here."));
    layout->addWidget(group);
    auto* session = new QGroupBox(QString::fromUtf8("Screen lock and sleep"), page);
    auto* sessionInner = new QVBoxLayout(session);
    sessionInner->addWidget(control<QCheckBox>(session, IdUnmountOnLock,
                                               "Unmount all containers when the screen locks"));
    sessionInner->addWidget(control<QCheckBox>(
        session, IdUnmountOnSleep, "Unmount all containers before the computer sleeps"));
    // Word-wrapped like a note, but the interface code never hides this label, so it shows on
    // every desktop.
    auto* forced = control<QLabel>(session, IdForcedNote,
                                   "Nobody can answer questions at a locked screen or a "
                                   "sleeping computer: disks in use are unmounted forcibly.");
    forced->setWordWrap(true);
    sessionInner->addWidget(forced);
    layout->addWidget(session);
    layout->addStretch(1);
}

void buildHotKeys(QWidget* page) {
    auto* layout = column(page);
    auto* group = new QGroupBox(QString::fromUtf8("Hot keys"), page);
    auto* grid = new QGridLayout(group);
    grid->addWidget(control<QCheckBox>(group, IdUnmountAllEnabled, "Unmount all containers"), 0, 0);
    // Made without text, so the key field keeps its own display of the empty combination until
    // fillPage sets a key.
    grid->addWidget(control<CHotKeyEdit>(group, IdUnmountAllKey), 0, 1);
    grid->addWidget(
        control<QCheckBox>(group, IdUnmountAllForciblyEnabled, "Unmount all containers forcibly"),
        1, 0);
    grid->addWidget(control<CHotKeyEdit>(group, IdUnmountAllForciblyKey), 1, 1);
    // Column 1 stretches so the key fields take the width the check box texts leave.
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    // Added to the page below the group rather than inside it; onInitPage hides it when the
    // desktop supports global hot keys.
    layout->addWidget(note(page, IdHotKeysUnavailable,
                           "Global hot keys are unavailable on this desktop."));
    layout->addStretch(1);
}

void buildFlashDrive(QWidget* page) {
    auto* layout = column(page);
    layout->addWidget(control<QCheckBox>(page, IdScanFlashDrive,
                                         "Automatically mount container located on flash drive"));
    layout->addStretch(1);
}

} // namespace

const tPageInfo& page(int index) {
    static const std::array<tPageInfo, Count> Pages = {
        tPageInfo{172, "General", 188, buildGeneral},
        tPageInfo{173, "Startup", 187, buildStartup},
        tPageInfo{175, "Security", 186, buildSecurity},
        tPageInfo{178, "Hot keys", 189, buildHotKeys},
        tPageInfo{186, "Flash drive", 190, buildFlashDrive},
    };
    // at() throws std::out_of_range for an index outside 0 to Count - 1 instead of reading past
    // the table.
    return Pages.at(static_cast<size_t>(index));
}

void initIcons() {
    // A function-local static is initialized only once, so the resource registration runs on the
    // first call however often createDialog calls this.
    static const bool done = (initOptionsIcons(), true);
    (void)done;
}

} // namespace QuorlinGui::OptionsPages
