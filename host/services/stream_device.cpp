// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/stream_device.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The interruption: a pipe that becomes readable for good, which every wait also polls.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
std::atomic<bool> g_interrupted{false};

// Made before the first read, not in the signal handler, which may only write to it.
void prepareInterruption() {
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // reads then wait without it; the flag still ends them between reads
        g_wakeRead.store(ends[0]);
        g_wakeWrite.store(ends[1]);
    });
}

} // namespace

void interruptStreamReads() {
    g_interrupted.store(true);
    const int wake = g_wakeWrite.load();
    if (wake >= 0) {
        const char byte = 1;
        if (::write(wake, &byte, 1) < 0) {
            // Full already: the wake is there.
        }
    }
}

StreamDevice::StreamDevice(int descriptor, bool owned) : m_descriptor(descriptor), m_owned(owned) {
    prepareInterruption();
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

StreamDevice::~StreamDevice() {
    if (m_owned)
        ::close(m_descriptor);
}

qint64 StreamDevice::readData(char *data, qint64 maxSize) {
    while (!g_interrupted.load()) {
        pollfd waits[2] = {{m_descriptor, POLLIN, 0}, {g_wakeRead.load(), POLLIN, 0}};
        if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        if (waits[1].revents != 0)
            break;
        // Readable, at its end (POLLHUP), or in error: read() tells which.
        const ssize_t got = ::read(m_descriptor, data, std::size_t(maxSize));
        if (got >= 0)
            return got;
        if (errno == EINTR || errno == EAGAIN)
            continue; // a signal, or a descriptor left non-blocking that had nothing after all
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    setErrorString(QStringLiteral("the reading was interrupted"));
    return -1;
}
