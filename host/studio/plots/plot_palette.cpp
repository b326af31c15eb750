// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/plot_palette.h"

// Picks a segment's colour by its rank modulo the palette size: 12 gives entry 2, and -1 wraps to
// entry 9.
Rgb segmentColour(int rank) {
    static constexpr Rgb kPalette[kSegmentColours] = {
        0x4e79a7, 0xf28e2b, 0xe15759, 0x76b7b2, 0x59a14f,
        0xedc948, 0xb07aa1, 0xff9da7, 0x9c755f, 0x3b3b3b,
    };
    const int cycled = rank % kSegmentColours;
    return kPalette[cycled < 0 ? cycled + kSegmentColours : cycled];
}
