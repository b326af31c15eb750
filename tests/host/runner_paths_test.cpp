// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run's output and log paths under hostile use: links planted by another user,
// descriptors, files the user may not write, a log on top of another file of the run, names at
// the system's limits.
#include "tests/host/runner_process.h"
#include "tests/support/csv_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One column and one row, which a plain Echo passes on unchanged, so a written file can be
// compared with this byte for byte.
const QByteArray kTable = "id\na\n";

bool isRoot() { return ::geteuid() == 0; }

// lstat describes a link itself and not the file it leads to, so a path replaced by a link would
// be noticed.
struct stat statusOf(const QString &path) {
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// A folder of the fixture with this mode and owner.
QString makeFolder(const FileFixture &files, const QString &name, mode_t mode, uid_t owner = 0) {
    // The mode is set last and by chmod because the process's umask would trim what is given to
    // mkdir. A mode such as 01777 would otherwise lose its write bits for others.
    const QString path = files.path(name);
    const QByteArray bytes = QFile::encodeName(path);
    EXPECT_EQ(::mkdir(bytes.constData(), 0700), 0);
    EXPECT_EQ(::chown(bytes.constData(), owner, owner), 0);
    EXPECT_EQ(::chmod(bytes.constData(), mode), 0);
    return path;
}

// A file of the fixture with this content, mode and owner.
QString makeFile(FileFixture &files, const QString &name, const QByteArray &content, mode_t mode,
                 uid_t owner) {
    // The content is written before owner and mode change, so the final mode may be read-only,
    // such as 0444.
    const QString path = files.write(name, content);
    const QByteArray bytes = QFile::encodeName(path);
    EXPECT_EQ(::chown(bytes.constData(), owner, owner), 0);
    EXPECT_EQ(::chmod(bytes.constData(), mode), 0);
    return path;
}

// The fixture's folder, open to another user: a temporary folder is its owner's alone.
void openToOthers(const FileFixture &files) {
    // An empty name stands for the fixture's own folder. Without this the runner, started as
    // another user, could not even reach its input file.
    ASSERT_EQ(::chmod(QFile::encodeName(files.path(QString())).constData(), 0755), 0);
}

// Hidden and system entries are listed too, so a leftover temporary file shows up even if its name
// starts with a dot, and so does a link that leads nowhere.
QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

} // namespace

TEST(RunnerPaths, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give a link to another user";
    FileFixture files;
    const QString secret = makeFile(files, "secret.csv", "private\n", 0600, 0);
    // Everyone may create files here, but the sticky bit lets only a file's owner, the folder's
    // owner or root remove them, as in /tmp.
    const QString shared = makeFolder(files, "shared", 01777);
    const QString planted = shared + "/report.csv";
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(planted)), 0);
    // lchown gives away the link and leaves its target with root. The runner also runs as root, so
    // the target's mode of 0600 would not stop the write; the refusal has to come from who owns
    // the link.
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), kNobody, kNobody), 0);
    const QString in = files.write("in.csv", kTable);
    for (const char *option : {"--out", "--log"}) {
        SCOPED_TRACE(option);
        const RunnerResult result = runRunner({"Echo", "--in", "0=" + in, option, planted});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.lastLine().startsWith("koralith-run: " + planted + ": cannot write"))
            << result.err.toStdString();
        EXPECT_TRUE(result.lastLine().contains("Permission denied")) << result.err.toStdString();
        EXPECT_EQ(FileFixture::read(secret), "private\n");
        EXPECT_TRUE(QFileInfo(planted).isSymLink());
    }

    // A link of the user's own there leads where it points, and stays a link.
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 0, 0), 0);
    // The same link, now owned by the user who runs the program, is followed: the target receives
    // the table. The listing afterwards shows that no temporary file stayed beside the link.
    const RunnerResult own = runRunner({"Echo", "--in", "0=" + in, "--out", planted});
    EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
    EXPECT_EQ(FileFixture::read(secret), kTable);
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(entriesOf(shared), QStringList{"report.csv"});
}

TEST(RunnerPaths, APathOfADescriptorIsWrittenThroughIt) {
    FileFixture files;
    const QString in = files.write("in.csv", kTable);
    const QString appended = files.path("app.log");
    // Three names for the same thing, the runner's standard output, which the setup has opened for
    // appending to app.log.
    for (const char *path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        files.write("app.log", "earlier line\n");
        // An equal inode number afterwards proves that the file was written in place. Replacing it
        // with a new file would lose the earlier line and leave the descriptor pointing at the old
        // one.
        const ino_t inode = statusOf(appended).st_ino;
        RunnerSetup setup;
        setup.appendOutputTo = appended;
        const RunnerResult result = runRunner({"Echo", "--in", "0=" + in, "--out", path}, setup);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(FileFixture::read(appended), "earlier line\n" + kTable);
        EXPECT_EQ(statusOf(appended).st_ino, inode);
    }

    // The log as well: standard error keeps what it held, the log's lines come after.
    files.write("app.log", "earlier line\n");
    RunnerSetup setup;
    setup.appendErrorTo = appended;
    const RunnerResult logged = runRunner(
        {"Echo", "--set", "failOn=a", "--in", "0=" + in, "--log", "/dev/stderr"}, setup);
    // Here the run itself fails because Echo meets 'a', which gives 1. Paths that cannot be used
    // give 2 in the other tests.
    EXPECT_EQ(logged.exitCode, 1);
    const QString log = QString::fromUtf8(FileFixture::read(appended));
    // The token before ERROR differs from run to run, so the pattern accepts anything without
    // blanks there. Anchoring at the earlier line checks that it is still first.
    EXPECT_TRUE(QRegularExpression("^earlier line\n\\S+ ERROR found 'a'").match(log).hasMatch())
        << log.toStdString();
}

TEST(RunnerPaths, AFileTheUserMayNotWriteIsLeftAlone) {
    if (!isRoot())
        GTEST_SKIP() << "root may write any file: the runner must run as another user (setpriv)";
    FileFixture files;
    openToOthers(files);
    const QString in = files.write("in.csv", kTable);
    // The folder belongs to the user the runner runs as, who may therefore create a file in it and
    // rename it over either of the two. Folder rights alone would let the output through, so the
    // rights of the file itself have to decide.
    const QString theirs = makeFolder(files, "theirs", 0755, kNobody);
    // One file is the user's own but has no write bit, the other is root's and only readable for
    // the user.
    const struct {
        const char *name;
        mode_t mode;
        uid_t owner;
    } cases[] = {{"read-only.csv", 0444, kNobody}, {"root.csv", 0644, 0}};
    for (const auto &c : cases) {
        const QString path
            = makeFile(files, "theirs/" + QString(c.name), "kept\n", c.mode, c.owner);
        for (const char *option : {"--out", "--log"}) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            const RunnerResult result
                = runRunner({"Echo", "--in", "0=" + in, option, path}, RunnerSetup::nobody());
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_TRUE(result.lastLine().contains(path + ": cannot write"))
                << result.err.toStdString();
            EXPECT_TRUE(result.lastLine().endsWith("Permission denied"))
                << result.err.toStdString();
            EXPECT_EQ(FileFixture::read(path), "kept\n");
            // The owner would be nobody if root's file had been replaced by a new one with the
            // same content.
            EXPECT_EQ(statusOf(path).st_uid, c.owner);
        }
    }
    EXPECT_EQ(entriesOf(theirs), (QStringList{"read-only.csv", "root.csv"}));

    // What root replaces for another user stays theirs, as what `>` writes would.
    const QString given = makeFile(files, "theirs/given.csv", "old\n", 0640, kNobody);
    // This run is root's. A new file would belong to root with a default mode, so owner and the
    // mode 0640 have to be carried over from the file it replaces.
    const RunnerResult replaced = runRunner({"Echo", "--in", "0=" + in, "--out", given});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(FileFixture::read(given), kTable);
    EXPECT_EQ(statusOf(given).st_uid, kNobody);
    EXPECT_EQ(statusOf(given).st_mode & 07777, mode_t(0640));
}

TEST(RunnerPaths, ALogOnTopOfAnotherFileOfTheRunIsRefused) {
    FileFixture files;
    const QString in = files.write("in.csv", kTable);
    const QString xml = files.write("echo.xml", "<Echo/>\n");
    const QString out = files.write("out.csv", "old\n");
    const QString hardLink = files.path("hard.csv");
    // A second name for the input, with nothing in its path to show it. Comparing paths would miss
    // this case; the files themselves have to be compared.
    ASSERT_EQ(::link(QFile::encodeName(in).constData(), QFile::encodeName(hardLink)), 0);
    // Does not exist yet, so here the clash has to be found between two names without a file to
    // look at.
    const QString fresh = files.path("fresh.csv");
    const struct {
        QStringList arguments;
        QString log;
        QString what; // what the message says the log would overwrite
        QString kept; // the file that must stay as it was
    } cases[] = {
        {{"Echo", "--in", "0=" + in}, in, "the input of pin 0 (" + in + ")", in},
        {{"Echo", "--in", "0=" + in}, hardLink, "the input of pin 0 (" + in + ")", in},
        {{"--xml", xml, "--in", "0=" + in}, xml, "the element file (" + xml + ")", xml},
        {{"Echo", "--in", "0=" + in, "--out", out}, out, "--out (" + out + ")", out},
        {{"Echo", "--in", "0=" + in, "--out", fresh}, fresh, "--out (" + fresh + ")", fresh},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " --log " + c.log.toStdString());
        // Read before the run, because the point is that the refusal comes before any file is
        // opened for writing.
        const QByteArray before = FileFixture::read(c.kept);
        const RunnerResult result = runRunner(c.arguments + QStringList{"--log", c.log});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.lastLine(), "koralith-run: --log " + c.log + " is the same file as "
                                         + c.what + "; give the log a file of its own");
        EXPECT_EQ(FileFixture::read(c.kept), before);
    }
    // The refused run created neither the output nor the log under this name.
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST(RunnerPaths, LoopsFoldersAndLongNamesGetTheirReason) {
    FileFixture files;
    const QString in = files.write("in.csv", kTable);
    const QString loop = files.path("loop.csv");
    // The link names itself, relative to its own folder, so following it never arrives at a file.
    ASSERT_EQ(::symlink("loop.csv", QFile::encodeName(loop).constData()), 0);
    const RunnerResult looped = runRunner({"Echo", "--in", "0=" + in, "--out", loop});
    EXPECT_EQ(looped.exitCode, 2);
    EXPECT_EQ(looped.lastLine(),
              "koralith-run: " + loop + ": cannot write: Too many levels of symbolic links");
    EXPECT_TRUE(QFileInfo(loop).isSymLink());

    // Names up to the system's limit of 255 bytes, which leaves no room for a longer temporary
    // name beside them; one byte more fails before the run.
    const QString folder = makeFolder(files, "long", 0755);
    // 127 letters of two bytes and one of a single byte make 255, though the name has only 128
    // characters: the limit counts bytes.
    const QString utf8 = QString(127, QChar(0xe9)) + "x"; // 255 bytes: é is two
    // With the four bytes of ".csv" the plain names come to 249, 255 and 256 bytes. The first
    // leaves little room for a longer temporary name, the second none, and the last is one over
    // the limit.
    for (const QString &name : {QString(245, 'n') + ".csv", QString(251, 'n') + ".csv", utf8,
                                QString(252, 'n') + ".csv"}) {
        const int bytes = int(name.toUtf8().size());
        SCOPED_TRACE(bytes);
        const QString path = folder + "/" + name;
        const RunnerResult result = runRunner({"Echo", "--in", "0=" + in, "--out", path});
        if (bytes <= 255) {
            EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
            EXPECT_EQ(FileFixture::read(path), kTable);
        } else {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.lastLine(),
                      "koralith-run: " + path + ": cannot write: File name too long");
        }
        // Taking the output away leaves the folder empty unless something else was created in it.
        // In the failing case there is nothing to remove.
        QFile::remove(path);
        EXPECT_EQ(entriesOf(folder), QStringList()) << "a temporary file was left behind";
    }

    // Skipping here ends only the rest of the test: the checks of loops and long names above have
    // already run for every user.
    if (!isRoot())
        GTEST_SKIP() << "a folder the user may not write needs another user than root";
    openToOthers(files);
    // The reverse of the folder owned by nobody: the file is the user's to write, but the folder
    // is root's and lets others create nothing. The output would replace the file by a new one, so
    // it fails, and the message has to name the folder as the cause.
    makeFolder(files, "closed", 0755);
    const QString writable = makeFile(files, "closed/out.csv", "kept\n", 0644, kNobody);
    const RunnerResult closed
        = runRunner({"Echo", "--in", "0=" + in, "--out", writable}, RunnerSetup::nobody());
    EXPECT_EQ(closed.exitCode, 2);
    EXPECT_EQ(closed.lastLine(), "koralith-run: " + writable
                                     + ": cannot write: the file may be written, but it is "
                                       "replaced by a new file and its folder "
                                     + files.path("closed")
                                     + " takes no new file: Permission denied");
    EXPECT_EQ(FileFixture::read(writable), "kept\n");
}
