// The settings store's file: the .reg-style text of a hive, as the host, the driver and the
// programs read it. A text that parses must come back the same through serialize and parse.
#include "kernel/Registry.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void walk(const Kernel::RegistryData& data, const std::string& key, int depth) {
    if (depth > 64)
        return;
    for (const std::string& name : data.valueNames(key)) {
        const auto value = data.value(key, name);
        if (!value)
            std::abort(); // a listed value must be there
        (void)value->asString();
        (void)value->asDword();
    }
    for (const std::string& sub : data.subkeys(key))
        walk(data, key.empty() ? sub : key + "\\" + sub, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = Kernel::RegistryData::parse(text);
    if (parsed) {
        walk(*parsed, "", 0);
        const std::string again = parsed->serialize();
        const auto reparsed = Kernel::RegistryData::parse(again);
        if (!reparsed || !(*reparsed == *parsed))
            std::abort(); // what we write, we must read back unchanged
        if (reparsed->serialize() != again)
            std::abort();
    }
    // The same text as a hive file, read by the store the way every program reads it.
    static const std::string hive = Fuzz::scratchFile("fuzz.reg");
    if (Fuzz::writeFile(hive, std::string(text))) {
        Kernel::RegistryStore store(hive);
        Kernel::RegistryData read;
        const NTSTATUS status = store.read(read);
        if ((status == STATUS_SUCCESS) != parsed.has_value())
            std::abort();
    }
    return 0;
}
