// SPDX-License-Identifier: LicenseRef-Koralith
// zstd through libzstd.
#include "host/services/compression_codecs.h"

#include <zstd.h>

namespace {

// libzstd's own default level: fast, and about as small as gzip's default.
constexpr int kLevel = 3;

QString zstdReason(std::size_t code) { return QString::fromLatin1(ZSTD_getErrorName(code)); }

class ZstdDecompressor final : public DecompressingDevice {
public:
    explicit ZstdDecompressor(std::unique_ptr<QIODevice> inner)
        : DecompressingDevice(std::move(inner)), m_context(ZSTD_createDCtx()) {}
    ~ZstdDecompressor() override { ZSTD_freeDCtx(m_context); }

protected:
    bool decode(char *out, std::size_t *outSize, bool *memberEnded, QString *error) override {
        if (!m_context) {
            *error = QStringLiteral("zstd could not start (out of memory?)");
            return false;
        }
        ZSTD_inBuffer in = {m_in.data(), m_inSize, m_inPos};
        ZSTD_outBuffer to = {out, *outSize, 0};
        // The window a frame may ask for stays at libzstd's default limit (128 MiB), so a frame
        // cannot make the reading take more memory than that.
        const std::size_t code = ZSTD_decompressStream(m_context, &to, &in);
        m_inPos = in.pos;
        *outSize = to.pos;
        if (ZSTD_isError(code)) {
            *error = zstdReason(code);
            return false;
        }
        *memberEnded = code == 0;
        return true;
    }
    void nextMember() override {} // the context goes on to the next frame by itself
    QString codecName() const override { return QStringLiteral("zstd"); }

private:
    ZSTD_DCtx *m_context;
};

class ZstdCompressor final : public CompressingDevice {
public:
    explicit ZstdCompressor(QIODevice *target)
        : CompressingDevice(target), m_context(ZSTD_createCCtx()) {
        if (m_context)
            ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, kLevel);
    }
    ~ZstdCompressor() override { ZSTD_freeCCtx(m_context); }

    bool finish() override { return compress(nullptr, 0, ZSTD_e_end); }

protected:
    qint64 writeData(const char *data, qint64 size) override {
        return compress(data, std::size_t(size), ZSTD_e_continue) ? size : -1;
    }

private:
    bool compress(const char *data, std::size_t size, ZSTD_EndDirective mode) {
        if (!m_context) {
            setErrorString(QStringLiteral("zstd could not start (out of memory?)"));
            return false;
        }
        ZSTD_inBuffer in = {data, size, 0};
        while (true) {
            ZSTD_outBuffer out = {m_out.data(), m_out.size(), 0};
            const std::size_t left = ZSTD_compressStream2(m_context, &out, &in, mode);
            if (ZSTD_isError(left)) {
                setErrorString(zstdReason(left));
                return false;
            }
            if (!deliver(m_out.data(), out.pos))
                return false;
            // Continuing, done once the input is taken; ending, once nothing is left to flush.
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return true;
        }
    }

    ZSTD_CCtx *m_context;
};

} // namespace

std::unique_ptr<DecompressingDevice> zstdDecompressor(std::unique_ptr<QIODevice> inner) {
    return std::make_unique<ZstdDecompressor>(std::move(inner));
}

std::unique_ptr<CompressingDevice> zstdCompressor(QIODevice *target) {
    return std::make_unique<ZstdCompressor>(target);
}
