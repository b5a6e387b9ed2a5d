/*
 * Exercises the registry emulation at two levels: RegistryData, an in-memory tree that serializes
 * to and parses from a text of bracketed key lines and "name"=value lines, and RegistryStore,
 * which keeps that text in a hive file and serves it to the Zw key and value calls. The format
 * tests check round trips, names that match case-insensitively but keep their first spelling,
 * hand-written input, and refusal of malformed text. The store tests point the kernel state
 * directory at a fresh temp directory for each test, so machineRegistry() resolves to machine.reg
 * inside it, and then reach the same data through ZwOpenKey and ZwQueryValueKey. They also cover a
 * corrupt hive, concurrent writers in forked processes, and file mode preservation.
 */
#include "kernel/Files.h"
#include "kernel/Registry.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Kernel::RegistryData;
using Kernel::RegistryValue;

// Path relative to the machine hive; the Zw tests reach the same key as servicePath plus \Options.
constexpr const char* optionsKey = "SYSTEM\\CurrentControlSet\\Services\\KTest\\Options";

// Builds a value straight from a type and bytes, bypassing the typed factories, so the tests can
// store data whose length does not match its declared type.
RegistryValue raw(ULONG type, std::vector<uint8_t> data) {
    RegistryValue v;
    v.type = type;
    v.data = std::move(data);
    return v;
}

TEST(RegistryFormat, EveryValueKindSurvivesTheRoundTrip) {
    RegistryData data;
    // Covers escaping, non-ASCII text, empty data, the default value (empty name), the extremes of
    // a DWORD, and raw values whose bytes do not fit their type, such as an odd-length REG_SZ or a
    // two-byte REG_DWORD; every one must come back byte for byte.
    const std::vector<std::pair<std::string, RegistryValue>> values = {
        {"Plain", RegistryValue::string("PelkDriveControl")},
        {"Quotes and \\ backslash", RegistryValue::string("say \"hi\" C:\\dir\\")},
        {"Unicode", RegistryValue::string("Z\xC3\xBCrich \xE2\x82\xAC")},
        {"Empty", RegistryValue::string("")},
        {"Lines", RegistryValue::string("one\ntwo\r\n")},
        {"", RegistryValue::string("the default value")},
        {"Dword", RegistryValue::dword(0x1F)},
        {"DwordMax", RegistryValue::dword(0xFFFFFFFF)},
        {"Binary", RegistryValue::binary({0x01, 0x02, 0xFF, 0x00})},
        {"BinaryEmpty", RegistryValue::binary({})},
        {"MultiSz", raw(REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
        {"Qword", raw(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"SzWithInnerZero", raw(REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0})},
        {"SzOddLength", raw(REG_SZ, {'a', 0, 'b'})},
        {"DwordWrongSize", raw(REG_DWORD, {1, 2})},
        {"Tab\tName", RegistryValue::dword(3)},
    };
    for (const auto& [name, value] : values)
        data.setValue(optionsKey, name, value);
    // A key with no values must still be written, or keyExists would fail after parsing.
    data.createKey("SOFTWARE\\Empty\\Key");

    const std::string text = data.serialize();
    const auto parsed = RegistryData::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // Compares the whole tree and then each value; the text is printed on failure to show what was
    // written.
    EXPECT_EQ(data, *parsed) << text;
    for (const auto& [name, value] : values)
        EXPECT_EQ(value, parsed->value(optionsKey, name)) << name;
    EXPECT_TRUE(parsed->keyExists("SOFTWARE\\Empty\\Key"));
    // The canonical spellings: a DWORD as eight lowercase hex digits, binary as comma-separated
    // lowercase bytes, and the empty name as @.
    EXPECT_NE(std::string::npos, text.find("\"Dword\"=dword:0000001f")) << text;
    EXPECT_NE(std::string::npos, text.find("\"Binary\"=hex:01,02,ff,00")) << text;
    EXPECT_NE(std::string::npos, text.find("\"Plain\"=\"PelkDriveControl\"")) << text;
    EXPECT_NE(std::string::npos, text.find("@=\"the default value\"")) << text;
}

TEST(RegistryFormat, NamesAreCaseInsensitiveAndKeepTheirCase) {
    RegistryData data;
    data.setValue("SYSTEM\\Services\\Pelk", "DeviceName", RegistryValue::string("a"));
    // The same key reached with other case and a trailing backslash: this write replaces the
    // value, but the key and value names keep the spelling of the first write, as the checks below
    // show.
    data.setValue("system\\services\\PELK\\", "DEVICENAME", RegistryValue::string("b"));
    // A leading backslash also names the same key.
    EXPECT_EQ(RegistryValue::string("b"), data.value("\\System\\Services\\pelk", "devicename"));
    EXPECT_EQ(std::vector<std::string>{"DeviceName"}, data.valueNames("SYSTEM\\SERVICES\\PELK"));
    EXPECT_EQ(std::vector<std::string>{"Pelk"}, data.subkeys("SYSTEM\\Services"));
    EXPECT_TRUE(data.keyExists("SYSTEM"));
    // Deleting a key removes its subkeys too, while its parent stays.
    EXPECT_TRUE(data.deleteKey("system\\services"));
    EXPECT_FALSE(data.keyExists("SYSTEM\\Services\\Pelk"));
    EXPECT_TRUE(data.keyExists("SYSTEM"));
}

TEST(RegistryFormat, HandWrittenFilesParse) {
    // Mixes a comment line, CRLF and LF endings, leading blanks, a DWORD without leading zeros, a
    // hex list continued onto the next line by a trailing backslash, and a typed hex(n) value
    // whose bytes read back as the string A.
    const auto parsed = RegistryData::parse("; comment\r\n"
                                            "[A\\B]\r\n"
                                            "  \"x\"=dword:1f\n"
                                            "\"long\"=hex:01,02,\\\n"
                                            "    03,04\n"
                                            "\"t\"=hex(2):41,00,00,00\n");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(0x1Fu, parsed->value("a\\b", "X")->asDword());
    EXPECT_EQ(RegistryValue::binary({1, 2, 3, 4}), parsed->value("A\\B", "long"));
    EXPECT_EQ("A", parsed->value("A\\B", "t")->asString());
}

TEST(RegistryFormat, MalformedTextIsRefused) {
    // Each entry must make parse return no value at all rather than a partial tree.
    const char* bad[] = {
        "\"orphan\"=dword:1\n",         // value before any key
        "[A]\n\"x\"=dword:123456789\n", // nine digits
        "[A]\n\"x\"=dword:\n",
        "[A]\n\"x\"=dword:zz\n",
        "[A]\n\"x\"=hex:1,2\n",
        "[A]\n\"x\"=hex:01;02\n",
        "[A]\n\"x\"=hex(:01\n",
        "[A]\n\"x\"=\"unterminated\n",
        "[A]\n\"x\"=\"bad escape \\q\"\n",
        "[A]\n\"x\"=\"trailing\" junk\n",
        "[A]\nx=dword:1\n",
        "[A]\n\"x\"=word:1\n",
        "[A\n",
        "[]\n",
        "[A]\n\"x\"=hex:01,\\\n", // continuation without a next line
    };
    for (const char* text : bad)
        EXPECT_FALSE(RegistryData::parse(text).has_value()) << text;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    // Every store under test resolves its hive inside this test's own directory; TearDown points
    // the state directory away again, so nothing uses m_dir after it is removed.
    void SetUp() override { Kernel::setStateDirectory(m_dir.path()); }
    void TearDown() override { Kernel::setStateDirectory("/nonexistent/kernel-tests"); }

    // Opens a key for reading, either by a full \Registry path or, when root is given, relative to
    // an already open key handle; names match case-insensitively.
    NTSTATUS openKey(const std::u16string& path, HANDLE& key, HANDLE root = nullptr) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   root, nullptr);
        return ZwOpenKey(&key, KEY_READ, &attributes);
    }

    // Reads a value as KEY_VALUE_PARTIAL_INFORMATION into buffer; resultLength receives the size
    // the full answer needs, also when the call fails for lack of room.
    NTSTATUS query(HANDLE key, const char16_t* value, std::vector<uint8_t>& buffer,
                   ULONG& resultLength) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, value);
        return ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer.data(),
                               static_cast<ULONG>(buffer.size()), &resultLength);
    }

    TestSupport::TempDir m_dir{"kernel-test"};
};

const std::u16string servicePath =
    u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\KTest";

TEST_F(RegistryStoreTest, QueryWithTheSizeProbe) {
    // setValue creates both the file and every key on the way to the value.
    Kernel::RegistryStore store = Kernel::machineRegistry();
    EXPECT_EQ(m_dir.path() / "machine.reg", store.file());
    ASSERT_EQ(STATUS_SUCCESS,
              store.setValue(optionsKey, "DeviceVolumeName", RegistryValue::string("MyVolume")));

    HANDLE key = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, openKey(servicePath + u"\\Options", key));
    std::vector<uint8_t> buffer;
    ULONG needed = 0;
    // An empty buffer is the size probe: it fails with STATUS_BUFFER_TOO_SMALL and still reports
    // the full size; the value name is matched case-insensitively.
    ASSERT_EQ(STATUS_BUFFER_TOO_SMALL, query(key, u"devicevolumename", buffer, needed));
    // REG_SZ data is UTF-16 with its terminator: MyVolume has 8 characters, plus 1, times 2 bytes
    // gives 18.
    const ULONG dataLength = (8 + 1) * 2;
    EXPECT_EQ(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + dataLength, needed);

    buffer.assign(needed, 0xCC);
    ULONG result = 0;
    ASSERT_EQ(STATUS_SUCCESS, query(key, u"DeviceVolumeName", buffer, result));
    EXPECT_EQ(needed, result);
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    EXPECT_EQ(REG_SZ, info->Type);
    EXPECT_EQ(dataLength, info->DataLength);
    EXPECT_EQ(u"MyVolume", std::u16string(reinterpret_cast<const char16_t*>(info->Data)));

    // Room for the fixed part but not all the data: the part that fits and the full size.
    buffer.assign(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + 4, 0);
    // With only 4 of the 18 data bytes fitting, the call reports STATUS_BUFFER_OVERFLOW, yet it
    // fills the fixed header with the full DataLength and returns the full size in result.
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, query(key, u"DeviceVolumeName", buffer, result));
    EXPECT_EQ(needed, result);
    EXPECT_EQ(dataLength, info->DataLength);

    // A value missing from an existing key is STATUS_OBJECT_NAME_NOT_FOUND.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, query(key, u"DeviceControlName", buffer, result));
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(key));
}

TEST_F(RegistryStoreTest, MissingKeysAndOtherHives) {
    HANDLE key = nullptr;
    // No hive file at all.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, openKey(servicePath + u"\\Options", key));
    ASSERT_EQ(STATUS_SUCCESS, Kernel::machineRegistry().createKey("SYSTEM\\CurrentControlSet\\"
                                                                  "Services\\KTest"));
    // Creating the parent key alone does not make Options openable.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, openKey(servicePath + u"\\Options", key));
    // Only the machine hive is served: another hive and a prefix that merely begins with Machine
    // are not found, and each failed open leaves the handle null.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, openKey(u"\\Registry\\User\\Anything", key));
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, openKey(u"\\Registry\\MachineX\\SYSTEM", key));
    EXPECT_EQ(nullptr, key);
    // Every path component matches regardless of case.
    ASSERT_EQ(STATUS_SUCCESS, openKey(u"\\REGISTRY\\MACHINE\\system\\currentcontrolset\\services"
                                      u"\\ktest",
                                      key));
    HANDLE child = nullptr;
    // Opening relative to the parent handle fails while Options is absent and succeeds once a
    // value write creates it, so the parent handle sees keys written after it was opened.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, openKey(u"Options", child, key));
    ASSERT_EQ(STATUS_SUCCESS,
              Kernel::machineRegistry().setValue(optionsKey, "N", RegistryValue::dword(7)));
    ASSERT_EQ(STATUS_SUCCESS, openKey(u"Options", child, key));
    // 64 bytes hold the header plus a 4-byte DWORD, so no size probe is needed.
    std::vector<uint8_t> buffer(64);
    ULONG result = 0;
    ASSERT_EQ(STATUS_SUCCESS, query(child, u"n", buffer, result));
    const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    EXPECT_EQ(REG_DWORD, info->Type);
    EXPECT_EQ(7u, *reinterpret_cast<const uint32_t*>(info->Data));
    ZwClose(child);
    ZwClose(key);
}

TEST_F(RegistryStoreTest, CorruptHiveIsNeitherReadNorOverwritten) {
    // The dword text is not hex, so parse refuses the whole file.
    const std::string garbage = "[A]\n\"x\"=dword:nothex\n";
    std::ofstream(m_dir.path() / "machine.reg") << garbage;
    Kernel::RegistryStore store = Kernel::machineRegistry();
    Kernel::RegistryData data;
    EXPECT_EQ(STATUS_REGISTRY_CORRUPT, store.read(data));
    // The write is refused with the same status and must leave the file as it was; its bytes are
    // compared next.
    EXPECT_EQ(STATUS_REGISTRY_CORRUPT, store.setValue("A", "y", RegistryValue::dword(1)));
    std::ifstream in(m_dir.path() / "machine.reg");
    EXPECT_EQ(garbage, std::string(std::istreambuf_iterator<char>(in), {}));
    HANDLE key = nullptr;
    // The Zw path reports the same status instead of treating the hive as empty.
    EXPECT_EQ(STATUS_REGISTRY_CORRUPT, openKey(u"\\Registry\\Machine\\A", key));
}

// Value name for a writer and an index, for example writer 2 and index 17 give 2v17, so names
// never collide across writers.
std::string writerValueName(int writer, int index) {
    std::string name = std::to_string(writer);
    name += 'v';
    name += std::to_string(index);
    return name;
}

// Four forked processes each write 25 values into one hive through their own RegistryStore; all
// 100 must survive, so a save must never drop values another process wrote in between.
TEST_F(RegistryStoreTest, WritersInSeveralProcessesKeepEachOthersValues) {
    constexpr int writers = 4;
    constexpr int perWriter = 25;
    const std::filesystem::path file = m_dir.path() / "machine.reg";
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = ::fork();
        // In the child: write the values, then leave through _exit so no atexit handlers or copied
        // test state run there; the exit status carries the result.
        if (child == 0) {
            Kernel::RegistryStore store(file);
            bool ok = true;
            for (int i = 0; i < perWriter; ++i) {
                // Once a write fails, ok stays false and the remaining writes are skipped.
                ok = ok && NT_SUCCESS(store.setValue(
                               "Shared", writerValueName(w, i),
                               RegistryValue::dword(static_cast<uint32_t>(w * 1000 + i))));
            }
            ::_exit(ok ? 0 : 1);
        }
        // fork returns -1 on failure.
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        // Each child must have exited normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Kernel::RegistryData data;
    ASSERT_EQ(STATUS_SUCCESS, Kernel::RegistryStore(file).read(data));
    EXPECT_EQ(size_t(writers * perWriter), data.valueNames("Shared").size());
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < perWriter; ++i) {
            // Each value holds w*1000+i, for example 3024 for writer 3 and index 24.
            EXPECT_EQ(uint32_t(w * 1000 + i),
                      data.value("Shared", writerValueName(w, i))->asDword());
        }
    }
    // No temporary files left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        const std::string leaf = entry.path().filename().string();
        // Only the hive and its lock file may remain in the directory.
        EXPECT_TRUE(leaf == "machine.reg" || leaf == "machine.reg.lock") << leaf;
    }
}

TEST_F(RegistryStoreTest, DeleteAndModePreserved) {
    Kernel::RegistryStore store = Kernel::machineRegistry();
    ASSERT_EQ(STATUS_SUCCESS, store.setValue("K", "a", RegistryValue::dword(1)));
    // The mode set after the first write must survive the next write.
    std::filesystem::permissions(store.file(), std::filesystem::perms(0640));
    ASSERT_EQ(STATUS_SUCCESS, store.setValue("K", "b", RegistryValue::dword(2)));
    EXPECT_EQ(std::filesystem::perms(0640),
              std::filesystem::status(store.file()).permissions() & std::filesystem::perms::mask);
    // Deleting matches the value name case-insensitively; a second delete of the same value
    // reports STATUS_OBJECT_NAME_NOT_FOUND.
    EXPECT_EQ(STATUS_SUCCESS, store.deleteValue("K", "A"));
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, store.deleteValue("K", "a"));
    EXPECT_FALSE(store.value("K", "a").has_value());
    EXPECT_EQ(RegistryValue::dword(2), store.value("k", "B"));
    // Key deletion follows the same rule: it succeeds once and then reports not found.
    EXPECT_EQ(STATUS_SUCCESS, store.deleteKey("K"));
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, store.deleteKey("K"));
}

} // namespace
