// SPDX-License-Identifier: LicenseRef-Koralith
// gzip through zlib.
#include "host/services/compression_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// zlib counts in unsigned int: a larger buffer is taken in parts.
constexpr std::size_t kMaxStep = UINT_MAX;

// 15 bits of window, +16: the gzip wrapper rather than zlib's own.
constexpr int kGzipWindowBits = 15 + 16;

// zlib leaves msg null for some failures; the bare code is then all there is to report.
QString zlibReason(const z_stream &stream, int code) {
    return stream.msg ? QString::fromLatin1(stream.msg) : QStringLiteral("zlib error %1").arg(code);
}

class GzipDecompressor final : public DecompressingDevice {
public:
    explicit GzipDecompressor(std::unique_ptr<QIODevice> inner)
        : DecompressingDevice(std::move(inner)) {
        // The zeroed m_stream matters: null allocator fields make zlib use its own, and
        // inflateInit2 reads next_in and avail_in. A constructor cannot return a failure, so
        // m_ready keeps it for decode to report.
        m_ready = inflateInit2(&m_stream, kGzipWindowBits) == Z_OK;
    }
    ~GzipDecompressor() override {
        if (m_ready)
            inflateEnd(&m_stream);
    }

protected:
    bool decode(char *out, std::size_t *outSize, bool *memberEnded, QString *error) override {
        if (!m_ready) {
            *error = QStringLiteral("zlib could not start (out of memory?)");
            return false;
        }
        // The pointers are set afresh on each call from m_in and m_inPos; what zlib needs of
        // earlier input it keeps in its own state.
        m_stream.next_in = reinterpret_cast<Bytef *>(m_in.data() + m_inPos);
        m_stream.avail_in = uInt(std::min(m_inSize - m_inPos, kMaxStep));
        m_stream.next_out = reinterpret_cast<Bytef *>(out);
        m_stream.avail_out = uInt(std::min(*outSize, kMaxStep));
        // *outSize comes in as the room in out and leaves as the bytes produced: with 65,536
        // offered and 5,536 still free afterwards, it becomes 60,000.
        const uInt offered = m_stream.avail_out;
        const int code = inflate(&m_stream, Z_NO_FLUSH);
        // inflate may stop before the end of its input, when out is full or a member ends.
        // Advancing only by what it consumed keeps the remaining bytes for the next call.
        m_inPos = std::size_t(reinterpret_cast<char *>(m_stream.next_in) - m_in.data());
        *outSize = offered - m_stream.avail_out;
        *memberEnded = code == Z_STREAM_END;
        // Z_BUF_ERROR: no progress with this input; the caller reads more.
        if (code == Z_OK || code == Z_STREAM_END || code == Z_BUF_ERROR)
            return true;
        *error = code == Z_NEED_DICT ? QStringLiteral("it asks for a dictionary")
                                     : zlibReason(m_stream, code);
        return false;
    }
    // A gzip file may hold several members one after another. The reset keeps the allocated state
    // and the window setting, and m_inPos stays where the last member ended.
    void nextMember() override { inflateReset(&m_stream); }
    QString codecName() const override { return QStringLiteral("gzip"); }

private:
    z_stream m_stream = {};
    bool m_ready = false;
};

class GzipCompressor final : public CompressingDevice {
public:
    explicit GzipCompressor(QIODevice *target) : CompressingDevice(target) {
        m_ready = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                               kMemoryLevel, Z_DEFAULT_STRATEGY)
                  == Z_OK;
    }
    // Frees zlib's state but writes nothing: without an earlier finish(), the data zlib still
    // holds and the gzip trailer never reach the target.
    ~GzipCompressor() override {
        if (m_ready)
            deflateEnd(&m_stream);
    }

    // Passes no new input and drains zlib to the end of the stream, trailer included. It has to be
    // the last call, since zlib refuses further data after it.
    bool finish() override { return compress(nullptr, 0, Z_FINISH); }

protected:
    qint64 writeData(const char *data, qint64 size) override {
        for (qint64 done = 0; done < size;) {
            const std::size_t part = std::min(std::size_t(size - done), kMaxStep);
            // Reports -1 for the whole write even if earlier parts went through, so the output
            // cannot be continued after a failure.
            if (!compress(data + done, part, Z_NO_FLUSH))
                return -1;
            done += qint64(part);
        }
        return size;
    }

private:
    // The zlib default: 128 KiB of state.
    static constexpr int kMemoryLevel = 8;

    bool compress(const char *data, std::size_t size, int flush) {
        if (!m_ready) {
            setErrorString(QStringLiteral("zlib could not start (out of memory?)"));
            return false;
        }
        // The cast only satisfies zlib's non-const field; deflate does not write to its input.
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(size);
        while (true) {
            m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_stream.avail_out = uInt(m_out.size());
            const int code = deflate(&m_stream, flush);
            // The only code treated as failure. Z_BUF_ERROR merely says that a round had nothing
            // to do, as can happen after output that exactly filled the buffer.
            if (code == Z_STREAM_ERROR) {
                setErrorString(zlibReason(m_stream, code));
                return false;
            }
            // The count may be 0, because deflate often holds back small inputs until it has
            // enough to emit a block.
            if (!deliver(m_out.data(), m_out.size() - m_stream.avail_out))
                return false;
            // Done with this input once zlib leaves room in the buffer (or, finishing, at the end).
            if (flush == Z_FINISH ? code == Z_STREAM_END : m_stream.avail_out > 0)
                return true;
        }
    }

    z_stream m_stream = {};
    bool m_ready = false;
};

} // namespace

std::unique_ptr<CompressingDevice> gzipCompressor(QIODevice *target) {
    return std::make_unique<GzipCompressor>(target);
}

std::unique_ptr<DecompressingDevice> gzipDecompressor(std::unique_ptr<QIODevice> inner) {
    return std::make_unique<GzipDecompressor>(std::move(inner));
}
