/*
 * Keeps the header-file password in a function-local static that starts as the default; setting it
 * wipes the previous value before replacing it.
 */
#include "HeaderFilePassword.h"

#include "SecureText.h"

namespace PelkContainers {

namespace {

std::string& current() {
    static std::string password = DefaultHeaderFilePassword;
    return password;
}

} // namespace

const std::string& headerFilePassword() {
    return current();
}

void setHeaderFilePassword(const std::string& password) {
    wipeString(current());
    current() = password.empty() ? std::string(DefaultHeaderFilePassword) : password;
}

} // namespace PelkContainers
