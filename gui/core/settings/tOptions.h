// The program's one settings object: options, the favourites and start-up lists, the global
// hot key records, and the protection of the listed containers. Lives in the current user's
// registry under Software\Morvane software\<program>.
#pragma once

#include "ContainerLists.h"
#include "settings/CContainerProtection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuorlinCore {

constexpr char CompanyKey[] = "Morvane software";
constexpr char GeneralSection[] = "General";
constexpr char HotKeysSection[] = "HotKeys";
constexpr char RunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char RunValueName[] = "Quorlin";
constexpr size_t HotKeyValueLength = 6;

struct tOptions final {
    // One global hot key; the records are shared between copies of the settings.
    struct tHotKeyImpl {
        bool enabled = false;
        uint16_t virtualKey = 0;
        uint16_t modifiers = 0; // 1 Shift, 2 Ctrl, 4 Alt, 8 extended key
        std::string name;
        std::function<void()> handler;
        uint16_t atom = 0; // id while registered
    };

    bool minimizeOnClose = true;
    bool runAtWindowsStart = false;
    bool autoAddFavorite = false;
    bool allowSecretKeyFiles = false;
    bool allowWeakPasswords = false;
    bool autoUnmount = false;
    bool protectContainers = true;
    int32_t autoUnmountIdlePeriod = 0; // minutes
    std::string language = "English";
    bool scanFlashDrive = true;
    bool unmountOnLock = false;  // forcibly: a locked screen cannot answer questions
    bool unmountOnSleep = false; // forcibly, before the computer sleeps
    std::vector<std::string> favorites;
    std::vector<std::string> startups;
    std::vector<std::shared_ptr<tHotKeyImpl>> hotKeys;
    std::vector<std::string> protectedPaths;
    // The held files; copies of the settings share it.
    std::shared_ptr<CContainerProtection> protection;

    // The command line of the start-up entry is this program followed by " -minimize".
    std::string programPath;

    tOptions();

    void load();
    void save();

    // Paths are compared exactly: on Linux two names that differ in case are two files.
    bool isFavorite(const std::string& path) const;
    void addFavorite(const std::string& path);
    void addStartup(const std::string& path);
    void removeFavorite(size_t index);
    void clearFavorites();

    std::shared_ptr<tHotKeyImpl> findHotKey(const std::string& name) const;
    std::shared_ptr<tHotKeyImpl> addHotKey(const std::string& name, std::function<void()> handler,
                                           uint16_t virtualKey, uint16_t modifiers);

    void applyProtection();

    // The start-up entry's command line for this program.
    std::string runCommandLine() const;
};

// The 6-byte stored form of a hot key, and its reading (false: absent or shorter than 6).
std::vector<uint8_t> encodeHotKey(const tOptions::tHotKeyImpl& hotKey);
bool decodeHotKey(const std::vector<uint8_t>& value, tOptions::tHotKeyImpl& hotKey);

// What container creation adds to: the program's settings behind the containers' interface.
class CSettingsContainerLists final : public PelkContainers::IContainerLists {
public:
    explicit CSettingsContainerLists(tOptions& options) : m_options(options) {}
    bool autoAddFavorite() override { return m_options.autoAddFavorite; }
    bool isFavourite(const std::string& path) override { return m_options.isFavorite(path); }
    void addFavourite(const std::string& path) override { m_options.addFavorite(path); }
    void addStartup(const std::string& path) override { m_options.addStartup(path); }
    void save() override { m_options.save(); }

private:
    tOptions& m_options;
};

} // namespace QuorlinCore
