// Cipher ids as key slots store them and mount and recode requests pass them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace CipherIds {

constexpr uint32_t None = 0;
constexpr uint32_t Aes256 = 1;
constexpr uint32_t GostSimple = 2;
constexpr uint32_t GostGamma = 3;
constexpr uint32_t GostGammaBackLink = 4;
constexpr uint32_t Blowfish256 = 5;
constexpr uint32_t Blowfish448 = 6;
constexpr uint32_t Twofish256 = 7;
constexpr uint32_t Cast256 = 8;

constexpr uint32_t Count = 9; // ids 0..8; lists show the names in this order

// Display names by id; a list's index is the id.
constexpr std::array<std::string_view, Count> Names = {
    "None",
    "AES (Rijndael) 256 bit",
    "GOST 28147-89 (simple) 256 bit",
    "GOST 28147-89 (gamma) 256 bit",
    "GOST 28147-89 (gamma back link) 256 bit",
    "Blowfish 256 bit",
    "Blowfish 448 bit",
    "Twofish 256 bit",
    "CAST 256 bit",
};

constexpr std::string_view nameOf(uint32_t id) {
    return id < Count ? Names[id] : std::string_view{};
}

constexpr bool isEncrypting(uint32_t id) {
    return id >= Aes256 && id <= Cast256;
}

} // namespace CipherIds
