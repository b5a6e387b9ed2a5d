// quorlin wipe PATH...: the wipe manager on the command line. Files are overwritten 35 times
// and deleted, then the folders; asks first unless --yes.
#include "CommandTable.h"
#include "ConsoleBuilder.h"
#include "ConsoleProgress.h"
#include "Options.h"
#include "SystemCheck.h"

#include "WipeManager.h"

#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace Cli {
namespace {

// The console runner, with the current file's progress folded into the one bar it has and
// Ctrl-C as its cancel. Tasks get this object, so what they report passes through here.
class CWipeConsoleBuilder final : public PelkUtilities::IBuilder {
public:
    // A file count of zero becomes 1, so setProgress2 never divides by zero.
    CWipeConsoleBuilder(std::ostream& out, bool terminal, size_t files)
        : m_inner(CConsoleBuilder::create(out, terminal)), m_files(files == 0 ? 1 : files) {}

    // Reference counted by hand, starting at zero; Release deletes the object when the count drops
    // back to zero.
    void AddRef() override { ++m_count; }
    void Release() override {
        if (--m_count == 0)
            delete this;
    }
    void addTask(const char* name, tTask task) override {
        // Each task is wrapped so it receives this object instead of the inner builder, so its
        // progress and cancel checks pass through the folding below. The lambda captures this, so
        // this object must outlive the run.
        m_inner->addTask(name, [this, task](PelkUtilities::IBuilder*) { return task(this); });
    }
    void clearStages() override { m_inner->clearStages(); }
    bool run(PelkUtilities::HWND parent, const char* title) override {
        return m_inner->run(parent, title);
    }
    // There are no messages to pump on a console.
    void processMessages() override {}
    void setStageText(const char* text) override { m_inner->setStageText(text); }
    void setProgress(int percent) override {
        m_main = percent;
        m_inner->setProgress(percent);
    }
    void showSecondLine(bool show) override { m_second = show; }
    void setStageText2(const char*) override {}
    // Ignored unless showSecondLine(true) came first. Per-file progress is divided by the file
    // count and added to the main value: with main at 40 and 4 files, a file at 60% shows 40 + 15
    // = 55, using integer division.
    void setProgress2(int percent) override {
        if (m_second)
            m_inner->setProgress(m_main + static_cast<int>(percent / static_cast<long>(m_files)));
    }
    void setTitle(const char* text) override { m_inner->setTitle(text); }
    PelkUtilities::HWND getWindow() override { return nullptr; }
    // Cancelling comes only from Ctrl-C as caught by CInterruptCatcher; the cancel switch and
    // question below are ignored.
    bool isCancelled() override { return CInterruptCatcher::interrupted(); }
    void enableCancel(bool) override {}
    void setCancelQuestion(const char*) override {}

private:
    PelkUtilities::RefPtr<PelkUtilities::IBuilder> m_inner;
    const size_t m_files;
    int m_count = 0;
    int m_main = 0;
    bool m_second = false;
};

// True for a yes typed on the terminal; answered is false when there is no terminal.
bool confirm(std::ostream& out, const std::string& question, bool& answered) {
    // Opens the terminal itself rather than standard input, so the answer comes from the person at
    // it even when input is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    answered = tty >= 0;
    if (tty < 0)
        return false;
    // Pending output is flushed first so the question appears after it.
    out << std::flush;
    const std::string prompt = question + " [y/N] ";
    (void)!::write(tty, prompt.data(), prompt.size());
    std::string answer;
    char c = 0;
    // Reads byte by byte until a newline, end of input or an error; a partial line without a
    // newline is still judged.
    while (::read(tty, &c, 1) == 1 && c != '\n')
        answer.push_back(c);
    ::close(tty);
    // Only y, Y, yes or Yes exactly count as yes; an empty answer or anything else means no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

class WipeCommand final : public Command {
public:
    const char* name() const override { return "wipe"; }
    const char* summary() const override { return "overwrite files 35 times and delete them"; }
    std::string help() const override {
        return "Usage: quorlin wipe PATH... [--yes]\n\n"
               "Overwrites every file 35 times (random data, then fixed patterns, then random\n"
               "data again), flushing each pass to the disk, and deletes it; folders are\n"
               "walked and deleted after their files. Symbolic links are never followed:\n"
               "a link inside a folder is deleted as a link, a link given as PATH is refused\n"
               "(with a trailing slash too), and PATH means what the system opens: in\n"
               "'link/../x' the '..' is taken from the link's target. Files that cannot be\n"
               "overwritten (no permission, a running program, a folder that cannot be read)\n"
               "are kept, listed at the end, and make the exit status 1. A file with other\n"
               "names (hard links) is overwritten for all of them; the other names remain.\n"
               "Ctrl-C stops between blocks.\n\n"
               "Overwriting reaches the blocks the file system shows; copies kept by a\n"
               "journal, by copy-on-write file systems or snapshots, or inside an SSD are\n"
               "beyond its reach.\n\n"
               "  --yes                 do not ask before starting\n";
    }

    int run(const std::vector<std::string>& args, CommandContext& context) override {
        // Accepts any number of paths and the --yes flag.
        const ParsedOptions options = parseOptions(args, {}, {"--yes"}, AnyPositional);
        if (!options.error.empty())
            return reportUsage(name(), options.error, context);
        if (options.positional.empty())
            return reportUsage(name(), "PATH is missing", context);

        PelkTools::CWipeManager manager;
        for (const std::string& path : options.positional) {
            std::error_code code;
            // symlink_status makes a dangling link count as existing; the error code keeps a
            // failed look from throwing. One missing path stops the command before anything is
            // wiped.
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, code))) {
                context.err << "quorlin wipe: '" << path << "' does not exist\n";
                return 1;
            }
            manager.importPath(path);
        }
        size_t files = 0, folders = 0;
        uint64_t bytes = 0;
        // The totals are taken over the manager's entries, not over the paths as given.
        for (const PelkTools::tWipeEntry& entry : manager.entries()) {
            entry.folder ? ++folders : ++files;
            bytes += entry.size;
        }
        // For example "3 file(s), 1.5 GB and 2 folder(s)"; the folder part appears only when there
        // are folders.
        const std::string what = std::to_string(files) + " file(s), " + formatSize(bytes) +
                                 (folders ? " and " + std::to_string(folders) + " folder(s)" : "");
        if (!options.flags.count("--yes")) {
            bool answered = false;
            if (!confirm(context.out, "Wipe " + what + " beyond recovery? Are you sure?",
                         answered)) {
                // With no terminal this is a usage error with exit code 2 that asks for --yes; a
                // "no" answer is exit code 1.
                if (!answered)
                    return reportUsage(name(), "no terminal to ask on: add --yes", context);
                context.out << "Nothing was wiped.\n";
                return 1;
            }
        }

        // Progress on standard error, and only where a person watches it.
        const bool terminal = ::isatty(STDERR_FILENO) != 0 && &context.err == &std::cerr;
        // A stream without a buffer, so everything written to it is discarded.
        std::ostream nowhere(nullptr);
        // Lives across manager.run, which sees Ctrl-C through isCancelled.
        CInterruptCatcher interrupts;
        PelkUtilities::RefPtr<PelkUtilities::IBuilder> builder(
            new CWipeConsoleBuilder(terminal ? context.err : nowhere, terminal, files));
        const PelkTools::tWipeRun run = manager.run(*builder, nullptr);
        for (const PelkTools::tWipeFailure& warning : run.warnings)
            context.err << "quorlin wipe: warning: '" << warning.path << "' " << warning.reason
                        << "\n";
        for (const PelkTools::tWipeFailure& failure : run.failures)
            context.err << "quorlin wipe: could not wipe '" << failure.path
                        << "': " << failure.reason << "\n";
        // Exit code 130 is 128 plus SIGINT's number 2; the count printed is the manager's entries
        // left after the run.
        if (!run.completed) {
            context.err << "quorlin wipe: interrupted; " << manager.entries().size()
                        << " path(s) were not wiped\n";
            return 130;
        }
        // Exit code 1 comes only after every warning and failure above has been listed.
        if (!run.failures.empty()) {
            context.err << "quorlin wipe: Some files could not be wiped\n";
            return 1;
        }
        context.out << "Wiped " << what << ".\n";
        return 0;
    }
};

} // namespace

std::unique_ptr<Command> makeWipeCommand() {
    return std::make_unique<WipeCommand>();
}

} // namespace Cli
