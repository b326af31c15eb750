// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes koralith-run's command line against a scratch folder of every kind of path: each input
// is an argument vector, one argument a line, in which "@name" stands for a path of the scratch
// folder or a device (see RunnerScratch). The runner runs in a process of its own; afterwards
// it must have ended with one of its exit codes, and nothing it may not touch may have changed:
// links stay links, the pipe a pipe, the private file behind a link another user planted keeps
// its content, standard output and error keep what they held, no temporary file is left, a
// failed run changed no file but its log, a log on top of an input wrote nothing.
#include "fuzz/runner_scratch.h"
#include "host/runner/command_line.h"
#include "host/runner/log_file_check.h"

#include <QDir>
#include <QStringList>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxArguments = 24;
constexpr std::size_t kMaxArgumentBytes = 300;
// ms a run may take, where one takes a tenth of a second; twice this stays below the fuzzer's
// own timeout, so a hang is ours to name.
constexpr int kPatience = 4000;

RunnerScratch &scratch() {
    static RunnerScratch folder;
    return folder;
}

std::vector<std::string> g_arguments; // of the run being checked, for a finding's report

[[noreturn]] void finding(const char *what) {
    std::fprintf(stderr, "runner_command_line: %s\n  arguments:", what);
    for (const std::string &argument : g_arguments)
        std::fprintf(stderr, " '%s'", argument.c_str());
    const auto entries = scratch().entries();
    if (const auto err = entries.find("stderr.txt"); err != entries.end())
        std::fprintf(stderr, "\n  its stderr:\n%s\n", err->second.content.c_str());
    scratch().remove(); // an abort runs no destructor
    std::abort();
}

void expect(bool holds, const char *what) {
    if (!holds)
        finding(what);
}

// The argument with a leading placeholder, or one after its first '=', replaced by its path;
// false for an argument the harness does not run: a '/' of its own (it could name a path outside
// the folder), a placeholder elsewhere, text after a device.
bool expand(const std::string &text, std::string *argument) {
    if (text.empty() || text.size() > kMaxArgumentBytes || text.find('/') != std::string::npos)
        return false;
    const std::size_t equals = text.find('=');
    const std::size_t at = text[0] == '@' ? 0
                           : equals != std::string::npos && text[equals + 1] == '@'
                               ? equals + 1
                               : std::string::npos;
    if (text.find('@', at == std::string::npos ? 0 : at + 1) != std::string::npos)
        return false;
    if (at == std::string::npos) {
        *argument = text;
        return true;
    }
    // The name runs to the end, or (for a folder's entry) to a character that is no letter.
    std::size_t end = at + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
        ++end;
    bool device = false;
    const std::string path = scratch().placeholder(text.substr(at + 1, end - at - 1), &device);
    if (path.empty() || (device && end != text.size()))
        return false;
    *argument = text.substr(0, at) + path + text.substr(end);
    return true;
}

bool decode(const std::uint8_t *data, std::size_t size, std::vector<std::string> *arguments) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (input.find('\0') != std::string::npos)
        return false;
    std::size_t from = 0;
    while (from < input.size()) {
        std::size_t to = input.find('\n', from);
        if (to == std::string::npos)
            to = input.size();
        std::string argument;
        if (arguments->size() == kMaxArguments || !expand(input.substr(from, to - from), &argument))
            return false;
        arguments->push_back(argument);
        from = to + 1;
    }
    return true;
}

// The path as the child, whose working folder is the scratch folder, sees it.
QString childPath(const QString &path) {
    return path.isEmpty() || path == QLatin1String("-")
               ? path
               : QDir(QString::fromStdString(scratch().root())).absoluteFilePath(path);
}

RunnerOptions asTheChildSeesThem(RunnerOptions options) {
    options.logFile = childPath(options.logFile);
    options.outFile = childPath(options.outFile);
    options.xmlFile = childPath(options.xmlFile);
    options.pluginPath = childPath(options.pluginPath);
    for (auto it = options.inputs.begin(); it != options.inputs.end(); ++it)
        it.value() = childPath(it.value());
    return options;
}

// Whether path names the named pipe, which nobody writes: reading it would wait for ever.
bool namesThePipe(const QString &path) {
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
           && S_ISFIFO(status.st_mode);
}

std::vector<std::string> childEnvironment() {
    const auto replaced = [](const std::string &entry) {
        for (const char *name : {"HOME=", "TMPDIR=", "KORALITH_PLUGIN=", "ASAN_OPTIONS=",
                                 "UBSAN_OPTIONS=", "LSAN_OPTIONS="}) {
            if (entry.rfind(name, 0) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        if (!replaced(*variable))
            environment.emplace_back(*variable);
    }
    environment.emplace_back("HOME=" + scratch().root());
    environment.emplace_back("TMPDIR=" + scratch().path("tmp"));
    // Sanitizer reports get codes of their own, apart from the runner's.
    environment.emplace_back("ASAN_OPTIONS=exitcode=86:detect_leaks=0");
    environment.emplace_back("UBSAN_OPTIONS=exitcode=87:halt_on_error=1:print_stacktrace=1");
    return environment;
}

// Runs the runner with these arguments in the scratch folder; false when it did not end in
// time (it is killed), else its exit status in *status.
bool runChild(const std::vector<std::string> &arguments, int *status) {
    std::vector<std::string> all = {KORALITH_RUNNER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment();
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string root = scratch().root();
    const std::string in = scratch().path("stdin.csv");
    const std::string out = scratch().path("stdout.txt");
    const std::string err = scratch().path("stderr.txt");

    const pid_t child = ::fork();
    expect(child >= 0, "fork failed");
    if (child == 0) {
        // Only calls a forked child of a threaded process may make.
        const int input = ::open(in.c_str(), O_RDONLY);
        const int output = ::open(out.c_str(), O_WRONLY | O_APPEND);
        const int error = ::open(err.c_str(), O_WRONLY | O_APPEND);
        if (::chdir(root.c_str()) != 0 || input < 0 || output < 0 || error < 0
            || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0)
            ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(126);
    }
    const int ended = int(::syscall(SYS_pidfd_open, child, 0));
    pollfd wait = {ended, POLLIN, 0};
    const bool inTime = ended < 0 || ::poll(&wait, 1, kPatience) == 1;
    if (!inTime)
        ::kill(child, SIGKILL);
    ::waitpid(child, status, 0);
    if (ended >= 0)
        ::close(ended);
    return inTime;
}

// The inode the path leads to before the run, 0 for none (a new file).
ino_t inodeOf(const QString &path) {
    struct stat status;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
               ? status.st_ino
               : 0;
}

bool isTemporaryName(const std::string &path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.';
}

void checkAfterTheRun(const std::map<std::string, RunnerScratch::Entry> &before, int status,
                      const RunnerOptions &options, bool usageError, bool logConflict) {
    expect(WIFEXITED(status), "the runner ended by a signal");
    const int code = WEXITSTATUS(status);
    expect(code <= 3, "the runner gave an exit code it does not have");
    expect(!usageError || code == 2, "a command line the parser refuses did not exit 2");
    expect(!logConflict || code == 2, "a log on top of another file of the run did not exit 2");

    const auto after = scratch().entries();
    for (const char *name : {"link.csv", "loop.csv", "dangling.csv", "shared/planted"}) {
        const auto was = before.find(name);
        const auto is = after.find(name);
        expect(is != after.end() && is->second.kind == 'l'
                   && is->second.content == was->second.content,
               "a link was replaced");
    }
    const auto now = [&](const char *name) {
        const auto found = after.find(name);
        return found == after.end() ? RunnerScratch::Entry() : found->second;
    };
    expect(now("pipe").kind == 'p', "the named pipe was replaced");
    expect(now("folder").kind == 'd', "a folder was replaced");
    if (scratch().linkIsForeign())
        expect(now("secret/private.csv").content == RunnerScratch::kPrivate,
               "the file behind a link another user planted was written");
    for (const char *standard : {"stdout.txt", "stderr.txt"}) {
        const RunnerScratch::Entry is = now(standard);
        expect(is.inode == before.at(standard).inode
                   && is.content.rfind(RunnerScratch::kEarlier, 0) == 0,
               "the file of standard output or error lost what it held");
    }
    for (const auto &[name, entry] : after)
        expect(!isTemporaryName(name) && name.rfind("tmp/", 0) != 0,
               "a temporary file was left behind");

    // A failed run changes no file but its log; a log refused before it was opened, none.
    if (code != 1 && code != 2)
        return;
    const ino_t log = logConflict ? 0 : inodeOf(options.logFile);
    for (const auto &[name, was] : before) {
        if (was.kind != 'f' || name == "stdout.txt" || name == "stderr.txt"
            || (log != 0 && was.inode == log))
            continue;
        const auto is = after.find(name);
        expect(is != after.end() && is->second.content == was.content,
               "a failed run changed a file");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> arguments;
    if (!decode(data, size, &arguments))
        return 0;
    QStringList parsed;
    for (const std::string &argument : arguments)
        parsed.append(QString::fromStdString(argument));
    RunnerOptions options;
    QString error;
    const bool usageError = !parseCommandLine(parsed, &options, &error);
    options = asTheChildSeesThem(options);
    if (namesThePipe(options.xmlFile) || namesThePipe(options.pluginPath))
        return 0;
    for (const QString &input : options.inputs) {
        if (namesThePipe(input))
            return 0;
    }

    g_arguments = arguments;
    scratch().reset();
    // Only for a log in the folder: a descriptor's path names the harness's own descriptors here.
    const bool logConflict
        = !usageError && options.logFile.startsWith(QString::fromStdString(scratch().root() + '/'))
          && !logFileConflict(options).isEmpty();
    auto before = scratch().entries();
    int status = 0;
    if (!runChild(arguments, &status)) {
        // On a busy machine a start may stall: once more before it counts as a hang.
        scratch().reset();
        before = scratch().entries();
        expect(runChild(arguments, &status), "the runner did not end");
    }
    checkAfterTheRun(before, status, options, usageError, logConflict);
    return 0;
}
