// SPDX-License-Identifier: LicenseRef-Koralith
// Reading a pipe, a terminal or another stream as its bytes come, in a wait a Ctrl-C can end.
#pragma once

#include <QIODevice>

/// Each read takes what one read() of the system gives (a pipe's bytes as they come, not a
/// buffer's worth), so the rows of a slow writer reach the operator one by one. A read that
/// would wait for bytes waits in poll() beside the process's interruption (see
/// interruptStreamReads), and fails with "the reading was interrupted" once that came.
class StreamDevice : public QIODevice {
public:
    /// Reads descriptor, which it closes at the end when owned; opened for reading.
    StreamDevice(int descriptor, bool owned);
    ~StreamDevice() override;
    StreamDevice(const StreamDevice &) = delete;
    StreamDevice &operator=(const StreamDevice &) = delete;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int m_descriptor;
    bool m_owned;
};

/// Ends every wait of a StreamDevice for bytes, now and for the rest of the process: a run that
/// is stopped must not wait for a writer that may never come. Safe in a signal handler.
void interruptStreamReads();
