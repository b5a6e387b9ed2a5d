// The main window's global hot keys and the options dialog that edits them.
#include "frame/CMainFrame.h"

#include "PelkUtilities/DialogHelpers.h"
#include "frame/SessionWatch.h"

#include "options/HotKeyCodes.h"
#include "options/tOptionsInterface.h"
#include "ui/HotKeys.h"

#include <map>
#include <string>

namespace QuorlinGui {

namespace {

// Hot key ids made from the records' names, one per name while in use, in the range the
// desktop keeps for named ids.
class tAtomTable final {
public:
    uint16_t add(const std::string& name) {
        auto it = m_atoms.find(name);
        if (it == m_atoms.end()) {
            uint16_t atom = FirstAtom;
            while (inUse(atom))
                ++atom;
            it = m_atoms.emplace(name, tEntry{atom, 0}).first;
        }
        ++it->second.references;
        return it->second.atom;
    }
    void remove(uint16_t atom) {
        for (auto it = m_atoms.begin(); it != m_atoms.end(); ++it) {
            if (it->second.atom == atom && --it->second.references == 0) {
                m_atoms.erase(it);
                return;
            }
        }
    }

private:
    static constexpr uint16_t FirstAtom = 0xC000;
    struct tEntry {
        uint16_t atom;
        int references;
    };
    bool inUse(uint16_t atom) const {
        for (const auto& [name, entry] : m_atoms) {
            if (entry.atom == atom)
                return true;
        }
        return false;
    }
    std::map<std::string, tEntry> m_atoms;
};

tAtomTable& atoms() {
    static tAtomTable table;
    return table;
}

// What the desktop's shortcut settings show for each record.
QString hotKeyDescription(const std::string& name) {
    if (name == "HK_UnmountAll")
        return PelkUtilities::translated("Unmount all containers");
    if (name == "HK_UnmountAllForcibly")
        return PelkUtilities::translated("Unmount all containers forcibly");
    return QString::fromStdString(name);
}

} // namespace

void CMainFrame::registerHotKeys() {
    unregisterHotKeys();
    if (m_hotKeys == nullptr) {
        m_hotKeys = new Desktop::HotKeys(this);
        connect(m_hotKeys, &Desktop::HotKeys::activated, this, &CMainFrame::dispatchHotKey);
    }
    for (const auto& record : m_options.hotKeys) {
        if (!record->enabled)
            continue;
        record->atom = atoms().add(record->name);
        // A key another program holds simply does not work; nothing is reported.
        m_hotKeys->registerHotKey(record->atom, systemModifiers(record->modifiers),
                                  record->virtualKey, QString::fromStdString(record->name),
                                  hotKeyDescription(record->name));
    }
}

void CMainFrame::unregisterHotKeys() {
    for (const auto& record : m_options.hotKeys) {
        if (record->atom == 0)
            continue;
        if (m_hotKeys != nullptr)
            m_hotKeys->unregisterHotKey(record->atom);
        atoms().remove(record->atom);
        record->atom = 0;
    }
}

void CMainFrame::dispatchHotKey(int id) {
    if (id == 0)
        return; // 0 marks a record that is not registered
    // A handler may change the list (it refreshes the window): take the matches first.
    std::vector<std::shared_ptr<QuorlinCore::tOptions::tHotKeyImpl>> matches;
    for (const auto& record : m_options.hotKeys) {
        if (record->atom == id && record->handler)
            matches.push_back(record);
    }
    for (const auto& record : matches)
        record->handler();
}

bool CMainFrame::isHotKeyGrabbed(const std::string& name) const {
    const auto record = m_options.findHotKey(name);
    return m_hotKeys != nullptr && record && record->atom != 0 &&
           m_hotKeys->isRegistered(record->atom);
}

bool CMainFrame::showOptions() {
    if (!m_optionsInterface)
        m_optionsInterface = std::make_shared<tOptionsInterface>(m_options);
    if (!m_optionsInterface->showOptions(this))
        return false;
    registerHotKeys();
    m_sessionWatch->update(); // unmounting before sleep may have been turned on or off
    return true;
}

} // namespace QuorlinGui
