// The Tools menu's "Encrypt file..." and "Decrypt file...": file choosers, the password, then
// the file job with the progress dialog. Each runs to its end inside the call.
#pragma once

class QWidget;

namespace PelkToolsUi {

// The pause after each chunk, so a long job does not take the whole machine from the user.
inline constexpr int kChunkPauseMs = 100;

void encryptFileCommand(QWidget* window);
void decryptFileCommand(QWidget* window);

} // namespace PelkToolsUi
