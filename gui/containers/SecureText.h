// Wiping of strings that held passwords.
#pragma once

#include <string.h>
#include <string>

namespace PelkContainers {

// Wipes the whole buffer, including bytes beyond size() that may hold older content.
inline void wipeString(std::string& text) {
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

// A password that wipes itself when it goes out of scope.
class tSecretText final {
public:
    tSecretText() = default;
    explicit tSecretText(std::string text) : m_text(std::move(text)) {}
    ~tSecretText() { wipeString(m_text); }
    tSecretText(const tSecretText&) = delete;
    tSecretText& operator=(const tSecretText&) = delete;

    const std::string& str() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }

private:
    std::string m_text;
};

} // namespace PelkContainers
