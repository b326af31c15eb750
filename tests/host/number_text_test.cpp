// SPDX-License-Identifier: LicenseRef-Koralith
// Numbers as text: every form read back after writing, and the shortest text of exact floats.
#include "host/lib/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The length comes from what writeNumberText returns, so the text in the buffer needs no
// terminating zero.
std::string textOf(double value) {
    char text[kNumberTextBytes];
    return std::string(text, writeNumberText(value, text));
}

// Tells whether a float holds the value without loss: true for double(0.1f), false for 0.1. NaN
// and the infinities fail the range test, which also keeps the conversion to float within its
// defined range.
bool isExactFloat(double value) {
    return std::fabs(value) <= double(std::numeric_limits<float>::max())
           && double(float(value)) == value;
}

// Compares bits because == calls 0.0 and -0.0 equal, and a lost sign has to count as a difference.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(NumberText, EveryFormReadsBackAsWhatWasWritten) {
    using D = std::numeric_limits<double>;
    using F = std::numeric_limits<float>;
    const double twoTo53 = 9007199254740992.0;
    // Several values sit on either side of a limit: 16777217 is 2^24 + 1, the first whole number a
    // float can't hold, and 16777218 is one it can; double(1e-7f) is an exact float and 1e-7 is
    // not.
    const double values[] = {0.0,
                             -0.0,
                             1,
                             -1,
                             0.1,
                             1.0 / 3,
                             -2.5e-8,
                             1e300,
                             -1e-300,
                             D::min(),
                             D::denorm_min(),
                             -D::denorm_min(),
                             3 * D::denorm_min(),
                             D::max(),
                             -D::max(),
                             twoTo53 - 1,
                             twoTo53,
                             twoTo53 + 2,
                             -twoTo53,
                             twoTo53 * 2,
                             123456789012345678.0,
                             16777217,
                             16777218,
                             double(16.226f),
                             double(0.21f * 4.5f),
                             double(0.1f),
                             double(F::min()),
                             double(F::denorm_min()),
                             double(F::denorm_min()) * 7,
                             double(F::max()),
                             double(-F::max()),
                             double(123456789.0f),
                             1099511627776.0,
                             1e10,
                             double(1e-7f),
                             1e-7};
    for (const double value : values) {
        const std::string text = textOf(value);
        SCOPED_TRACE(text);
        double back = 0;
        ASSERT_TRUE(parseFiniteNumber(text.data(), text.size(), &back));
        // Whole numbers up to 2^53 must come back bit for bit, even those a float holds, such as
        // 123456792. Larger ones like twoTo53 * 2 are exact floats too but lie outside this range,
        // so they are compared as floats.
        const bool whole = value == std::floor(value) && std::fabs(value) <= twoTo53;
        if (isExactFloat(value) && !whole) {
            // Read back as the float the operator held; as a double it is the text's value.
            EXPECT_EQ(float(back), float(value));
            EXPECT_EQ(std::signbit(back), std::signbit(value));
        } else {
            EXPECT_TRUE(sameBits(back, value)) << back << " for " << value;
        }
    }
}

// The text depends on whether a float holds the value, not on how it was computed. double(16.226f)
// and 16.226 are different doubles with the same text, so the text alone does not tell which one
// was written.
TEST(NumberText, ExactFloatsGetTheFloatsShortestTextOtherValuesTheDoubles) {
    // Whole numbers show why digits are kept: 123456789.0f is really 123456792, and its shortest
    // float text, 1.2345679e+08, would read back as the double 123456790. 1e10 may use an
    // exponent, since "1e+10" loses nothing.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {double(16.226f), "16.226"},                 // 16.22599983215332 as a double
        {16.226, "16.226"},                          // no float: the double's own shortest text
        {double(0.21f * 4.5f), "0.945"},             // a float product
        {double(0.21f) * 4.5, "0.9449999704957008"}, // a double product of a float: no float
        {double(0.1f), "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {double(std::numeric_limits<float>::min()), "1.1754944e-38"},
        {double(std::numeric_limits<float>::denorm_min()), "1e-45"},
        {double(std::numeric_limits<float>::max()), "3.4028235e+38"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-0.0, "-0"},
        {2.5, "2.5"},
        {1e10, "1e+10"},
        // Whole numbers up to 2^53 keep every digit, floats among them too.
        {double(123456789.0f), "123456792"},
        {1099511627776.0, "1099511627776"},
        {9007199254740992.0, "9007199254740992"},
        {16777217, "16777217"},
        {std::nan(""), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // The value is added to a failure's message because the expected text can't identify the case:
    // "16.226" stands in the table twice.
    for (const auto &c : cases)
        EXPECT_EQ(textOf(c.value), c.text) << c.value;
}
