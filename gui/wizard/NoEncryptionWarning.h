// The plain warning under a cipher list: shown while "None" is chosen, since the disk's
// contents are then written to the container file as they are.
#pragma once

class QComboBox;
class QLabel;
class QWidget;

namespace PelkWizard {

inline constexpr char kNoEncryptionText[] = "The disk's contents will not be encrypted.";

// A label (control id given) that follows the list's choice; the list's items are the cipher
// ids in order, "None" first.
QLabel* createNoEncryptionWarning(QWidget* parent, QComboBox* ciphers, int id);

} // namespace PelkWizard
