// Pieces of the container property tests: containers with files on them, their data areas
// decrypted with the cipher suite (for byte comparisons and fsck), and the crash child.
#pragma once

#include "EndToEndFixture.h"

#include "HeaderOperations.h"

#include "cipher/BlockCipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace CliTests {

using FileSet = std::map<std::string, std::string>;

class PropertiesFixture : public EndToEndFixture {
protected:
    // A container filled with random data, formatted FAT32 (or as fs), with the fixture's
    // password and a known stored key.
    Result createFilled(const std::string& file, int cipher, int sizeMb = 64,
                        const std::string& fs = "FAT32") {
        return quorlin({"create", file, "--size", std::to_string(sizeMb), "--fs", fs, "--cipher",
                        std::to_string(cipher), "--key-hex", hexOf(knownKey()), "--password-file",
                        m_passwordFile});
    }

    // Files of some hundred KB to a few MB, so that they cross many recode blocks.
    static FileSet writeFiles(char letter, unsigned seed = 7) {
        FileSet files;
        std::mt19937 random(seed);
        for (int index = 0; index < 6; ++index) {
            std::string content((index + 1) * 700 * 1024 + index * 333, '\0');
            for (char& c : content)
                c = static_cast<char>(random());
            const std::string name = "file" + std::to_string(index) + ".bin";
            std::ofstream(drive(letter) + "/" + name, std::ios::binary) << content;
            files[name] = content;
        }
        return files;
    }

    static void expectFiles(char letter, const FileSet& files) {
        for (const auto& [name, content] : files)
            EXPECT_TRUE(readAll(drive(letter) + "/" + name) == content) << name;
    }

    // The data area of the slot the password opens, decrypted sector by sector.
    static std::string plainDataArea(const std::string& file, const std::string& password) {
        PelkContainers::tHeaderImage image;
        if (!PelkContainers::openAnySlot(password.c_str(), image, file))
            return {};
        const Qvc::KeySlot& slot = image.slot();
        std::string data = readAll(file).substr(slot.dataOffset, slot.dataSize);
        if (slot.cipherId == 0)
            return data;
        Driver::CipherPtr cipher = Driver::createCipher(slot.cipherId);
        if (!cipher || !Driver::keyFromPassword(*cipher, password.c_str(), slot.storedKey))
            return {};
        for (uint64_t at = 0; at < data.size(); at += 512)
            Driver::openSectors(*cipher, reinterpret_cast<uint8_t*>(data.data() + at), at, 512);
        return data;
    }

    // fsck of the decrypted file system: 0 when clean.
    static int fsckExit(const std::string& file, const std::string& password) {
        const std::string image = dir() + "/fsck-image";
        const std::string plain = plainDataArea(file, password);
        if (plain.empty())
            return -1;
        std::ofstream(image, std::ios::binary | std::ios::trunc) << plain;
        const std::string command = "fsck.fat -n '" + image + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        std::filesystem::remove(image);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the crash child; its exit code, or minus the signal that ended it.
    static int runChild(const std::vector<std::string>& args) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> argv;
            std::string program = RECODE_CRASH_CHILD;
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

    std::string password() const { return "correct horse"; }
};

} // namespace CliTests
