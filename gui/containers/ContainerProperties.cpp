/*
 * Keeps one opened key slot of a container and writes the user's changes back to it. open reads
 * the slot with the effective password and keeps the key bytes as read, both passwords and the
 * cipher. The select calls and changePassword change nothing on disk; they only update the
 * in-memory slot, the passwords and the change flags. save re-masks the stored key from the bytes
 * kept at open. It then either runs a cipher change through startCipherChange or, for a letter or
 * password alone, writes the slot under an exclusive lock. open must succeed before the other
 * calls mean anything.
 */
#include "ContainerProperties.h"

#include "CipherChange.h"
#include "ContainerLock.h"
#include "DriveControlAccess.h"
#include "FileHandle.h"
#include "HeaderOperations.h"
#include "MountedContainers.h"
#include "RecodeJournal.h"
#include "SlotSeal.h"

#include "drivecontrol/CorvendErrors.h"

#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace PelkContainers {

CContainerProperties::~CContainerProperties() {
    wipeString(m_newPassword);
    wipeString(m_oldPassword);
    explicit_bzero(m_keyAsRead, sizeof m_keyAsRead);
}

CContainerProperties::tOpenResult CContainerProperties::open(const std::string& path,
                                                             const std::string& effectivePassword) {
    m_path = path;
    // A pending cipher change, found by its journal, is reported before the password is even
    // tried.
    if (CRecodeJournal::exists(path) || journalLeftBehind(path))
        return tOpenResult::ChangePending;
    {
        // The probe only checks that the file opens for writing and is not mounted; it closes at
        // the end of the block, so nothing stays held until save takes its own lock.
        FileHandle probe(openContainerFile(path, O_RDWR));
        if (!probe.valid() || containerIsMounted(path))
            return tOpenResult::InUse;
    }
    // Cleared first so that no slot from an earlier open survives into this one.
    m_image.zero();
    // Only ErrorContainerUnreadable means the file could not be read; every other failure is
    // reported as a wrong password.
    if (const tHeaderResult opened = openAnySlot(effectivePassword.c_str(), m_image, path); !opened)
        return opened.error() == PelkDrive::ErrorContainerUnreadable ? tOpenResult::Unreadable
                                                                     : tOpenResult::WrongPassword;
    // The previous password is wiped before its string is reused.
    wipeString(m_oldPassword);
    m_oldPassword = effectivePassword;
    m_newPassword = effectivePassword;
    // Kept apart from the slot, whose stored key save overwrites on every call.
    std::memcpy(m_keyAsRead, m_image.slot().storedKey, sizeof m_keyAsRead);
    // Both ciphers start as the slot's, so nothing counts as changed until selectCipher picks
    // another; the flags reset so a second open on the same object starts clean.
    m_openedCipher = m_selectedCipher = m_image.slot().cipherId;
    m_letterChanged = m_cipherChanged = m_passwordChanged = false;
    return tOpenResult::Opened;
}

const char* CContainerProperties::message(tOpenResult result) {
    switch (result) {
    case tOpenResult::Opened:
        return "";
    case tOpenResult::InUse:
        return "Container is used. Please, unmount it and try again";
    case tOpenResult::WrongPassword:
        return "Password is incorrect";
    case tOpenResult::Unreadable:
        return "Can not open container";
    case tOpenResult::ChangePending:
        return PendingChangeMessage;
    }
    return "";
}

std::vector<std::string> CContainerProperties::letterItems() const {
    const uint32_t used = lettersInUse();
    std::vector<std::string> items{FirstFreeLetter};
    // Bit n of the mask is letter 'A' + n: with C in use, bit 2 (value 4) is set and the item
    // reads "C: (busy)".
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string item{letter, ':'};
        if (used & (1u << (letter - 'A')))
            item += " (busy)";
        items.push_back(item);
    }
    return items;
}

int CContainerProperties::letterItem() const {
    const uint8_t letter = m_image.slot().driveLetter;
    // Item 0 is the first-free entry, so 'A' maps to 1 and 'Z' to 26; 0 or any byte outside A to Z
    // gives 0.
    return (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 1 : 0;
}

void CContainerProperties::selectLetterItem(int item) {
    // Items outside 1 to 26, including 0, select letter 0, the first free letter.
    selectLetter(item >= 1 && item <= 26 ? static_cast<char>('A' + item - 1) : 0);
}

void CContainerProperties::selectLetter(char letter) {
    m_image.slot().driveLetter = static_cast<uint8_t>(letter);
    // Marked changed even when the same letter is chosen again, so save then rewrites the slot.
    m_letterChanged = true;
}

void CContainerProperties::selectCipher(uint32_t cipherId) {
    m_selectedCipher = cipherId;
    // Compared with the slot's cipher, which a finished cipher change updates, so picking that
    // cipher again clears the change.
    m_cipherChanged = cipherId != m_image.slot().cipherId;
}

CContainerProperties::tPasswordResult
CContainerProperties::changePassword(const std::string& candidate) {
    tHeaderImage probe;
    // Any slot of the file that opens with the candidate refuses it, including the slot being
    // edited, so while the file is unchanged the current password is refused too.
    if (openAnySlot(candidate.c_str(), probe, m_path))
        return tPasswordResult::AlreadyUsed;
    wipeString(m_newPassword);
    m_newPassword = candidate;
    // Compared with the password the slot was opened with, not with an earlier accepted candidate.
    m_passwordChanged = m_oldPassword != candidate;
    return tPasswordResult::Accepted;
}

const char* CContainerProperties::message(tPasswordResult result) {
    return result == tPasswordResult::AlreadyUsed
               ? "Password you entered is already used in this container"
               : "";
}

// The stored key always starts from the key as read, so a second save masks it once, not twice.
// The chosen new password is never overwritten here: a save that was refused and repeated
// seals the slot the same way as a single save.
void CContainerProperties::remask(KeySlot& slot, std::string& recodePassword,
                                  std::string& sealingPassword) const {
    const std::string& oldPassword = m_oldPassword;
    std::memcpy(slot.storedKey, m_keyAsRead, sizeof m_keyAsRead);
    recodePassword = oldPassword;
    sealingPassword = oldPassword;
    // With the password unchanged, the stored key goes back exactly as read and both passwords
    // stay the old one.
    if (!m_passwordChanged)
        return;
    const uint32_t from = m_openedCipher;
    const uint32_t to = m_selectedCipher;
    if (to == 0 && m_newPassword.empty() && from != 0) {
        // To plain data without a password: the key stays masked with the old password and
        // the slot is sealed with the empty-password default.
        sealingPassword.clear();
        return;
    }
    // On a side whose cipher is not 0, an empty password masks with DefaultMaskPassword; with
    // cipher 0 an empty password stays empty.
    const std::string oldText =
        oldPassword.empty() && from != 0 ? DefaultMaskPassword : oldPassword;
    const std::string newText =
        m_newPassword.empty() && to != 0 ? DefaultMaskPassword : m_newPassword;
    uint8_t oldDigest[PelkDrive::DigestLength];
    uint8_t newDigest[PelkDrive::DigestLength];
    PelkDrive::IPelkDriveControl* control = driveControl();
    control->hashPassword(oldText.c_str(), static_cast<uint32_t>(oldText.size()), oldDigest);
    control->hashPassword(newText.c_str(), static_cast<uint32_t>(newText.size()), newDigest);
    // The digests are indexed modulo 32, so with 56 key bytes, byte 40 uses digest byte 8. The +j
    // and -j cancel in 8-bit arithmetic, so each byte ends as the key as read XOR the old digest
    // XOR the new digest: the old mask comes off and the new one goes on.
    for (size_t j = 0; j < Qvc::StoredKeySize; ++j) {
        const uint8_t key = static_cast<uint8_t>((m_keyAsRead[j] ^ oldDigest[j % 32]) + j);
        slot.storedKey[j] = static_cast<uint8_t>((key - j) ^ newDigest[j % 32]);
    }
    // The digests are wiped as soon as the key is re-masked.
    explicit_bzero(oldDigest, sizeof oldDigest);
    explicit_bzero(newDigest, sizeof newDigest);
    // Both the recode and the sealing then use the new password.
    recodePassword = m_newPassword;
    sealingPassword = m_newPassword;
}

CContainerProperties::tSaveResult CContainerProperties::save(const std::function<bool()>& confirm,
                                                             IRecodeObserver& observer) {
    // Cleared first so that message() reflects only this call's failure.
    m_storeFailed = false;
    // With no change, nothing is read, locked or written.
    if (!m_letterChanged && !m_cipherChanged && !m_passwordChanged)
        return tSaveResult::NothingChanged;
    std::string recodePassword;
    std::string sealingPassword;
    // Re-masks m_image's own slot; because remask starts from the key as read, a repeated save
    // puts the same bytes there.
    remask(m_image.slot(), recodePassword, sealingPassword);
    tSecretText recodeText(std::move(recodePassword));
    tSecretText sealingText(std::move(sealingPassword));

    if (m_cipherChanged) {
        // An empty confirm callback counts as yes; a no returns before anything is read or
        // written.
        if (confirm && !confirm())
            return tSaveResult::Declined;
        tCipherChangePlan plan;
        plan.path = m_path;
        tHeaderImage current;
        // The header is read again so that originalSlot holds the slot as it lies on disk now, not
        // the edited copy.
        if (!readHeader(m_path, current)) {
            m_recodeResult = tRecodeResult::CannotOpen;
            return tSaveResult::RecodeFailed;
        }
        // target is the edited slot with the new cipher. It is sealed into targetSlot with the
        // sealing password and into recodeSlot with the recode password, then wiped.
        KeySlot target = m_image.slot();
        target.cipherId = m_selectedCipher;
        plan.head.slotIndex = m_image.slotIndex;
        plan.head.fromCipher = m_openedCipher;
        plan.head.toCipher = m_selectedCipher;
        plan.head.dataOffset = target.dataOffset;
        plan.head.dataSize = target.dataSize;
        std::memcpy(plan.head.originalSlot, &current.header.slots[m_image.slotIndex],
                    Qvc::SlotSize);
        plan.recodePassword = recodeText.str();
        // The recode key is the re-masked stored key, matching recodePassword.
        std::memcpy(plan.recodeKey, target.storedKey, sizeof plan.recodeKey);
        const bool sealed = sealSlotCopy(target, sealingText.c_str(), plan.head.targetSlot) &&
                            sealSlotCopy(target, recodeText.c_str(), plan.head.recodeSlot);
        explicit_bzero(&target, sizeof target);
        // A sealing failure counts as a store failure, so message() then gives SaveFailedMessage,
        // not a recode text.
        if (!sealed) {
            m_storeFailed = true;
            return tSaveResult::RecodeFailed;
        }
        // Only Done changes the in-memory state. InUse maps to InUse, and every other result maps
        // to RecodeFailed with its text from recodeMessage.
        m_recodeResult = startCipherChange(plan, observer);
        if (m_recodeResult != tRecodeResult::Done)
            return m_recodeResult == tRecodeResult::InUse ? tSaveResult::InUse
                                                          : tSaveResult::RecodeFailed;
        // The new slot is in the header now, exactly as storeSlot would have written it.
        m_image.slot().cipherId = m_selectedCipher;
        // The opened cipher follows the new one, so a later save re-masks and recodes from it.
        m_openedCipher = m_selectedCipher;
        m_cipherChanged = false;
        return tSaveResult::Saved;
    }
    // The slot is written into the file held here, under whatever name it has by now.
    CContainerLock lock;
    // The lock is taken without waiting: a mounted file gives InUse, and a file that cannot be
    // opened gives a store failure. The lock is released when it goes out of scope at return.
    switch (lock.acquire(m_path)) {
    case tLockResult::Held:
        break;
    case tLockResult::InUse:
        return tSaveResult::InUse;
    case tLockResult::CannotOpen:
        m_storeFailed = true;
        return tSaveResult::RecodeFailed;
    }
    // storeSlot writes through lockedPath, the locked descriptor's own name, sealing with the
    // password that remask chose.
    if (!storeSlot(m_image, lock.lockedPath(), sealingText.c_str())) {
        m_storeFailed = true;
        return tSaveResult::RecodeFailed;
    }
    return tSaveResult::Saved;
}

const char* CContainerProperties::message(tSaveResult result) const {
    switch (result) {
    case tSaveResult::Saved:
        return SavedMessage;
    case tSaveResult::NothingChanged:
        return "Nothing was changed.";
    case tSaveResult::Declined:
        return "Nothing was changed.";
    case tSaveResult::InUse:
        return "Container is used. Please, unmount it and try again";
    case tSaveResult::RecodeFailed:
        // A failed header read before a cipher change leaves storeFailed false, so its text comes
        // from recodeMessage with CannotOpen.
        return m_storeFailed ? SaveFailedMessage : recodeMessage(m_recodeResult);
    }
    return "";
}

} // namespace PelkContainers
