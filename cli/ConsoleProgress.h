// A tool's progress on a console: a bar on a terminal, a line per tenth otherwise. Ctrl-C
// (or a TERM signal) while it exists asks the job to cancel, so the job can clean up.
#pragma once

#include "ToolProgress.h"

#include <csignal>
#include <iosfwd>
#include <string>

namespace Cli {

// Catches SIGINT and SIGTERM while it lives; the previous handlers come back afterwards.
class CInterruptCatcher final {
public:
    CInterruptCatcher();
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    static bool interrupted();

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

class CConsoleProgress final : public PelkTools::IToolProgress {
public:
    CConsoleProgress(std::ostream& out, bool terminal);
    ~CConsoleProgress() override; // ends an open bar line

    void setRange(int low, int high) override;
    void setPos(int pos) override;
    void setText(const char* text) override { m_text = text ? text : ""; }
    void setTitle(const char* text) override { m_title = text ? text : ""; }
    void processMessages() override {}
    bool isCancelled() override { return CInterruptCatcher::interrupted(); }

private:
    std::ostream& m_out;
    const bool m_terminal;
    int m_low = 0;
    int m_high = 100;
    int m_shown = -1;
    bool m_barOpen = false;
    std::string m_title;
    std::string m_text;
};

} // namespace Cli
