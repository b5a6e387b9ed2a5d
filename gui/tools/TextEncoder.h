// The text encrypter without its dialog: text to an armoured block of hexadecimal lines and
// back, through the drive-control library's buffer cipher.
#pragma once

#include "ToolSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PelkTools {

constexpr char MessageBegin[] = "-----BEGIN MESSAGE-----";
constexpr char MessageEnd[] = "----- END MESSAGE -----";
constexpr size_t ArmourBytesPerLine = 26;

// The marker lines around upper-case hex pairs, 26 bytes a line, every line ending in CR LF.
std::string armourBytes(const std::vector<uint8_t>& bytes);
// Everything up to the first begin marker and from the first end marker on is ignored, so
// are line breaks. False for any other character that is not a hex digit.
bool unarmourBytes(const std::string& text, std::vector<uint8_t>& bytes);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or points
// beyond U+10FFFF.
bool isValidUtf8(const uint8_t* at, const uint8_t* end);

// Whether decrypted bytes are a message: UTF-8 text without a zero byte, then 1 to 8 zero
// bytes to the end. textLength is the text's length.
bool isIntactPlaintext(const std::vector<uint8_t>& bytes, size_t& textLength);

// The text's bytes, one zero byte, then zeros up to a multiple of 8.
std::vector<uint8_t> plaintextOf(const std::string& text);

// An empty password stands for the settings' default text password.
bool encryptText(const std::string& text, const std::string& password,
                 const tToolSettings& settings, std::string& armoured, std::string& error);
// False (text empty) for a block that is not a message of this tool, or that does not come
// out of the cipher as UTF-8 text without zero bytes followed by intact padding: a wrong
// password or a changed message. There is no check value: a wrong password passes now and
// then for very short messages, and a changed message may decrypt to other valid text.
bool decryptText(const std::string& armoured, const std::string& password,
                 const tToolSettings& settings, std::string& text, std::string& error);

} // namespace PelkTools
