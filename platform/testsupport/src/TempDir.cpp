/*
 * A temporary directory removed on destruction, a scoped environment variable, and a set of four
 * such variables pointed at empty subfolders of one temporary directory.
 */
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace TestSupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix, const fs::path& base) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in the string itself, so pattern then names the directory just
    // made.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory from " + pattern);
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string TempDir::subdir(const std::string& name) const {
    const fs::path made = m_path / name;
    fs::create_directories(made);
    return made.string();
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    // The old value is copied, since a later setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// m_root is declared first, so it exists before the subdir calls in the other initializers run.
NoSystemDirectories::NoSystemDirectories()
    : m_root("quorlin-nosystem"), m_runtime("QUORLIN_RUNTIME_DIR", m_root.subdir("run")),
      m_state("QUORLIN_STATE_DIR", m_root.subdir("state")),
      m_drives("QUORLIN_DRIVES_DIR", m_root.subdir("drives")),
      m_config("XDG_CONFIG_HOME", m_root.subdir("config")) {
    // Tests switch to other accounts; those must still find the folders.
    ::chmod(m_root.path().c_str(), 0755);
}

} // namespace TestSupport
