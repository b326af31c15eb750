// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/runner_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

namespace {

// Runs koralith-run as a child process and reports its time, peak memory and log. The executable
// is looked up in the directory of the running program, and its processor set is a subset of the
// one this process holds. Affinity, thread count and silenced output are set between fork and
// exec, so they reach the runner while the parent's own settings stay as they were. The parent
// then waits, takes the figures from the kernel and reads the log file.
std::string besideThisProgram(const char *name) {
    char path[4096];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = size > 0 ? std::string(path, std::size_t(size)) : std::string();
    // With "/opt/b/bench" this keeps "/opt/b/"; if the link can't be read, self is empty, rfind
    // gives npos, npos + 1 wraps to 0, and the bare name remains.
    return self.substr(0, self.rfind('/') + 1) + name;
}

/// The first n processors of the set this process may use.
cpu_set_t firstProcessors(int n) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    // From allowed processors {2, 3, 6, 7}, n = 2 picks {2, 3}; an n above the allowed count picks
    // them all.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return chosen;
}

} // namespace

int availableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

RunnerProcess runKoralith(const std::vector<std::string> &arguments, int processors,
                          const std::string &logPath) {
    const std::string runner = besideThisProgram("koralith-run");
    std::vector<std::string> words{runner};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--quiet", "--log", logPath});
    // These pointers borrow the strings in words, which must stay unchanged until execv.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const cpu_set_t cpus = firstProcessors(processors);
    const std::string threads = std::to_string(processors);

    RunnerProcess result;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        sched_setaffinity(0, sizeof cpus, &cpus);
        setenv("OMP_NUM_THREADS", threads.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(runner.c_str(), argv.data());
        // Reached only when execv fails; status 127 makes the parent report exited as false.
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        // The clock started before fork, so process start-up counts too.
        result.seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        result.peakKilobytes = usage.ru_maxrss;
    }
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);)
        result.log.push_back(line);
    return result;
}

} // namespace bench
