// SPDX-License-Identifier: LicenseRef-Koralith
// The codecs behind DecompressingDevice and CompressingDevice, one file each.
#pragma once

#include "host/services/compressed_stream.h"

std::unique_ptr<DecompressingDevice> gzipDecompressor(std::unique_ptr<QIODevice> inner);
std::unique_ptr<DecompressingDevice> zstdDecompressor(std::unique_ptr<QIODevice> inner);
std::unique_ptr<CompressingDevice> gzipCompressor(QIODevice *target);
std::unique_ptr<CompressingDevice> zstdCompressor(QIODevice *target);
