// Writes the seed corpora of the harnesses from our own code: valid files and records as the
// programs make them, and the damaged cases the unit tests use. Run by hand after a format
// changes (fuzz/README.md): fuzz_make_seeds <fuzz/corpus>.
#include "FileEncryption.h"
#include "FileFormat.h"
#include "HeaderBackup.h"
#include "HeaderOperations.h"
#include "TextEncoder.h"

#include "host/Protocol.h"
#include "kernel/Registry.h"
#include "shared/CipherIds.h"
#include "shared/ServiceRecords.h"
#include "shared/VDiskRecords.h"

#include "support/ContainerFiles.h"
#include "support/Scratch.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The corpus folder from the command line, set by main before any seed is written; each harness
// gets a subfolder under it.
std::string g_root;

// Writing replaces any earlier seed of the same name; a failed write is only reported, so the
// remaining seeds are still written.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(g_root + "/" + harness);
    if (!Fuzz::writeFile(g_root + "/" + harness + "/" + name, bytes))
        std::fprintf(stderr, "cannot write %s/%s\n", harness.c_str(), name.c_str());
}

// The object's bytes as they sit in memory, padding included, so seeds follow this build's
// structure layout.
template <typename T> std::string raw(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
// Low byte first, keeping only 16 bits: 0x1234 gives 0x34 then 0x12, and 70000 wraps to 4464.
std::string le16(size_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF)};
}
// Host byte order, as raw gives it.
std::string le32(uint32_t n) {
    return raw(n);
}

// Each seed starts with the harness's leading choice byte, followed by the bytes the harness reads
// after it.
void containerSeeds() {
    using namespace PelkContainers;
    const std::string path = Fuzz::scratchFile("seed.qvc");
    tHeaderImage image;
    image.slot().dataSize = 64 * 1024;
    image.slot().cipherId = CipherIds::Aes256;
    image.slot().driveLetter = 'Q';
    // The image's slot fields become the first slot of a real container sealed with this password;
    // the header seeds are its first 512 bytes read back.
    createStorage(image, path, "fuzz container password", nullptr);
    const std::string header = Fuzz::readFile(path).substr(0, 512);
    // 128 blocks of 512 bytes make the 64 KiB.
    const std::string area = le16(128); // 64 KiB behind the header
    seed("container_header", "stored-valid", std::string(1, '\0') + header + area);
    // Only 3 instead of 128, so the area is far shorter than the slot declares.
    seed("container_header", "stored-cut", std::string(1, '\0') + header + le16(3));
    seed("container_header", "stored-empty", std::string(1, '\0'));
    // The plain form: slot 0 sealed by the harness.
    Qvc::ContainerHeader plain{};
    // Slot 0's data starts right after the 512-byte header, and slot 1 starts where it ends: 512 +
    // 65536 = 66048.
    plain.slots[0].dataOffset = 512;
    plain.slots[0].dataSize = 64 * 1024;
    plain.slots[0].cipherId = CipherIds::Twofish256;
    plain.slots[0].driveLetter = 'M';
    plain.slots[1].dataOffset = 512 + 64 * 1024;
    plain.slots[1].dataSize = 4096;
    plain.slots[1].cipherId = CipherIds::Blowfish448;
    seed("container_header", "plain-two-slots", std::string(1, 0x07) + raw(plain) + le16(140));
    // With offset 512 the end is 2^64 - 101 + 512, which wraps to 411.
    plain.slots[0].dataSize = ~0ull - 100; // an area whose end wraps
    seed("container_header", "plain-wrapping", std::string(1, 0x03) + raw(plain) + le16(140));

    // Backups: the file as backupHeader writes it, and plain headers the harness seals.
    const std::string container = Fuzz::scratchFile("backup-source.qvc");
    // A separate container with its own password, used only as the source of the backup file.
    tHeaderImage other;
    other.slot().dataSize = 64 * 1024;
    other.slot().cipherId = CipherIds::Aes256;
    createStorage(other, container, "fuzz backup password", nullptr);
    const std::string hdr = Fuzz::scratchFile("seed.hdr");
    backupHeader(container, hdr);
    seed("header_backup", "backup-file", std::string(1, '\0') + Fuzz::readFile(hdr));
    // The same backup bytes; only the leading choice byte differs.
    seed("header_backup", "backup-file-forced", std::string(1, 0x04) + Fuzz::readFile(hdr));
    seed("header_backup", "not-a-header", std::string(1, '\0') + std::string(100, 'x'));
    Qvc::ContainerHeader fits{};
    fits.slots[0].dataOffset = 512;
    fits.slots[0].dataSize = 64 * 1024;
    fits.slots[0].cipherId = CipherIds::Aes256;
    seed("header_backup", "plain-fits", std::string(1, 0x03) + raw(fits));
    // Only the size changes, so the single slot no longer spans 64 KiB.
    fits.slots[0].dataSize = 1024;
    seed("header_backup", "plain-other-size", std::string(1, 0x03) + raw(fits));
}

void fileSeeds() {
    using namespace PelkTools;
    const std::string plain = Fuzz::scratchFile("plain.txt");
    const std::string sealed = Fuzz::scratchFile("plain.qef");
    // Two identical lines give the encrypter repeated text to compress.
    Fuzz::writeFile(plain, "The quick brown fox jumps over the lazy dog.\n"
                           "The quick brown fox jumps over the lazy dog.\n");
    tFileJob job;
    job.source = plain;
    job.destination = sealed;
    job.password = "fuzz file password";
    encryptFile(job, nullptr);
    const std::string good = Fuzz::readFile(sealed);
    seed("encrypted_file", "valid", std::string(1, '\0') + good);
    seed("encrypted_file", "valid-two-workers", std::string(1, 0x04) + good);
    // Cuts after 2 and after 11 bytes of the valid file.
    seed("encrypted_file", "header-cut", std::string(1, '\0') + good.substr(0, 2));
    seed("encrypted_file", "record-cut", std::string(1, '\0') + good.substr(0, 11));
    // The first four bytes become the largest 32-bit value; the rest of the file is unchanged.
    seed("encrypted_file", "count-beyond", std::string(1, '\0') + le32(0xFFFFFFFF) +
                                               good.substr(4));
    seed("encrypted_file", "data-after", std::string(1, '\0') + good + "tail");
    // The same job run again on an empty source overwrites the sealed file.
    Fuzz::writeFile(plain, "");
    encryptFile(job, nullptr);
    seed("encrypted_file", "empty-file", std::string(1, '\0') + Fuzz::readFile(sealed));
    // Chunks in the clear: real zlib streams that the harness encrypts.
    const std::string text = "hello, hello, hello, hello";
    // compressBound gives the worst-case size; compress2 sets packedLength to the bytes it used,
    // and resize trims to that.
    uLongf packedLength = compressBound(text.size());
    std::string packed(packedLength, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
    packed.resize(packedLength);
    // A chunk is the 4-byte plain length (26 here), the 2-byte packed length, then the zlib
    // stream.
    const std::string chunk = le32(static_cast<uint32_t>(text.size())) + le16(packed.size()) + packed;
    seed("encrypted_file", "plain-one-chunk", std::string(1, 0x01) + std::string(1, '\0') + chunk);
    seed("encrypted_file", "plain-two-chunks",
         std::string(1, 0x05) + std::string(1, '\0') + chunk + chunk);
    // Declares 5 plain bytes for a stream that inflates to 26.
    seed("encrypted_file", "plain-wrong-length",
         std::string(1, 0x01) + std::string(1, '\0') + le32(5) + le16(packed.size()) + packed);
}

// The two leading bytes are the TextArmour harness's mode byte and password byte: an even password
// byte makes it use "fuzz text password", an odd one the default password.
void textSeeds() {
    using namespace PelkTools;
    std::string armoured, error;
    const tToolSettings settings = defaultToolSettings();
    encryptText("A message for the fuzzer, long enough for two lines of armour.",
                "fuzz text password", settings, armoured, error);
    // Mode 0 with an even password byte, so the harness decrypts with the same password used here.
    seed("text_armour", "valid", std::string(1, 0) + std::string(1, 0) + armoured);
    seed("text_armour", "cut", std::string(1, 0) + std::string(1, 0) +
                                   armoured.substr(0, armoured.size() / 2));
    // An empty password selects the default; the odd second byte makes the harness pass an empty
    // password too.
    encryptText("default password", "", settings, armoured, error);
    seed("text_armour", "default-password", std::string(1, 0) + std::string(1, 1) + armoured);
    seed("text_armour", "not-hex", std::string(2, 0) + std::string(MessageBegin) +
                                       "\r\nZZ00\r\n" + MessageEnd + "\r\n");
    // Three hexadecimal digits, one short of a whole byte.
    seed("text_armour", "odd-digits", std::string(2, 0) + "ABC");
    // Mode 1: "text" plus four NULs is already 8 bytes, so the harness seals them without padding.
    seed("text_armour", "sealed-inside", std::string(1, 1) + std::string(1, 0) + "text" +
                                             std::string(4, '\0'));
    seed("text_armour", "round-trip", std::string(1, 2) + std::string(1, 0) + "round trip");
}

// The first seed comes from serialize, so it is text the RegistryText round trip accepts.
void registrySeeds() {
    Kernel::RegistryData data;
    data.setValue("SYSTEM\\CurrentControlSet\\Services\\PelkDrive", "Start",
                  Kernel::RegistryValue::dword(1));
    data.setValue("SYSTEM\\CurrentControlSet\\Services\\PelkDrive", "ImagePath",
                  Kernel::RegistryValue::string("system32\\drivers\\PelkDrive.sys"));
    data.setValue("SYSTEM\\CurrentControlSet\\Services\\PelkDrive\\Options", "Blob",
                  Kernel::RegistryValue::binary({1, 2, 0xFF}));
    Kernel::RegistryValue multi;
    multi.type = REG_MULTI_SZ;
    multi.data = {'A', 0, 0, 0};
    data.setValue("Software\\Quorlin", "Other", multi);
    // An empty value name, and a string holding quotes and a backslash that serialize must escape.
    data.setValue("Software\\Quorlin", "", Kernel::RegistryValue::string("with \"quotes\" \\"));
    seed("registry_text", "valid", data.serialize());
    // Written by hand: CRLF line ends, a comment line, the @ default value and a hex value
    // continued onto a second line with a trailing backslash.
    seed("registry_text", "hand-written",
         "; comment\r\n[A\\B]\r\n\"x\"=dword:0000000a\r\n@=\"d\"\r\n\"h\"=hex(7):41,00,\\\r\n"
         "  00,00\r\n");
    // A value line with no [key] line before it.
    seed("registry_text", "value-before-key", "\"x\"=dword:1\n");
    // A hex type number too large for 32 bits.
    seed("registry_text", "bad-hex-type", "[K]\n\"x\"=hex(99999999999):00\n");
}

void languageSeeds() {
    // The first line is a plain entry, so the language harness checks that looking up Quorlin
    // gives Quorlin; the later lines hold a backslash pair, a CR, an empty key and a line without
    // '='.
    seed("language_file", "german-excerpt",
         "Quorlin=Quorlin\nMount=Einbinden\nUnmount=Trennen\n"
         "Line one\\nLine two=Zeile eins\\nZeile zwei\r\n=empty key\nno equals sign\n");
    // At over 9000 bytes the harness skips the first-line check, so this seed only drives
    // long-line reading and lookups.
    seed("language_file", "long-line", std::string(12000, 'k') + "=v\n");
}

void hostSeeds() {
    using namespace HostProtocol;
    // A Request keeps at most 8 args (extra ones are dropped) and is followed by the name and data
    // bytes, with the whole message prefixed by its length in 16 bits.
    auto message = [](Op op, uint64_t handle, std::vector<uint64_t> args, const std::string& name,
                      const std::string& data, uint32_t flags = 0) {
        Request r{};
        r.op = static_cast<uint32_t>(op);
        r.flags = flags;
        r.handle = handle;
        for (size_t i = 0; i < args.size() && i < 8; ++i)
            r.args[i] = args[i];
        r.nameLength = static_cast<uint32_t>(name.size());
        r.dataLength = static_cast<uint32_t>(data.size());
        const std::string whole = raw(r) + name + data;
        return le16(whole.size()) + whole;
    };
    // Handles are numbered from 1 in a fresh session.
    seed("host_request", "events",
         message(Op::CreateEvent, 0, {}, "Global\\fuzz", "", FlagManualReset) +
             message(Op::SetEvent, 1, {}, "", "") + message(Op::Wait, 1, {0}, "", "") +
             message(Op::OpenEvent, 0, {}, "Global\\fuzz", "") +
             message(Op::CloseHandle, 1, {}, "", ""));
    seed("host_request", "mutex-section",
         message(Op::CreateMutex, 0, {}, "m", "", FlagInitialOwner) +
             message(Op::ReleaseMutex, 1, {}, "", "") +
             message(Op::CreateSection, 0, {4096}, "s", "") +
             message(Op::OpenSection, 0, {}, "s", ""));
    seed("host_request", "windows",
         message(Op::RegisterWindow, 0, {}, "Quorlin", "") +
             message(Op::FindWindow, 0, {}, "Quorlin", "") +
             message(Op::PostMessage, 1, {2025, 0, 0}, "", "") +
             message(Op::GetMessage, 1, {0}, "", ""));
    // Handle 1 is the service manager opened first and handle 2 the service created from it; the
    // data is two NUL-terminated strings.
    seed("host_request", "services",
         message(Op::OpenScManager, 0, {0xF003F}, "", "") +
             message(Op::CreateService, 1, {1, 3, 1, 0xF01FF}, "FuzzService",
                     std::string("system32\\drivers\\none.sys") + '\0' + "Fuzz" + '\0') +
             message(Op::QueryServiceStatus, 2, {}, "", "") +
             message(Op::DeleteService, 2, {}, "", ""));
    seed("host_request", "devices-volumes",
         message(Op::CreateFile, 0, {0xC0000000, 3}, "\\\\.\\PelkDriveControl0", "") +
             message(Op::LogicalDrives, 0, {}, "", "") +
             message(Op::DefineDosDevice, 0, {'Q', 1}, "\\Device\\X", "") +
             message(Op::VolumeInfo, 0, {'Q'}, "", ""));
    // A length prefix of 90 over 90 bytes of 0x01, whose header fields do not match the bytes that
    // follow.
    seed("host_request", "length-mismatch", le16(90) + std::string(90, '\x01'));
}

void driverSeeds() {
    using namespace VDisk;
    // A target byte, then a 4-byte code for targets from 0xF0 up, then the record and output
    // lengths in 16 bits, then the record.
    auto request = [](uint8_t target, const std::string& record, size_t outLength,
                      uint32_t volumeCode = 0) {
        std::string out(1, static_cast<char>(target));
        if (target >= 0xF0)
            out += le32(volumeCode);
        return out + le16(record.size()) + le16(outLength) + record;
    };
    VDiskReserve reserve{};
    reserve.driveLetter = 'Q';
    VDiskMount mount{};
    mount.volumeNumber = 0;
    mount.storeKind = StoreKindFile;
    mount.dataSize = 128 * 1024;
    mount.path = 2;     // the harness's container
    mount.password = 2; // the fuzzed text
    mount.cipherId = 1;
    VDiskQuery query{};
    query.driveLetter = 'Q';
    uint8_t unmount[8] = {};
    VDiskRecodeKeys keys{};
    keys.recodeFrom = 1;
    keys.recodeTo = 7;
    keys.fromPassword = 2;
    keys.toPassword = 0;
    VDiskRecodeBuffer buffer{};
    // 3 | (100 << 2) = 403.
    buffer.buffer = 3 | (100 << 2);
    buffer.length = 512;
    // A 16-bit length of 8 followed by exactly those 8 characters.
    const std::string password = le16(8) + "password";
    seed("driver_control", "reserve-mount-query-unmount",
         password + request(0, raw(reserve), 8) + request(2, raw(mount), 0) +
             request(3, raw(query), sizeof query) + request(1, std::string(8, '\0'), 0));
    seed("driver_control", "recode",
         password + request(0, raw(reserve), 8) + request(2, raw(mount), 0) +
             request(4, raw(keys), 0) + request(6, raw(buffer), 0) + request(5, "", 0) +
             request(1, std::string(8, '\0'), 0));
    seed("driver_control", "volume-requests",
         password + request(0, raw(reserve), 8) + request(2, raw(mount), 0) +
             request(0xF0, "", 24, 0x70000) + request(0xF0, "", 8, 0x7405C) +
             request(0xF0, "", 256, 0x4D0008) + request(7, raw(unmount), 0) +
             request(8, raw(unmount), 0));
    // Records shorter than the structures they stand for: 3 bytes for a mount, none for a query.
    seed("driver_control", "short-records", password + request(2, "abc", 0) + request(3, "", 0));
}

void serviceSeeds() {
    using namespace PelkService;
    tQueryMountDisk mount{};
    mount.type = QueryMountDisk;
    std::strcpy(mount.targetPath, "\\Device\\PelkDriveVolume0");
    std::strcpy(mount.deviceName, "PelkDriveControl");
    mount.driveLetter = 'Q';
    mount.announce = 1;
    tQueryUnmountDisk unmount{};
    unmount.type = QueryUnmountDisk;
    std::strcpy(unmount.volumePath, "\\\\.\\Q:");
    unmount.driveLetter = 'Q';
    tQueryFormatDisk format{};
    format.type = QueryQuickFormatDisk;
    format.driveLetter = 'Q';
    std::strcpy(format.fileSystem, "FAT32");
    std::strcpy(format.label, "LABEL");
    // Zero-padded to RequestSize, as the service harness pads a short last record.
    auto padded = [](std::string record) {
        record.resize(RequestSize, '\0');
        return record;
    };
    seed("service_request", "mount", padded(raw(mount)));
    seed("service_request", "unmount", padded(raw(unmount)));
    seed("service_request", "format", padded(raw(format)));
    std::string unterminated = padded(raw(mount));
    // PathField bytes of 'A' from offset 4 leave no NUL anywhere in that span.
    std::memset(unterminated.data() + 4, 'A', PathField);
    seed("service_request", "unterminated-path", unterminated);
    // A record type of 99, none of the types used above.
    seed("service_request", "unknown-type", padded(le32(99)));
}

void cliSeeds() {
    // Arguments joined with single NULs and no trailing NUL, the form Fuzz::Input::restSplitAtNul
    // turns back into the same list as long as no argument is empty.
    auto line = [](uint8_t choice, std::vector<std::string> args) {
        std::string out(1, static_cast<char>(choice));
        for (size_t i = 0; i < args.size(); ++i)
            out += (i ? std::string(1, '\0') : "") + args[i];
        return out;
    };
    seed("cli_options", "passgen", line(0x16, {"--length", "12", "--classes", "upper,numbers",
                                               "--count=2"}));
    seed("cli_options", "create", line(0x01, {"c.qvc", "--size", "10", "--cipher", "twofish",
                                              "--ram", "--password-file", "p"}));
    seed("cli_options", "mount", line(0x25, {"c.qvc", "--read-only", "--letter", "Q:"}));
    seed("cli_options", "missing-value", line(0x42, {"a", "b", "--password-file"}));
    seed("cli_options", "unknown", line(0x33, {"--bogus", "Q"}));
    seed("cli_options", "numbers", line(0x60, {"-5", "999999999999999999", "007"}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    // Sets the same 1000-iteration key derivation the harnesses set, so passwords sealed here are
    // checked the same way under fuzzing; it must run before any seed is sealed.
    Fuzz::prepareContainerCalls();
    containerSeeds();
    fileSeeds();
    textSeeds();
    registrySeeds();
    languageSeeds();
    hostSeeds();
    driverSeeds();
    serviceSeeds();
    cliSeeds();
    return 0;
}
