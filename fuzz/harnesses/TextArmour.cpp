// Armoured text of the text encrypter: marker lines around hexadecimal lines, pasted in by the
// user. The first byte picks how the rest is used:
//   0: the rest is the armoured message, as pasted;
//   1: the rest is a sealed message's inside (any bytes): the harness seals and armours it,
//      so the padding check behind the cipher sees chosen bytes;
//   2: the rest is a text: encrypting then decrypting it must give it back (and only a text
//      that could not be read back is refused).
#include "TextEncoder.h"

#include "DriveControlAccess.h"
#include "SealKey.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char Password[] = "fuzz text password";

const PelkTools::tToolSettings& settings() {
    static const PelkTools::tToolSettings value = [] {
        Fuzz::scratchDir();
        // Test support: one quick derivation per password keeps every run fast.
        Corvend::setSealKeyIterationsForTesting(1000);
        return PelkTools::defaultToolSettings();
    }();
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PelkTools::tToolSettings& tools = settings();
    Fuzz::Input in(data, size);
    const uint8_t mode = in.byte() % 3;
    const std::string password = in.byte() & 1 ? "" : Password; // "": the default password
    std::string rest = in.rest();
    std::string text, error;
    if (mode == 0) {
        if (PelkTools::decryptText(rest, password, tools, text, error) &&
            text.find('\0') != std::string::npos)
            std::abort(); // the padding check lets no zero byte into the text
        std::vector<uint8_t> bytes;
        if (PelkTools::unarmourBytes(rest, bytes)) {
            std::vector<uint8_t> again;
            if (!PelkTools::unarmourBytes(PelkTools::armourBytes(bytes), again) || again != bytes)
                std::abort();
        }
    } else if (mode == 1) {
        std::vector<uint8_t> bytes(rest.begin(), rest.end());
        bytes.resize((bytes.size() + 7) / 8 * 8);
        if (bytes.empty())
            return 0;
        const std::string& key = password.empty() ? tools.textDefaultPassword : password;
        PelkContainers::driveControl()->encryptBuffer(
            bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()), key.c_str());
        if (PelkTools::decryptText(PelkTools::armourBytes(bytes), password, tools, text, error) &&
            text.find('\0') != std::string::npos)
            std::abort();
    } else {
        std::string armoured;
        if (PelkTools::encryptText(rest, password, tools, armoured, error)) {
            if (!PelkTools::decryptText(armoured, password, tools, text, error) || text != rest)
                std::abort(); // what we armour, we must read back
        } else if (rest.find('\0') == std::string::npos &&
                   PelkTools::isValidUtf8(reinterpret_cast<const uint8_t*>(rest.data()),
                                          reinterpret_cast<const uint8_t*>(rest.data()) +
                                              rest.size())) {
            std::abort(); // only a zero byte or bytes that are not UTF-8 may stop a text
        }
    }
    return 0;
}
