// SPDX-License-Identifier: LicenseRef-Koralith
// The colours of segments and of the plots' fixed series.
#pragma once

#include "host/studio/plots/plot_types.h"

/// The number of colours segments cycle through: beyond it, segments share colours.
constexpr int kSegmentColours = 10;

/// The colour of the segment of that rank (its place among the table's segments, from 0): ten
/// qualitative colours, apart in hue and lightness, cycled.
Rgb segmentColour(int rank);

/// Series that are no segment.
constexpr Rgb kRowColour = 0x4e79a7;   // the rows of a neighbour plot
constexpr Rgb kEdgeColour = 0x8c8c8c;  // the links to neighbours
constexpr Rgb kGivenColour = 0x4e79a7; // a quantity or revenue reached
constexpr Rgb kLimitColour = 0xbab0ac; // the bound it is measured against
