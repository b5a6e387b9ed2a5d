// A borderless, top-most picture window centred on the screen while the program starts. Not
// counted: it deletes itself when it closes (timer, click or close()).
#pragma once

#include "PelkUtilities/WindowHandle.h"

namespace PelkUtilities {

class ISplash {
public:
    virtual ~ISplash() = default;             // 0
    virtual void show(bool show) = 0;         // 1: the first call creates the window
    virtual void close() = 0;                 // 2: destroys the window and the object
    virtual void setTimeout(int seconds) = 0; // 3: call show() first
    // Reads the Qt resource ":/<type>/<number>" (the module is unused: resources are
    // process-wide). False when it is missing or not a picture.
    virtual bool loadFromResource(HMODULE module, int number, const char* type) = 0; // 4
    virtual bool loadFromMemory(const void* data, int size) = 0;                     // 5
    virtual bool loadFromFile(const char* path) = 0;                                 // 6
};

} // namespace PelkUtilities
