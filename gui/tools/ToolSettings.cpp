/*
 * Keeps one process-wide settings source behind a mutex and hands out the values in force.
 * toolSettings copies the source under the lock and calls the copy after releasing it, falling
 * back to defaultToolSettings when none is set. setToolSettingsSource replaces the source under
 * the same lock.
 */
#include "ToolSettings.h"

#include <mutex>
#include <utility>

namespace PelkTools {

namespace {

// Chosen once from the system's random source; never change it, or every file encrypted
// before stops decrypting.
constexpr tFileKeyBase DefaultFileKeyBase = {
    0xeb, 0xe7, 0x69, 0x33, 0xe1, 0xb6, 0x55, 0x6b, 0xb4, 0x11, 0x43, 0xf7, 0x9d, 0x8e,
    0x0b, 0x14, 0x5d, 0xb7, 0x08, 0x3d, 0x45, 0xa5, 0xe5, 0x77, 0xc4, 0x84, 0xe0, 0x1d,
    0x0e, 0x18, 0x04, 0xfa, 0xa0, 0x0c, 0xd6, 0x15, 0x06, 0x55, 0xc8, 0xfb, 0xa7, 0x35,
    0x3d, 0x2f, 0x0c, 0x43, 0x21, 0x64, 0x44, 0xfa, 0xcd, 0x18, 0xfd, 0xa0, 0xb7, 0x07,
};

std::mutex& sourceLock() {
    static std::mutex lock;
    return lock;
}

tToolSettingsSource& currentSource() {
    static tToolSettingsSource source;
    return source;
}

} // namespace

tToolSettings defaultToolSettings() {
    tToolSettings settings;
    settings.textDefaultPassword = "prdw71Lex9";
    settings.fileDefaultPassword = "RoEnaKCcpGdC7075";
    settings.fileKeyBase = DefaultFileKeyBase;
    return settings;
}

// The copy lets a replacement happen while this source runs without destroying it mid-call, and a
// source that itself calls setToolSettingsSource does not deadlock on the held mutex.
tToolSettings toolSettings() {
    tToolSettingsSource source;
    {
        std::lock_guard<std::mutex> guard(sourceLock());
        source = currentSource();
    }
    return source ? source() : defaultToolSettings();
}

void setToolSettingsSource(tToolSettingsSource source) {
    std::lock_guard<std::mutex> guard(sourceLock());
    currentSource() = std::move(source);
}

} // namespace PelkTools
