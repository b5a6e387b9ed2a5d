// Progress of a format: percentages, and steps while the file system is being written.
#pragma once

namespace PelkDrive {

class tFormatProgressCallback {
public:
    virtual void onProgress(int percent) = 0; // 0
    virtual void onStep() = 0;                // 1

protected:
    ~tFormatProgressCallback() = default;
};

} // namespace PelkDrive
