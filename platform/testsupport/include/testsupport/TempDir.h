// A fresh directory under the system's temporary folder, removed with everything in it when the
// object goes. The one temporary-directory helper of the tests.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

class TempDir final {
public:
    // prefix names the directory (prefix-XXXXXX), so a leftover shows who made it; base is
    // where it goes. Throws when it cannot be made.
    explicit TempDir(const std::string& prefix = "quorlin-test",
                     const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // path()/name as a string; subdir also creates it as a directory.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string subdir(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// Sets an environment variable (or removes it: value null) for the object's life and puts back
// what was there before.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const char* value);
    ScopedEnvironment(const char* name, const std::string& value)
        : ScopedEnvironment(name, value.c_str()) {}
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Points QUORLIN_RUNTIME_DIR, QUORLIN_STATE_DIR, QUORLIN_DRIVES_DIR and XDG_CONFIG_HOME at empty
// folders of a private directory: no system runs there, so a test sees "no system" whatever runs
// on the machine at the default places.
class NoSystemDirectories final {
public:
    NoSystemDirectories();
    const TempDir& root() const { return m_root; }

private:
    TempDir m_root;
    ScopedEnvironment m_runtime;
    ScopedEnvironment m_state;
    ScopedEnvironment m_drives;
    ScopedEnvironment m_config;
};

} // namespace TestSupport
