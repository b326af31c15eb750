// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/cbc_model.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

namespace {

// Solves an instance to proven optimality by passing it to cbc as text files. solveWithCbc makes a
// temporary directory, has writeModel put the LP file there, forks and executes cbc, and calls
// readSolution only after an exit with status 0. The variable names join the two ends:
// writeModel's x3_7 is what readSolution scans to give customer 3 product 7, so the format must
// change in both. Files and directory are removed before returning, also when cbc fails.
bool writeModel(const LoadedInstance &loaded, int X, const std::string &path) {
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    const int C = loaded.problem.nCustomers;
    const int P = loaded.problem.nProducts;
    // cbc minimises; every ER goes in negated, at full double precision.
    std::fprintf(out, "Minimize\n obj:");
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < P; ++p) {
            const double er = loaded.er(c, p);
            // Sign and magnitude go out apart: an ER of 2.5 becomes "- 2.5 x0_1", one of -0.5
            // becomes "+ 0.5 x0_1".
            std::fprintf(out, "\n %c %.17g x%d_%d", er < 0.0 ? '+' : '-', std::fabs(er), c, p);
        }
    std::fprintf(out, "\nSubject To\n");
    for (int c = 0; c < C; ++c) {
        std::fprintf(out, " n%d:", c);
        for (int p = 0; p < P; ++p)
            std::fprintf(out, " + x%d_%d", c, p);
        // With X = 3 a customer gets exactly 3 products (y = 1) or none (y = 0), nothing between.
        std::fprintf(out, " - %d y%d = 0\n", X, c);
        // Redundant for whole numbers, but tighter for the relaxation: with X = 3, one x at 1 and
        // y at 1/3 satisfies the row above and is cut off here.
        for (int p = 0; p < P; ++p)
            std::fprintf(out, " u%d_%d: x%d_%d - y%d <= 0\n", c, p, c, p, c);
    }
    for (int p = 0; p < P; ++p) {
        std::fprintf(out, " q%d:", p);
        for (int c = 0; c < C; ++c)
            std::fprintf(out, "\n + x%d_%d", c, p);
        std::fprintf(out, " <= %d\n", loaded.maxQuantities[std::size_t(p)]);
    }
    std::fprintf(out, "Binary\n");
    for (int c = 0; c < C; ++c) {
        for (int p = 0; p < P; ++p)
            std::fprintf(out, " x%d_%d\n", c, p);
        std::fprintf(out, " y%d\n", c);
    }
    std::fprintf(out, "End\n");
    // Buffered text may reach the disk only now, so a failed close also counts as a failed write.
    return std::fclose(out) == 0;
}

/// Reads the x values at 1 from cbc's solution file; false unless the first line says Optimal.
bool readSolution(const std::string &path, int C, Assignment &assignment) {
    std::FILE *in = std::fopen(path.c_str(), "r");
    if (!in)
        return false;
    char line[512];
    const bool optimal = std::fgets(line, sizeof line, in) && std::strncmp(line, "Optimal", 7) == 0;
    assignment.assign(std::size_t(C), {});
    int index = 0, c = 0, p = 0;
    char name[128];
    double value = 0.0, reducedCost = 0.0;
    while (std::fgets(line, sizeof line, in)) {
        if (std::sscanf(line, "%d %127s %lf %lf", &index, name, &value, &reducedCost) < 3)
            continue;
        // Solver values are floating point, so 0.9999999 counts as 1. The y rows fail the name
        // pattern and drop out.
        if (value > 0.5 && std::sscanf(name, "x%d_%d", &c, &p) == 2 && c >= 0 && c < C)
            assignment[std::size_t(c)].push_back(p);
    }
    std::fclose(in);
    return optimal;
}

} // namespace

PeerResult solveWithCbc(const LoadedInstance &loaded, int nAds, double timeLimit) {
    PeerResult result;
    char directory[] = "/tmp/assignment_cbc_XXXXXX";
    if (!mkdtemp(directory))
        return result;
    const std::string model = std::string(directory) + "/model.lp";
    const std::string solution = std::string(directory) + "/solution.txt";
    const std::string log = std::string(directory) + "/cbc.log";
    if (writeModel(loaded, nAds, model)) {
        const std::string seconds = std::to_string(timeLimit);
        const auto start = std::chrono::steady_clock::now();
        // Buffered output would otherwise be written twice, once by the child.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0)
                dup2(out, STDOUT_FILENO);
            execlp("cbc", "cbc", model.c_str(), "threads", "1", "sec", seconds.c_str(), "solve",
                   "solution", solution.c_str(), static_cast<char *>(nullptr));
            // Reached only when execlp fails; status 127 makes the parent's check fail, and _Exit
            // skips the parent's exit handlers.
            std::_Exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child; a failed fork (-1) stops at the first test.
        if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status)
            && WEXITSTATUS(status) == 0) {
            result.seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.peakKilobytes = usage.ru_maxrss;
            result.solved = readSolution(solution, loaded.problem.nCustomers, result.assignment);
        }
    }
    std::remove(model.c_str());
    std::remove(solution.c_str());
    std::remove(log.c_str());
    // rmdir takes only an empty directory, hence the removals first.
    rmdir(directory);
    return result;
}

} // namespace bench
