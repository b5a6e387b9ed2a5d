// Reserved interface: keeps its place in the factory; not counted, deleted by its owner.
#pragma once

namespace PelkUtilities {

class IOptionsDialog {
public:
    virtual ~IOptionsDialog() = default; // 0
};

} // namespace PelkUtilities
