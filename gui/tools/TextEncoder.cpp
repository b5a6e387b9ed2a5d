/*
 * Encrypts and decrypts texts for the text tool. A UTF-8 text gets a zero terminator and zero
 * padding to 8-byte blocks, is encrypted in place by the drive-control library, and is armoured as
 * upper-case hex lines between MessageBegin and MessageEnd. Decryption strips the armour, checks
 * for whole blocks, decrypts, and accepts the result only if the zero padding and the UTF-8
 * survived. Decrypted bytes are wiped before decryptText returns.
 */
#include "TextEncoder.h"

#include "DriveControlAccess.h"
#include "SecureText.h"

#include <algorithm>
#include <cstring>

namespace PelkTools {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr size_t PadUnit = 8;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The returned reference points into the argument or into the settings, so both must outlive its
// use.
const std::string& effectivePassword(const std::string& password, const tToolSettings& settings) {
    return password.empty() ? settings.textDefaultPassword : password;
}

// The drive-control library works on one buffer in place; wiped whatever happens.
bool transform(std::vector<uint8_t>& bytes, const std::string& password, bool encrypt) {
    PelkDrive::IPelkDriveControl* control = PelkContainers::driveControl();
    const auto length = static_cast<uint32_t>(bytes.size());
    // Input and output are the same buffer, so the bytes are replaced by their encrypted or
    // decrypted form.
    return encrypt ? control->encryptBuffer(bytes.data(), bytes.data(), length, password.c_str())
                   : control->decryptBuffer(bytes.data(), bytes.data(), length, password.c_str());
}

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty())
        explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace

std::string armourBytes(const std::vector<uint8_t>& bytes) {
    std::string out = std::string(MessageBegin) + "\r\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(HexDigits[bytes[i] >> 4]);
        out.push_back(HexDigits[bytes[i] & 0xF]);
        // A line break follows every ArmourBytesPerLine bytes. The check after the loop ends only
        // a short last line, so no empty line appears when the size is an exact multiple.
        if ((i + 1) % ArmourBytesPerLine == 0)
            out += "\r\n";
    }
    if (bytes.size() % ArmourBytesPerLine != 0)
        out += "\r\n";
    out += std::string(MessageEnd) + "\r\n";
    return out;
}

bool unarmourBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string body = text;
    // Text before the begin marker, and from the end marker on, is dropped. Without markers the
    // whole text is the body.
    if (size_t begin = body.find(MessageBegin); begin != std::string::npos)
        body.erase(0, begin + std::strlen(MessageBegin));
    if (size_t end = body.find(MessageEnd); end != std::string::npos)
        body.erase(end);
    // Only CR and LF are removed, so a space or any other character fails below as a non-hex
    // digit.
    body.erase(
        std::remove_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }),
        body.end());
    bytes.clear();
    for (size_t i = 0; i < body.size(); i += 2) {
        const int high = hexValue(body[i]);
        if (high < 0)
            return false;
        if (i + 1 == body.size()) { // an odd last digit is read alone
            // For the body ABC this yields 0xAB, then 0x0C.
            bytes.push_back(static_cast<uint8_t>(high));
            break;
        }
        const int low = hexValue(body[i + 1]);
        if (low < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

std::vector<uint8_t> plaintextOf(const std::string& text) {
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.push_back(0);
    // The terminator is always added, so the padding is 1 to 8 bytes: abc becomes 8 bytes and an
    // 8-character text becomes 16.
    plain.resize((plain.size() + PadUnit - 1) / PadUnit * PadUnit, 0);
    return plain;
}

bool isValidUtf8(const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        const uint8_t lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        size_t length = 0;
        uint32_t point = 0;
        // C0 and C1 are refused as leads because they could only start overlong two-byte forms. F5
        // and above would encode points beyond Unicode.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // The whole sequence must fit before end before any continuation byte is read.
        if (static_cast<size_t>(end - at) < length)
            return false;
        // For ED A0 80 the loop builds 0xD800, which the range check below refuses as a surrogate.
        for (size_t i = 1; i < length; ++i) {
            if ((at[i] & 0xC0) != 0x80)
                return false;
            point = point << 6 | (at[i] & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        at += length;
    }
    return true;
}

bool isIntactPlaintext(const std::vector<uint8_t>& bytes, size_t& textLength) {
    // The first zero byte ends the text; with no zero byte the padding is 0 and the check fails.
    // For 16 decrypted bytes holding 5 bytes of text, a padding of 11 exceeds 8 and is refused.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    const auto padding = static_cast<size_t>(bytes.end() - end);
    textLength = static_cast<size_t>(end - bytes.begin());
    return padding > 0 && padding <= PadUnit &&
           std::all_of(end, bytes.end(), [](uint8_t b) { return b == 0; }) &&
           isValidUtf8(bytes.data(), bytes.data() + textLength);
}

bool encryptText(const std::string& text, const std::string& password,
                 const tToolSettings& settings, std::string& armoured, std::string& error) {
    armoured.clear();
    // After decryption the first zero byte is taken as the terminator, so a text with a zero
    // inside could not come back whole.
    if (text.find('\0') != std::string::npos) {
        error = "the text holds a zero byte, which would end it early";
        return false;
    }
    // Decryption takes only UTF-8 for text: anything else would never be read back.
    if (!isValidUtf8(reinterpret_cast<const uint8_t*>(text.data()),
                     reinterpret_cast<const uint8_t*>(text.data()) + text.size())) {
        error = "the text is not UTF-8 (convert it first, e.g. with iconv), so it could not be "
                "decrypted again";
        return false;
    }
    std::vector<uint8_t> bytes = plaintextOf(text);
    if (!transform(bytes, effectivePassword(password, settings), true)) {
        wipe(bytes);
        error = PelkContainers::driveErrorDescription(PelkContainers::driveLastError());
        return false;
    }
    armoured = armourBytes(bytes);
    return true;
}

bool decryptText(const std::string& armoured, const std::string& password,
                 const tToolSettings& settings, std::string& text, std::string& error) {
    // The previous text is wiped first, so every failure returns it empty.
    PelkContainers::wipeString(text);
    std::vector<uint8_t> bytes;
    if (!unarmourBytes(armoured, bytes)) {
        error = "the message holds characters that are not hexadecimal digits";
        return false;
    }
    // An empty message cannot hold the terminator, and a length off the 8-byte grid cannot be
    // whole blocks.
    if (bytes.empty() || bytes.size() % PadUnit != 0) {
        error = "the message is not whole blocks of 8 bytes";
        return false;
    }
    if (!transform(bytes, effectivePassword(password, settings), false)) {
        wipe(bytes);
        error = PelkContainers::driveErrorDescription(PelkContainers::driveLastError());
        return false;
    }
    // Anything else decrypted with the wrong password or was changed; showing it would pass
    // noise off as the message.
    size_t length = 0;
    if (!isIntactPlaintext(bytes, length)) {
        wipe(bytes);
        error = "wrong password, or the message was changed";
        return false;
    }
    text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    wipe(bytes);
    return true;
}

} // namespace PelkTools
