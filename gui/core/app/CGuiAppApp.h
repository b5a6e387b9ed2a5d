// The application: one running instance per user, the start-up switches, the splash, waiting
// for the disk driver, the main window; and what the end of the program releases.
#pragma once

#include "app/tInfo.h"
#include "settings/tOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace QuorlinGui {

class CMainFrame;

class CGuiAppApp final {
public:
    static constexpr int DriverWaitAttempts = 120;
    static constexpr int DriverWaitMilliseconds = 1000;
    // How long a second start waits for the first one's window to hand over its containers.
    static constexpr int HandOverWaitSteps = 100;
    static constexpr int HandOverWaitMilliseconds = 100;

    explicit CGuiAppApp(std::vector<std::string> arguments);
    ~CGuiAppApp();

    // True: run the event loop. False: end at once (another instance runs, no driver, ...).
    bool InitInstance();
    int ExitInstance(int exitCode);

    const QuorlinCore::tInfo& info() const { return m_info; }
    QuorlinCore::tOptions& options() { return m_options; }
    CMainFrame* mainFrame() const { return m_frame.get(); }

    // "mutex_" + the drive-control library's instance name.
    static std::string mutexName();

private:
    void loadSplash();

    std::vector<std::string> m_arguments;
    QuorlinCore::tInfo m_info;
    QuorlinCore::tOptions m_options;
    std::unique_ptr<QuorlinCore::CSettingsContainerLists> m_lists;
    std::unique_ptr<CMainFrame> m_frame;
    void* m_mutex = nullptr;
};

} // namespace QuorlinGui
