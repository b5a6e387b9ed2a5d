// Control numbers of the tools' dialogs (OK = 1 and Cancel/Close = 2 as everywhere).
#pragma once

namespace PelkToolsUi {

// OK and Cancel keep 1 and 2 in every tools dialog, which lets the test script and the screenshots
// press them by number whichever dialog is up, as readyButton(w, 2) and the OK click on 1 do.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Text encrypter
inline constexpr int kIdTextSource = 1000;
inline constexpr int kIdTextResult = 1001;
inline constexpr int kIdTextPassword = 1002;
inline constexpr int kIdTextHidePassword = 1003;
inline constexpr int kIdTextEncrypt = 1004;
inline constexpr int kIdTextDecrypt = 1005;
inline constexpr int kIdTextCopy = 1006;
inline constexpr int kIdTextSourceLabel = 1007;
inline constexpr int kIdTextResultLabel = 1008;
inline constexpr int kIdTextPasswordLabel = 1009;

// Passwords generator
inline constexpr int kIdGenLength = 1000;
inline constexpr int kIdGenCharacterSet = 1001;
inline constexpr int kIdGenResult = 1002;
inline constexpr int kIdGenGenerate = 1003;
inline constexpr int kIdGenCopy = 1004;
inline constexpr int kIdGenProperties = 1005;
inline constexpr int kIdGenLengthLabel = 1006;
inline constexpr int kIdGenCharacterSetLabel = 1007;

// Wipe manager
inline constexpr int kIdWipeList = 1000;
inline constexpr int kIdWipeAddFile = 1001;
inline constexpr int kIdWipeAddFolder = 1002;
inline constexpr int kIdWipeRemove = 1003;
inline constexpr int kIdWipeClear = 1004;

} // namespace PelkToolsUi
