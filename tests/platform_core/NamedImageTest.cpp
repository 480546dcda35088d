#include "platform/core/Dispatch.h"
#include "platform/core/NamedImage.h"

#include <gtest/gtest.h>

#include <atomic>

using platform::namedImage;
using platform::namedPixmap;

namespace {

TEST(NamedImage, FindsWithAndWithoutSuffixAndDecodesByContent)
{
    struct Case {
        const char* name;
        QSize size;
        QRgb colour;
    };
    const Case cases[] = {
        {"dot", {3, 2}, qRgb(255, 0, 0)},
        {"dot.png", {3, 2}, qRgb(255, 0, 0)},
        {"noSuffix", {4, 4}, qRgb(0, 255, 0)},
        {"bmpInside", {2, 2}, qRgb(0, 0, 255)},  // BMP data under a .png name
    };
    for (const auto& c : cases) {
        const QImage image = namedImage(c.name);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, c.colour & 0xFFFFFF) << c.name;
    }
}

TEST(NamedImage, MissingOrBrokenGivesNull)
{
    EXPECT_TRUE(namedImage("").isNull());
    EXPECT_TRUE(namedImage("absent").isNull());
    EXPECT_TRUE(namedImage("broken").isNull());
    EXPECT_TRUE(namedPixmap("absent").isNull());
}

TEST(NamedImage, PixmapOnMainThread)
{
    const QPixmap pixmap = namedPixmap("dot");
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(3, 2));
}

TEST(NamedImage, DecodesOnWorkers)
{
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i)
        platform::dispatch::globalAsync([&, i] {
            if (namedImage(i % 2 ? "noSuffix" : "bmpInside").width() > 0)
                ++good;
        });
    platform::dispatch::waitForGlobalQueue();
    EXPECT_EQ(good.load(), 8);
}

}  // namespace
