// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/compressed_stream.h"

#include "host/services/compression_codecs.h"

#include <algorithm>
#include <cstring>

namespace {

// Recognises gzip and zstd data and runs the block-by-block loops around their codecs. For
// reading, readData refills m_in from the inner device, hands it to the codec's decode and tracks
// where members begin and end, so that a normal end can be told from a truncated one. For writing,
// deliver passes a codec's output on to the target device. The create functions choose the codec
// and open the device, and both directions use buffers of this size, 131072 bytes.
constexpr std::size_t kInputChunk = std::size_t(1) << 17;

constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};

template <std::size_t N>
bool startsWith(const char *bytes, std::size_t size, const unsigned char (&magic)[N]) {
    // The length is checked first, so memcmp never reads past the given bytes.
    return size >= N && std::memcmp(bytes, magic, N) == 0;
}

// The first size bytes are those of magic, and it has more.
template <std::size_t N>
bool startOf(const char *bytes, std::size_t size, const unsigned char (&magic)[N]) {
    // A complete magic number is not a start: that case belongs to compressionOf.
    return size < N && std::memcmp(bytes, magic, size) == 0;
}

} // namespace

Compression compressionOf(const char *bytes, std::size_t size) {
    if (startsWith(bytes, size, kGzipMagic))
        return Compression::Gzip;
    if (startsWith(bytes, size, kZstdMagic))
        return Compression::Zstd;
    return Compression::None;
}

// With 0x28 0xb5 alone, compressionOf says None but this says true, so the answer is not final; a
// third byte other than 0x2f makes it false, and None stands.
bool mayStartMagic(const char *bytes, std::size_t size) {
    return size == 0 || startOf(bytes, size, kGzipMagic) || startOf(bytes, size, kZstdMagic);
}

// The match is case-sensitive: "a.csv.gz" is gzip, "a.csv.GZ" is none.
Compression compressionOfName(const QString &path) {
    if (path.endsWith(QLatin1String(".gz")))
        return Compression::Gzip;
    if (path.endsWith(QLatin1String(".zst")))
        return Compression::Zstd;
    return Compression::None;
}

QString compressionName(Compression compression) {
    switch (compression) {
    case Compression::Gzip:
        return QStringLiteral("gzip");
    case Compression::Zstd:
        return QStringLiteral("zstd");
    case Compression::None:
        break;
    }
    return QStringLiteral("none");
}

// Whatever is not Gzip gets the zstd codec, so callers must sort out None beforehand. Only the new
// device is opened here; inner must already be open for reading.
std::unique_ptr<DecompressingDevice> DecompressingDevice::create(Compression compression,
                                                                 std::unique_ptr<QIODevice> inner) {
    std::unique_ptr<DecompressingDevice> device = compression == Compression::Gzip
                                                      ? gzipDecompressor(std::move(inner))
                                                      : zstdDecompressor(std::move(inner));
    device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return device;
}

DecompressingDevice::DecompressingDevice(std::unique_ptr<QIODevice> inner)
    : m_in(kInputChunk), m_inner(std::move(inner)) {}

DecompressingDevice::~DecompressingDevice() = default;

bool DecompressingDevice::failed(const QString &reason) {
    // The failure is permanent: later reads return -1 without calling the codec again.
    m_failed = true;
    setErrorString(reason);
    return false;
}

// Called only when m_in is used up, so resetting both positions loses no input.
qint64 DecompressingDevice::refill() {
    m_inPos = 0;
    m_inSize = 0;
    if (m_innerEnded)
        return 0;
    const qint64 got = m_inner->read(m_in.data(), qint64(m_in.size()));
    if (got < 0) {
        failed(m_inner->errorString());
        return -1;
    }
    // A read of 0 bytes is taken as the end for good, so inner must not return 0 merely because
    // data has yet to arrive.
    if (got == 0)
        m_innerEnded = true;
    m_inSize = std::size_t(got);
    return got;
}

qint64 DecompressingDevice::readData(char *data, qint64 maxSize) {
    if (m_failed)
        return -1;
    // A read returns 0 only at the end: a member's header gives no bytes, so it reads on.
    while (maxSize > 0) {
        // A codec that filled the last buffer may hold more output without new input; asking the
        // input first could wait on a pipe for bytes that are not needed, or end early.
        const bool outputPending = m_outputPending;
        if (m_inPos == m_inSize && !outputPending) {
            const qint64 got = refill();
            if (got < 0)
                return -1;
            if (got == 0) {
                // The flag starts out true, so an empty input reads as an empty stream and not as
                // one cut short.
                if (m_betweenMembers)
                    return 0;
                failed(QStringLiteral("the %1 data ends early (is the file cut short?)")
                           .arg(codecName()));
                return -1;
            }
        }
        if (m_betweenMembers) {
            // The first member needs no reset; nextMember is for those that follow it.
            if (m_begun)
                nextMember();
            m_begun = true;
            m_betweenMembers = false;
        }
        // Goes in as the room in data and comes back as the number of bytes written.
        std::size_t produced = std::size_t(maxSize);
        bool memberEnded = false;
        QString error;
        const std::size_t before = m_inPos;
        if (!decode(data, &produced, &memberEnded, &error)) {
            failed(QStringLiteral("the %1 data is damaged: %2").arg(codecName(), error));
            return -1;
        }
        m_betweenMembers = memberEnded;
        // If 4096 bytes were asked for and 4096 came, the next read tries the codec before the
        // input; with 1000, it may refill at once.
        m_outputPending = produced == std::size_t(maxSize);
        if (produced > 0)
            return qint64(produced);
        // A codec that took input, held nothing back and gave nothing would be asked the same for
        // ever.
        if (!outputPending && m_inPos == before && !memberEnded) {
            failed(QStringLiteral("the %1 data is damaged: the decoder is stuck").arg(codecName()));
            return -1;
        }
    }
    // Reached only when the caller asked for no bytes.
    return 0;
}

// As for reading, None must not be passed: it would select zstd. The target stays the caller's and
// has to outlive the device.
std::unique_ptr<CompressingDevice> CompressingDevice::create(Compression compression,
                                                             QIODevice *target) {
    std::unique_ptr<CompressingDevice> device
        = compression == Compression::Gzip ? gzipCompressor(target) : zstdCompressor(target);
    device->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return device;
}

CompressingDevice::CompressingDevice(QIODevice *target) : m_out(kInputChunk), m_target(target) {}

CompressingDevice::~CompressingDevice() = default;

// Repeats until the target has taken the whole block. After a failure, part of it may already be
// written, so the target's contents are incomplete.
bool CompressingDevice::deliver(const char *bytes, std::size_t size) {
    while (size > 0) {
        const qint64 written = m_target->write(bytes, qint64(size));
        // Zero counts as a failure too, as retrying could loop for ever; the target has no error
        // text for it, so one is supplied.
        if (written <= 0) {
            setErrorString(written < 0 ? m_target->errorString()
                                       : QStringLiteral("the device takes no more bytes"));
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}
