// Per-user settings as the application framework offers them: values under
// HKEY_CURRENT_USER\Software\<company>\<application>\<section>. The program names the company
// and the application once at start-up.
#pragma once

#include "win32/Types.h"

#include <string>
#include <vector>

namespace Win32 {

void SetRegistryKey(const std::string& company);
void SetProfileName(const std::string& application);

// Defaults when the value is missing or of another type (or no company key is set).
UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
// False when the value is missing.
bool GetProfileBinary(LPCSTR section, LPCSTR entry, std::vector<BYTE>& data);

BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
// A null value deletes the entry; a null entry deletes the whole section.
BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
BOOL WriteProfileBinary(LPCSTR section, LPCSTR entry, const BYTE* data, UINT bytes);

} // namespace Win32
