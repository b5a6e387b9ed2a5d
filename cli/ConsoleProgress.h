// A tool's progress on a console: a bar on a terminal, a line per tenth otherwise. Ctrl-C
// (or a TERM signal) while it exists asks the job to cancel, so the job can clean up.
#pragma once

#include "ToolProgress.h"

#include <csignal>
#include <iosfwd>
#include <iterator>
#include <string>

namespace Cli {

// Catches every signal whose default would end the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGQUIT, ...) while it lives, so that a job stops and removes what it left half done; the
// previous handlers come back afterwards.
class CInterruptCatcher final {
public:
    CInterruptCatcher();
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    static bool interrupted();

private:
    static constexpr int Signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM,
                                      SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF,
                                      SIGPWR};
    struct sigaction m_old[std::size(Signals)] {};
};

class CConsoleProgress final : public PelkTools::IToolProgress {
public:
    // show false: nothing is printed, only the cancel is passed on.
    CConsoleProgress(std::ostream& out, bool terminal, bool show = true);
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
    const bool m_show;
    int m_low = 0;
    int m_high = 100;
    int m_shown = -1;
    bool m_barOpen = false;
    std::string m_title;
    std::string m_text;
};

} // namespace Cli
