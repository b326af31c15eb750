// SPDX-License-Identifier: LicenseRef-Koralith
// A scratch folder holding every kind of path a run of koralith-run may be given.
#pragma once

#include <map>
#include <string>

#include <sys/types.h>

/// Made afresh for each run (reset()): tables, an element file, a read-only file, the user's own
/// link, a loop of links, a link to nothing, a hard link, a folder, a named pipe with a reader, a
/// sticky folder anyone may write with a link planted there by another user (when root can give
/// it one) to a private file, names at the length limit, and the files that stand for the run's
/// standard input, output and error. Placeholders ("@out") name them in an argument vector;
/// besides its own entries only devices are named (/dev/null, /dev/stdout, ...), so a run never
/// writes outside the folder. The folder and everything in it go with the object.
class RunnerScratch {
public:
    RunnerScratch();
    ~RunnerScratch();
    RunnerScratch(const RunnerScratch &) = delete;
    RunnerScratch &operator=(const RunnerScratch &) = delete;

    /// Lays the entries out again, as at the start.
    void reset();
    /// Removes the folder now (before an abort, which runs no destructor).
    void remove();

    const std::string &root() const { return m_root; }
    /// The path that placeholder names (without its '@'), or empty for none. device: whether it
    /// names a device, which nothing may follow in an argument.
    std::string placeholder(const std::string &name, bool *device) const;
    /// The path of an entry of the folder.
    std::string path(const std::string &entry) const { return m_root + '/' + entry; }

    /// What an entry is: its kind, inode, and content or link target.
    struct Entry {
        char kind = '?'; // f file, d folder, l link, p pipe
        ino_t inode = 0;
        std::string content;
    };
    /// Every entry under the folder, by its path relative to it.
    std::map<std::string, Entry> entries() const;
    /// Whether the planted link belongs to another user (only root can give it one).
    bool linkIsForeign() const { return m_foreignLink; }

    /// The content the private file the planted link points at must keep.
    static constexpr const char *kPrivate = "private\n";
    /// What the files of standard output and error start with, and must keep.
    static constexpr const char *kEarlier = "earlier line\n";

private:
    void layOut();

    std::string m_root;
    int m_pipeReader = -1; // keeps the named pipe's writers from waiting
    bool m_foreignLink = false;
};
