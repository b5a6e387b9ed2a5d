// The logic under the container properties dialog and quorlin's passwd, set-cipher and
// set-letter: a key slot opened with its password, its default letter, password and cipher
// changed, and everything written back on save. No widgets.
#pragma once

#include "CipherChange.h"
#include "HeaderImage.h"
#include "SecureText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PelkContainers {

class CContainerProperties final {
public:
    enum class tOpenResult { Opened, InUse, WrongPassword, Unreadable, ChangePending };
    enum class tPasswordResult { Accepted, AlreadyUsed };
    enum class tSaveResult {
        Saved,
        NothingChanged,
        Declined,    // the warning before the cipher change was not answered Yes
        InUse,       // mounted meanwhile
        RecodeFailed // see recodeResult(); nothing saved, the change may be pending
    };

    static constexpr const char* FirstFreeLetter = "First free letter";

    CContainerProperties() = default;
    ~CContainerProperties();
    CContainerProperties(const CContainerProperties&) = delete;
    CContainerProperties& operator=(const CContainerProperties&) = delete;

    // effectivePassword: the typed password, or its keyfile combination.
    tOpenResult open(const std::string& path, const std::string& effectivePassword);
    static const char* message(tOpenResult result);

    const std::string& path() const { return m_path; }
    int32_t slotIndex() const { return m_image.slotIndex; }
    const KeySlot& slot() const { return m_image.slot(); }

    // "First free letter", then "A:" to "Z:", letters in use with " (busy)".
    std::vector<std::string> letterItems() const;
    int letterItem() const; // the item of the slot's letter
    void selectLetterItem(int item);
    void selectLetter(char letter); // 0: first free

    uint32_t selectedCipher() const { return m_selectedCipher; }
    void selectCipher(uint32_t cipherId);
    bool cipherChanged() const { return m_cipherChanged; }

    // Candidate: the effective new password. Refused when any slot of the file opens with it.
    tPasswordResult changePassword(const std::string& candidate);
    static const char* message(tPasswordResult result);
    bool passwordChanged() const { return m_passwordChanged; }

    // OK: re-mask, recode (after confirm() says yes), store. Can be called again after a
    // refusal or a failure and gives the same result as a single call.
    tSaveResult save(const std::function<bool()>& confirm, IRecodeObserver& observer);
    tRecodeResult recodeResult() const { return m_recodeResult; }
    // The last save could not seal or write the slot.
    bool storeFailed() const { return m_storeFailed; }
    // The message for a save result; for RecodeFailed the recode's own.
    const char* message(tSaveResult result) const;

    static constexpr const char* CipherWarning =
        "It is strongly recommended to make a reserve copy of container before continue.\n"
        "Error while changing encryption algorithm may cause data loss.\n"
        "Do you want to continue?";
    static constexpr const char* ProgressTitle = "Changing cryptographic algorithm...";
    static constexpr const char* SavedMessage = "Changes were successfuly saved";
    static constexpr const char* SaveFailedMessage = "Error occured while saving changes";

private:
    void remask(KeySlot& slot, std::string& recodePassword, std::string& sealingPassword) const;

    std::string m_path;
    tHeaderImage m_image;
    std::string m_oldPassword;
    std::string m_newPassword;
    uint8_t m_keyAsRead[Qvc::StoredKeySize] = {};
    uint32_t m_openedCipher = 0;
    uint32_t m_selectedCipher = 0;
    bool m_letterChanged = false;
    bool m_cipherChanged = false;
    bool m_passwordChanged = false;
    tRecodeResult m_recodeResult = tRecodeResult::Done;
    bool m_storeFailed = false;
};

} // namespace PelkContainers
