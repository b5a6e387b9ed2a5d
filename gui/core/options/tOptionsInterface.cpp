/*
 * Connects the stored options to the options dialog by editing a working copy and copying it to
 * the live options when the pages are accepted. createDialog copies the live options, probes the
 * desktop and builds the wizard. The frame then calls onInitPage as each page is first shown; it
 * translates, fills and configures the page and records it in m_shown. Clicks arrive through
 * onMessage and onButton. On leaving, onLeavePage reads each recorded page with readPage, and
 * onFinish copies the working copy back and saves it.
 */
#include "options/tOptionsInterface.h"

#include "CWizard.h"
#include "CommandEvent.h"
#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "options/CHotKeyEdit.h"
#include "options/OptionsPages.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"
#include "ui/HotKeys.h"
#include "ui/IdleTime.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace QuorlinGui {

namespace P = OptionsPages;
namespace mb = PelkUtilities;
using PelkUtilities::translated;
using PelkWizard::CWizardPage;
using QuorlinCore::tOptions;

namespace {

// The hot key records and the check box and key field of each on the hot keys page.
struct tHotKeyControls {
    // Name of the hot key record looked up with findHotKey.
    const char* name;
    // Control id of the check box that enables this record.
    int check;
    // Control id of this record's key field.
    int edit;
};
// fillPage and readPage loop over these rows; the duplicate check in readPage uses rows 0 and 1
// directly.
constexpr tHotKeyControls HotKeyControls[] = {
    {"HK_UnmountAll", P::IdUnmountAllEnabled, P::IdUnmountAllKey},
    {"HK_UnmountAllForcibly", P::IdUnmountAllForciblyEnabled, P::IdUnmountAllForciblyKey}};

// Looks a control up by id within the page; each helper below does nothing when the result is
// null.
template <typename T = QWidget> T* find(CWizardPage* page, int id) {
    return Desktop::findControl<T>(page, id);
}

void setChecked(CWizardPage* page, int id, bool checked) {
    if (auto* box = find<QCheckBox>(page, id))
        box->setChecked(checked);
}

// A missing box reads as unchecked, so its option is stored as false.
bool isChecked(CWizardPage* page, int id) {
    auto* box = find<QCheckBox>(page, id);
    return box != nullptr && box->isChecked();
}

void setEnabled(CWizardPage* page, int id, bool enabled) {
    if (QWidget* widget = find(page, id))
        widget->setEnabled(enabled);
}

void showNote(CWizardPage* page, int id, bool shown) {
    if (QWidget* widget = find(page, id))
        widget->setVisible(shown);
}

void setTip(CWizardPage* page, int id, const char* english) {
    if (QWidget* widget = find(page, id))
        widget->setToolTip(translated(english));
}

// True only when the user answers Yes; any other reply cancels the removal.
bool askSure(QWidget* parent) {
    return mb::messageBox(parent, mb::translate("Are you sure?"), mb::translate("Warning"),
                          mb::MbYesNo | mb::MbIconQuestion) == mb::IdYes;
}

// Brings a page to the front, through the frame's own tab change.
void showPage(CWizardPage* page) {
    // Walks up the parents to the nearest tab widget so that a page with an invalid value comes to
    // the front before its message. With no tab widget among the parents, nothing happens.
    for (QWidget* parent = page->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            tabs->setCurrentWidget(page);
            return;
        }
    }
}

} // namespace

// The working copy starts from the live options; createDialog copies them again before each
// showing.
tOptionsInterface::tOptionsInterface(tOptions& live) : m_live(live), m_work(live) {}

// Preset answers: createDialog probes the desktop only for a value that holds no answer yet.
void tOptionsInterface::setDesktopSupport(bool idleTime, bool hotKeys) {
    m_idleTime = idleTime;
    m_hotKeys = hotKeys;
}

std::unique_ptr<PelkWizard::CWizard> tOptionsInterface::createDialog(QWidget* parent) {
    // Drops edits left from an earlier cancelled run, so each showing starts from the live
    // options.
    m_work = m_live;
    // A probed answer is kept in the member and not probed again on later showings.
    if (!m_idleTime)
        m_idleTime = Desktop::idleMonitor().source() != Desktop::IdleSource::None;
    if (!m_hotKeys)
        m_hotKeys = Desktop::hotKeySupport() != Desktop::HotKeySupport::None;
    // Forgets pages from an earlier dialog, so onLeavePage reads only pages made in this run.
    m_shown.fill(nullptr);
    P::initIcons();
    auto wizard =
        std::make_unique<PelkWizard::CWizard>(*this, false, translated("Options"), parent);
    for (int i = 0; i < P::Count; ++i) {
        const P::tPageInfo& info = P::page(i);
        // Pages are added in table order, so tab index i matches page(i) in the icon loop below.
        wizard->addPage(translated(info.title), info.build);
    }
    if (auto* tabs = wizard->findChild<QTabWidget*>()) {
        tabs->setUsesScrollButtons(false); // the dialog grows until every tab shows
        for (int i = 0; i < P::Count; ++i)
            tabs->setTabIcon(i, QIcon(QString(":/icons/%1").arg(P::page(i).iconId)));
    }
    wizard->setMinimumSize(460, 320);
    return wizard;
}

bool tOptionsInterface::showOptions(QWidget* parent) {
    const std::unique_ptr<PelkWizard::CWizard> wizard = createDialog(parent);
    // True when runModal returns 0; the wizard is destroyed when this returns.
    return !wizard->runModal();
}

void tOptionsInterface::onInitPage(int index, CWizardPage* page) {
    // Indices outside the table are ignored and never recorded.
    if (index < 0 || index >= P::Count)
        return;
    // Recorded here so that onLeavePage reads this page.
    m_shown[static_cast<size_t>(index)] = page;
    // Translates the English texts set by the builders before the values and tips are applied.
    PelkUtilities::translateWindow(page);
    fillPage(index, page);
    // Enable states follow the check boxes just filled: an unchecked run-at-start box disables the
    // startup list.
    applyEnableStates(index, page);
    switch (index) {
    case P::General:
        setTip(page, P::IdMinimizeOnClose, "Minimize Quorlin when close button pressed");
        setTip(page, P::IdAutoAddFavorite,
               "Automatically add newly created containers to favorites list");
        setTip(page, P::IdProtectContainers,
               "Protect favorite and startup containers from deletion. (Recommended option)");
        break;
    case P::Startup:
        setTip(page, P::IdRunAtStart, "Run Quorlin when Windows starts");
        setTip(page, P::IdAddStartup, "Add container to startup list");
        setTip(page, P::IdRemoveStartup, "Remove container from startup list");
        setTip(page, P::IdRemoveAllStartups, "Remove all containers from startup list");
        setTip(page, P::IdStartupList,
               "Startup list. Contains containers that will be mounted automatically when "
               "Windows starts");
        break;
    case P::Security:
        setTip(page, P::IdAllowSecretKeyFiles,
               "Use security keyfiles to add more protection to containers");
        setTip(page, P::IdAllowWeakPasswords, "Disable checking of weak passwords");
        setTip(page, P::IdAutoUnmount, "Automatically unmount containers when user is inactive");
        setTip(page, P::IdIdlePeriod, "Inactivity period, in minutes");
        setTip(page, P::IdUnmountOnLock,
               "Unmount all containers forcibly when the screen locks");
        setTip(page, P::IdUnmountOnSleep,
               "Unmount all containers forcibly before the computer sleeps; it waits until "
               "they are gone");
        // The box stays usable: the stored value is kept for a desktop that can do it.
        showNote(page, P::IdIdleUnavailable, !m_idleTime.value_or(true));
        break;
    case P::HotKeys:
        setTip(page, P::IdUnmountAllEnabled, "Enable hot key to unmount all containers");
        setTip(page, P::IdUnmountAllKey, "Assign hot key combination to unmount all containers");
        setTip(page, P::IdUnmountAllForciblyEnabled,
               "Enable hot key to unmount all containers forcibly");
        setTip(page, P::IdUnmountAllForciblyKey,
               "Assign hot key combination to unmount all containers forcibly");
        // value_or(true) keeps the note hidden when no answer is held.
        showNote(page, P::IdHotKeysUnavailable, !m_hotKeys.value_or(true));
        break;
    default:
        break;
    }
}

void tOptionsInterface::fillPage(int index, CWizardPage* page) {
    switch (index) {
    case P::General:
        setChecked(page, P::IdMinimizeOnClose, m_work.minimizeOnClose);
        setChecked(page, P::IdAutoAddFavorite, m_work.autoAddFavorite);
        setChecked(page, P::IdProtectContainers, m_work.protectContainers);
        break;
    case P::Startup:
        setChecked(page, P::IdRunAtStart, m_work.runAtWindowsStart);
        if (auto* list = find<QListWidget>(page, P::IdStartupList)) {
            // Clearing first keeps a refill from repeating entries.
            list->clear();
            for (const std::string& path : m_work.startups)
                list->addItem(QString::fromStdString(path));
        }
        break;
    case P::Security:
        setChecked(page, P::IdAllowSecretKeyFiles, m_work.allowSecretKeyFiles);
        setChecked(page, P::IdAllowWeakPasswords, m_work.allowWeakPasswords);
        setChecked(page, P::IdAutoUnmount, m_work.autoUnmount);
        setChecked(page, P::IdUnmountOnLock, m_work.unmountOnLock);
        setChecked(page, P::IdUnmountOnSleep, m_work.unmountOnSleep);
        if (auto* period = find<QLineEdit>(page, P::IdIdlePeriod))
            period->setText(QString::number(m_work.autoUnmountIdlePeriod));
        break;
    case P::HotKeys: {
        for (const auto& key : HotKeyControls) {
            // A missing record shows as an unchecked box and an empty field with key 0 and no
            // flags.
            const auto record = m_work.findHotKey(key.name);
            setChecked(page, key.check, record && record->enabled);
            if (auto* edit = find<CHotKeyEdit>(page, key.edit))
                record ? edit->setHotKey(record->virtualKey, record->modifiers)
                       : edit->setHotKey(0, 0);
        }
        break;
    }
    case P::FlashDrive:
        setChecked(page, P::IdScanFlashDrive, m_work.scanFlashDrive);
        break;
    default:
        break;
    }
}

void tOptionsInterface::applyEnableStates(int index, CWizardPage* page) {
    if (index == P::Startup) {
        // The list is edited only while the program starts with the session.
        const bool run = isChecked(page, P::IdRunAtStart);
        // The list and its three buttons are disabled together, and then the group around them.
        for (int id :
             {P::IdStartupList, P::IdAddStartup, P::IdRemoveStartup, P::IdRemoveAllStartups})
            setEnabled(page, id, run);
        if (auto* group = find<QGroupBox>(page, P::IdStartupGroup))
            group->setEnabled(run);
    } else if (index == P::Security) {
        // The period field and its label follow the auto unmount box.
        const bool autoUnmount = isChecked(page, P::IdAutoUnmount);
        setEnabled(page, P::IdIdlePeriod, autoUnmount);
        setEnabled(page, P::IdIdlePeriodLabel, autoUnmount);
    } else if (index == P::HotKeys) {
        setEnabled(page, P::IdUnmountAllKey, isChecked(page, P::IdUnmountAllEnabled));
        setEnabled(page, P::IdUnmountAllForciblyKey,
                   isChecked(page, P::IdUnmountAllForciblyEnabled));
    }
}

bool tOptionsInterface::onMessage(int index, CWizardPage* page, QEvent* event, qintptr& result) {
    // Only click commands are handled; every other event returns false, so the frame processes it.
    // A handled click sets result to 0.
    if (event->type() != PelkWizard::tCommandEvent::eventType())
        return false;
    const auto* command = static_cast<PelkWizard::tCommandEvent*>(event);
    if (command->kind() != PelkWizard::CommandKind::Clicked)
        return false;
    onButton(index, page, command->controlId());
    result = 0;
    return true;
}

void tOptionsInterface::onButton(int index, CWizardPage* page, int id) {
    // Runs for every click on any page, since toggling a check box also arrives as a click.
    applyEnableStates(index, page); // a check box may have changed
    if (index != P::Startup)
        return;
    auto* list = find<QListWidget>(page, P::IdStartupList);
    if (list == nullptr)
        return;
    if (id == P::IdAddStartup) {
        Desktop::tFileDialogRequest request;
        request.kind = Desktop::FileDialogKind::Open;
        request.parent = page;
        request.filter =
            translated("Quorlin container (*.qvc)") + ";;" + translated("All files (*.*)");
        // In a Qt filter *.* matches only names that contain a dot, so the all-files pattern
        // becomes *; this works only if the translation keeps "(*.*)".
        request.filter.replace("(*.*)", "(*)");
        const QString path = Desktop::askForFile(request);
        // A cancelled file dialog returns an empty path, which adds nothing.
        if (!path.isEmpty())
            list->addItem(path);
    } else if (id == P::IdRemoveStartup) {
        QListWidgetItem* item = list->currentItem();
        // Removes only a current item that is also selected, and only after confirmation; deleting
        // a QListWidgetItem takes it out of its list.
        if (item != nullptr && item->isSelected() && askSure(page))
            delete item;
    } else if (id == P::IdRemoveAllStartups) {
        // An empty list asks nothing.
        if (list->count() > 0 && askSure(page))
            list->clear();
    }
}

// Reads a page into the working copy; false (with the message shown) when it is not valid.
bool tOptionsInterface::readPage(int index, CWizardPage* page) {
    switch (index) {
    case P::General:
        m_work.minimizeOnClose = isChecked(page, P::IdMinimizeOnClose);
        m_work.autoAddFavorite = isChecked(page, P::IdAutoAddFavorite);
        m_work.protectContainers = isChecked(page, P::IdProtectContainers);
        return true;
    case P::Startup:
        m_work.runAtWindowsStart = isChecked(page, P::IdRunAtStart);
        // Rebuilt from the list each time, so removals made in the dialog take effect; entries go
        // to addStartup in list order.
        m_work.startups.clear();
        if (auto* list = find<QListWidget>(page, P::IdStartupList)) {
            for (int i = 0; i < list->count(); ++i)
                m_work.addStartup(list->item(i)->text().toStdString());
        }
        return true;
    case P::Security: {
        m_work.allowSecretKeyFiles = isChecked(page, P::IdAllowSecretKeyFiles);
        m_work.allowWeakPasswords = isChecked(page, P::IdAllowWeakPasswords);
        m_work.autoUnmount = isChecked(page, P::IdAutoUnmount);
        m_work.unmountOnLock = isChecked(page, P::IdUnmountOnLock);
        m_work.unmountOnSleep = isChecked(page, P::IdUnmountOnSleep);
        auto* periodEdit = find<QLineEdit>(page, P::IdIdlePeriod);
        bool number = false;
        // Empty or non-numeric text fails toInt and leaves number false, so the period becomes 0.
        // For "abc" that stores 0, and with auto unmount checked the check below rejects it as
        // less than IdlePeriodMin.
        const int period = periodEdit != nullptr ? periodEdit->text().toInt(&number) : 0;
        m_work.autoUnmountIdlePeriod = number ? period : 0;
        // The range is checked only while auto unmount is checked; otherwise any number, 0
        // included, is stored.
        if (m_work.autoUnmount && (m_work.autoUnmountIdlePeriod < P::IdlePeriodMin ||
                                   m_work.autoUnmountIdlePeriod > P::IdlePeriodMax)) {
            showPage(page);
            // %1 and %2 are filled in after translation, so the translated text must keep both
            // placeholders.
            const std::string range =
                mb::translate("Enter a whole number of minutes from %1 to %2.");
            mb::messageBox(page,
                           mb::translate("Invalid auto unmount period") + "\n" +
                               QString::fromStdString(range)
                                   .arg(P::IdlePeriodMin)
                                   .arg(P::IdlePeriodMax)
                                   .toStdString(),
                           mb::translate("Error"), mb::MbOk | mb::MbIconError);
            // Focus goes to the field so that the user can correct the value there.
            if (periodEdit != nullptr)
                periodEdit->setFocus();
            return false;
        }
        return true;
    }
    case P::HotKeys: {
        // One combination cannot do two things: only one of them would ever run.
        auto* first = find<CHotKeyEdit>(page, HotKeyControls[0].edit);
        auto* second = find<CHotKeyEdit>(page, HotKeyControls[1].edit);
        // Checked only when both boxes are enabled and the first field holds a key. A clash needs
        // an equal key and equal flags, so two empty fields never clash.
        if (first != nullptr && second != nullptr && isChecked(page, HotKeyControls[0].check) &&
            isChecked(page, HotKeyControls[1].check) && first->virtualKey() != 0 &&
            first->virtualKey() == second->virtualKey() && first->flags() == second->flags()) {
            showPage(page);
            mb::messageBox(page, mb::translate("The same hot key cannot be used for both actions."),
                           mb::translate("Error"), mb::MbOk | mb::MbIconError);
            // Focus goes to the second field for the user to change.
            second->setFocus();
            return false;
        }
        for (const auto& key : HotKeyControls) {
            const auto record = m_work.findHotKey(key.name);
            auto* edit = find<CHotKeyEdit>(page, key.edit);
            // A record missing from the options is not created here, so its controls are not
            // stored.
            if (!record || edit == nullptr)
                continue;
            // Key and flags are stored even when the box is unchecked, so a disabled combination
            // is kept.
            record->enabled = isChecked(page, key.check);
            record->virtualKey = edit->virtualKey();
            record->modifiers = edit->flags();
        }
        return true;
    }
    case P::FlashDrive:
        m_work.scanFlashDrive = isChecked(page, P::IdScanFlashDrive);
        return true;
    default:
        return true;
    }
}

// The frame asks only the page in front; every page shown in this run is read, in page order,
// each followed by onFinish, so a refusal on any of them keeps the dialog open.
bool tOptionsInterface::onLeavePage(int, CWizardPage*) {
    // last is the highest recorded page index; onFinish for that page is left to the frame.
    int last = -1;
    for (int i = 0; i < P::Count; ++i) {
        if (m_shown[static_cast<size_t>(i)] != nullptr)
            last = i;
    }
    for (int i = 0; i <= last; ++i) {
        CWizardPage* page = m_shown[static_cast<size_t>(i)];
        if (page == nullptr)
            continue;
        // A refusal stops at this page, so later pages are not read.
        if (!readPage(i, page))
            return false;
        // Each earlier page is copied to the live options and saved as soon as it is read.
        if (i != last && !onFinish()) // the frame calls it after the last page
            return false;
    }
    return true;
}

bool tOptionsInterface::onFinish() {
    // The live options become a copy of the working copy, and save runs on every call, whether or
    // not anything changed.
    m_live = m_work;
    m_live.save();
    return true;
}

} // namespace QuorlinGui
