// Reserved interface: a named node; keeps its place in the factory. Not counted.
#pragma once

namespace PelkUtilities {

class IXMLNode {
public:
    virtual ~IXMLNode() = default;           // 0
    virtual const char* getName() const = 0; // 1
};

} // namespace PelkUtilities
