// The password that seals header backup files. A setting: its default keeps files written by
// earlier versions readable; an administrator may choose another.
#pragma once

#include <string>

namespace PelkContainers {

constexpr char DefaultHeaderFilePassword[] = "kx7Mornavel58tQ_";

const std::string& headerFilePassword();
// Empty restores the default.
void setHeaderFilePassword(const std::string& password);

} // namespace PelkContainers
