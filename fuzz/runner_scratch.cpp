// SPDX-License-Identifier: LicenseRef-Koralith
#include "fuzz/runner_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owner given to the planted link when the harness runs as root, so that the link belongs to
// another user.
constexpr uid_t kNobody = 65534;
const char kTable[] = "id,x\na,1\nb,2\nc,4\n";

// The chmod comes after the write, so the mode is exact whatever the umask, and a 0444 file can
// still be filled first.
void writeFile(const std::string &path, const std::string &content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// For calls that set errno: perror adds its reason to the label before the abort.
void mustWork(bool worked, const char *what) {
    if (!worked) {
        std::perror(what);
        std::abort();
    }
}

} // namespace

RunnerScratch::RunnerScratch() {
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // path afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/koralith-fuzz-XXXXXX";
    mustWork(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_root = pattern;
    // mkdtemp makes the folder 0700; 0755 lets other users reach what is inside.
    mustWork(::chmod(m_root.c_str(), 0755) == 0, "chmod");
    layOut();
}

RunnerScratch::~RunnerScratch() { remove(); }

// May run twice: the cleared root and the -1 descriptor make a second call do nothing.
void RunnerScratch::remove() {
    if (m_pipeReader >= 0)
        ::close(m_pipeReader);
    m_pipeReader = -1;
    if (m_root.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored); // links are removed, not followed
    m_root.clear();
}

// The root itself stays, so paths that placeholder() gave out before a reset still hold after it.
void RunnerScratch::reset() {
    if (m_pipeReader >= 0)
        ::close(m_pipeReader);
    m_pipeReader = -1;
    for (const auto &entry : std::filesystem::directory_iterator(m_root))
        std::filesystem::remove_all(entry.path());
    layOut();
}

// Needs an empty root: link, symlink, mkdir and mkfifo all fail on a name that exists, and
// mustWork then aborts.
void RunnerScratch::layOut() {
    writeFile(path("in.csv"), kTable);
    writeFile(path("stdin.csv"), kTable);
    writeFile(path("out.csv"), "old table\n");
    writeFile(path("element.xml"),
              "<KNN k='1' primaryKey='id'><StringList><s>x</s></StringList></KNN>\n");
    writeFile(path("read-only.csv"), "read only\n", 0444);
    writeFile(path("stdout.txt"), kEarlier);
    writeFile(path("stderr.txt"), kEarlier);
    // Both names share one inode, so a write through either changes both.
    mustWork(::link(path("in.csv").c_str(), path("hard.csv").c_str()) == 0, "link");
    mustWork(::symlink("out.csv", path("link.csv").c_str()) == 0, "symlink");
    // A link to itself: following it fails with ELOOP, while lstat and readlink still work.
    mustWork(::symlink("loop.csv", path("loop.csv").c_str()) == 0, "symlink");
    mustWork(::symlink("missing.csv", path("dangling.csv").c_str()) == 0, "symlink");
    mustWork(::mkdir(path("folder").c_str(), 0755) == 0, "mkdir");
    writeFile(path("folder/inner.csv"), kTable);
    mustWork(::mkdir(path("tmp").c_str(), 0700) == 0, "mkdir");
    mustWork(::mkdir(path("secret").c_str(), 0700) == 0, "mkdir");
    writeFile(path("secret/private.csv"), kPrivate, 0600);
    // The umask filters mkdir's mode, so chmod sets the sticky, world-writable 01777 in a second
    // step.
    mustWork(::mkdir(path("shared").c_str(), 0700) == 0
                 && ::chmod(path("shared").c_str(), 01777) == 0,
             "mkdir");
    mustWork(::symlink("../secret/private.csv", path("shared/planted").c_str()) == 0, "symlink");
    // lchown changes the link, not the private file it leads to. Without root the flag stays
    // false, and the check of that file's content is skipped.
    m_foreignLink
        = ::geteuid() == 0 && ::lchown(path("shared/planted").c_str(), kNobody, kNobody) == 0;
    mustWork(::mkfifo(path("pipe").c_str(), 0600) == 0, "mkfifo");
    // O_NONBLOCK lets this open return with no writer present. While the read end is held, opening
    // the pipe for writing does not block; O_CLOEXEC keeps the descriptor out of the runner.
    m_pipeReader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    mustWork(m_pipeReader >= 0, "open");
}

// An unknown name gives an empty string and leaves *device unset; expand() then drops the input.
std::string RunnerScratch::placeholder(const std::string &name, bool *device) const {
    // The long names are 251 + 4 = 255 and 252 + 4 = 256 bytes, either side of Linux's usual limit
    // for one name.
    static const std::map<std::string, std::string> kEntries = {
        {"in", "in.csv"},
        {"out", "out.csv"},
        {"new", "new.csv"},
        {"xml", "element.xml"},
        {"ro", "read-only.csv"},
        {"hard", "hard.csv"},
        {"link", "link.csv"},
        {"loop", "loop.csv"},
        {"dangling", "dangling.csv"},
        {"folder", "folder"},
        {"inner", "folder/inner.csv"},
        {"shared", "shared"},
        {"sharednew", "shared/new.csv"},
        {"planted", "shared/planted"},
        {"pipe", "pipe"},
        {"long255", std::string(251, 'n') + ".csv"},
        {"long256", std::string(252, 'n') + ".csv"},
    };
    static const std::map<std::string, std::string> kDevices = {
        {"null", "/dev/null"},        {"full", "/dev/full"}, {"stdout", "/dev/stdout"},
        {"stderr", "/dev/stderr"},    {"fd1", "/dev/fd/1"},  {"fd2", "/dev/fd/2"},
        {"proc1", "/proc/self/fd/1"},
    };
    if (const auto entry = kEntries.find(name); entry != kEntries.end()) {
        *device = false;
        return path(entry->second);
    }
    if (const auto found = kDevices.find(name); found != kDevices.end()) {
        *device = true;
        return found->second;
    }
    return std::string();
}

// Keys are relative to the root, such as "folder/inner.csv". Links to folders are listed but not
// entered.
std::map<std::string, RunnerScratch::Entry> RunnerScratch::entries() const {
    std::map<std::string, Entry> entries;
    for (const auto &item : std::filesystem::recursive_directory_iterator(m_root)) {
        const std::string full = item.path().string();
        struct stat status;
        // lstat describes a link itself, so dangling and looping links are recorded too.
        if (::lstat(full.c_str(), &status) != 0)
            continue;
        Entry entry;
        entry.inode = status.st_ino;
        if (S_ISLNK(status.st_mode)) {
            entry.kind = 'l';
            std::vector<char> target(4096);
            const ssize_t size = ::readlink(full.c_str(), target.data(), target.size());
            // readlink adds no terminating zero, so its result sets the length; a failure leaves
            // the content empty.
            entry.content.assign(target.data(), size > 0 ? std::size_t(size) : 0);
        } else if (S_ISDIR(status.st_mode)) {
            entry.kind = 'd';
        } else if (S_ISFIFO(status.st_mode)) {
            // Only the kind is kept, as opening the pipe to read it could block.
            entry.kind = 'p';
        } else if (S_ISREG(status.st_mode)) {
            entry.kind = 'f';
            entry.content = readFile(full);
        }
        entries[full.substr(m_root.size() + 1)] = entry;
    }
    return entries;
}
