// SPDX-License-Identifier: LicenseRef-Koralith
// Tables in gzip or zstd files: told by their first bytes when read, by their name when written,
// and streamed through the codec a block at a time, never whole.
#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

enum class Compression { None, Gzip, Zstd };

/// The compression whose magic number bytes start with; None once they cannot start any. A
/// UTF-8 table never starts so: both magic numbers hold a byte no text starts with.
Compression compressionOf(const char *bytes, std::size_t size);
/// Whether size bytes that start as bytes do may still start a magic number (fewer bytes than it
/// has, all of them its own): the caller reads on before it decides.
bool mayStartMagic(const char *bytes, std::size_t size);
/// The compression a file's name asks for: ".gz" gzip, ".zst" zstd, anything else none.
Compression compressionOfName(const QString &path);
/// "gzip" or "zstd", as messages name them.
QString compressionName(Compression compression);

/// Reads the decompressed bytes of inner, which it owns. Each read decompresses only what fills
/// the caller's buffer, so memory stays that of the codec's window whatever the data expands to.
/// Members (gzip) and frames (zstd) that follow one another are one stream, as the command-line
/// tools read them. Damaged data, data cut short and bytes after the last member fail the read,
/// with the reason in errorString().
class DecompressingDevice : public QIODevice {
public:
    static std::unique_ptr<DecompressingDevice> create(Compression compression,
                                                       std::unique_ptr<QIODevice> inner);
    ~DecompressingDevice() override;

    bool isSequential() const override { return true; }

protected:
    explicit DecompressingDevice(std::unique_ptr<QIODevice> inner);

    /// Decodes from the input at m_in[m_inPos, m_inSize) into out[0, *outSize); sets *outSize to
    /// what it wrote, advances m_inPos and sets *memberEnded when the member (gzip) or frame
    /// (zstd) came to its end. False with *error when the data is damaged.
    virtual bool decode(char *out, std::size_t *outSize, bool *memberEnded, QString *error) = 0;
    /// Gets ready for the member that follows an ended one.
    virtual void nextMember() = 0;
    virtual QString codecName() const = 0;

    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

    std::vector<char> m_in;
    std::size_t m_inPos = 0;
    std::size_t m_inSize = 0;

private:
    /// Reads more of inner into m_in; 0 at its end, -1 when it fails.
    qint64 refill();
    bool failed(const QString &reason);

    std::unique_ptr<QIODevice> m_inner;
    bool m_innerEnded = false;
    bool m_begun = false;         // a member was started
    bool m_betweenMembers = true; // none is open: the stream may end here
    bool m_outputPending = false; // the last read filled its buffer: the codec may hold more
    bool m_failed = false;
};

/// Writes the compressed form of what is written to it into target, which it does not own, a
/// block at a time. finish() writes the end of the stream; without it the stream is cut.
class CompressingDevice : public QIODevice {
public:
    static std::unique_ptr<CompressingDevice> create(Compression compression, QIODevice *target);
    ~CompressingDevice() override;

    bool isSequential() const override { return true; }
    /// Compresses what is left and writes the stream's end; false with errorString().
    virtual bool finish() = 0;

protected:
    explicit CompressingDevice(QIODevice *target);
    qint64 readData(char *, qint64) override { return -1; }
    /// Writes out[0, size) to the target; false (with errorString()) when it fails.
    bool deliver(const char *bytes, std::size_t size);

    std::vector<char> m_out;

private:
    QIODevice *m_target;
};
