// Language files: "key=value" lines read by the desktop program and quorlin from lang/.
// The file comes from the fuzzer through a stream, as the program reads it; each entry must
// then be found again.
#include "language/LanguageTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PelkUtilities::LanguageTable table;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (size == 0 || file == nullptr) {
        if (file)
            std::fclose(file);
        return 0;
    }
    table.load(file);
    std::fclose(file);

    // Every key the text has is looked up; a NUL-free first line that is a plain entry must
    // translate to its value.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = text.substr(0, text.find('\n'));
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string key = line.substr(0, line.find('='));
        (void)table.lookup(key.c_str());
        start = end + 1;
    }
    const size_t equals = first.find('=');
    if (equals != std::string::npos && equals > 0 && text.size() < 9000 &&
        first.find('\0') == std::string::npos && first.find('\\') == std::string::npos &&
        first.find_first_of(" \t\v\f\r") == std::string::npos) {
        const std::string key = first.substr(0, equals);
        // A later line may give the same key again; only check when it is the only one.
        if (text.find("\n" + key + "=") == std::string::npos) {
            const char* found = table.lookup(key.c_str());
            if (found == nullptr || first.substr(equals + 1) != found)
                std::abort();
        }
    }
    return 0;
}
