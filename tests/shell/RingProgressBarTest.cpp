#include "Kestrine/shell/QNRingProgressBarView.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(RingProgressBar, ValuesOutsideZeroToHundredAreIgnoredWithoutRedraw)
{
    QNRingProgressBarView ring;
    ring.setMyProgress(42);
    EXPECT_EQ(ring.progress(), 42);
    const int requests = ring.redrawRequests();
    ring.setMyProgress(101);
    ring.setMyProgress(-1);
    EXPECT_EQ(ring.progress(), 42);
    EXPECT_EQ(ring.redrawRequests(), requests);
    ring.setMyProgress(0);
    ring.setMyProgress(100);
    EXPECT_EQ(ring.progress(), 100);
    EXPECT_EQ(ring.redrawRequests(), requests + 2);
}

struct ColourCase {
    int progress;
    int which;  // 0 color, 1 information, 2 warning
};

class RingColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(RingColour, ShareColourFollowsThePercentage)
{
    QNRingProgressBarView ring;
    ring.resize(120, 120);
    ring.setMyProgress(GetParam().progress);
    (void)ring.grab();
    const QColor expected[] = {ring.color(), ring.informationColor(), ring.warningColor()};
    ASSERT_TRUE(ring.lastDraw().drewRing);
    EXPECT_EQ(ring.lastDraw().shareColor, expected[GetParam().which]);
    EXPECT_EQ(ring.colorForProgress(GetParam().progress), expected[GetParam().which]);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RingColour, ::testing::Values(
    ColourCase{0, 0}, ColourCase{20, 0}, ColourCase{21, 1}, ColourCase{79, 1}, ColourCase{80, 2}, ColourCase{100, 2}));

TEST(RingProgressBar, ColoursAreTheFixedGreenOrangeAndRed)
{
    QNRingProgressBarView ring;
    EXPECT_EQ(ring.color(), QColor::fromRgbF(125 / 255.0f, 197 / 255.0f, 154 / 255.0f, 1.0f));
    EXPECT_EQ(ring.informationColor(), QColor::fromRgbF(241 / 255.0f, 166 / 255.0f, 103 / 255.0f, 1.0f));
    EXPECT_EQ(ring.warningColor(), QColor::fromRgbF(1.0f, 69 / 255.0f, 0.0f, 1.0f));
    EXPECT_TRUE(ring.isFlipped());
    ASSERT_TRUE(ring.attributes().font.has_value());
    EXPECT_EQ(ring.attributes().font->family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(ring.attributes().font->pixelSize(), 24);
}

TEST(RingProgressBar, TooSmallAViewDrawsOnlyItsBase)
{
    QNRingProgressBarView ring;
    ring.resize(79, 200);
    ring.setMyProgress(50);
    EXPECT_EQ(ring.radius(), 31.5);  // below the 32 a ring needs
    (void)ring.grab();
    EXPECT_GT(ring.paintCount(), 0);
    EXPECT_FALSE(ring.lastDraw().drewRing);
}

TEST(RingProgressBar, EightyPointsGiveOuterRadius32AndInner22)
{
    QNRingProgressBarView ring;
    ring.resize(80, 80);
    EXPECT_EQ(ring.radius(), 32.0);
    ring.setMyProgress(42);
    (void)ring.grab();
    ASSERT_TRUE(ring.lastDraw().drewRing);
    EXPECT_EQ(ring.lastDraw().outerRadius, 32.0);
    EXPECT_EQ(ring.lastDraw().innerRadius, 22.0);
    EXPECT_EQ(ring.lastDraw().text, QStringLiteral("42%"));
    EXPECT_NEAR(ring.lastDraw().sweepDegrees, 151.2, 1e-9);
}

TEST(RingProgressBar, HundredIsAFullCircleInTheWarningColour)
{
    QNRingProgressBarView ring;
    ring.resize(200, 200);
    ring.setMyProgress(100);
    const QImage image = ring.grab().toImage();
    ASSERT_TRUE(ring.lastDraw().drewRing);
    EXPECT_EQ(ring.lastDraw().sweepDegrees, 360.0);
    EXPECT_EQ(ring.lastDraw().text, QStringLiteral("100%"));
    // Every side of the ring band shows the share colour.
    const double band = ring.radius() - 5;  // middle of the 10-point band
    const QPoint centre(100, 100);
    for (const QPoint offset : {QPoint(0, -int(band)), QPoint(int(band), 0), QPoint(0, int(band)), QPoint(-int(band), 0)})
        EXPECT_EQ(image.pixelColor(centre + offset).rgb(), ring.warningColor().rgb()) << offset.x() << "," << offset.y();
}

TEST(RingProgressBar, ShareStartsAtTheTopAndGrowsClockwise)
{
    QNRingProgressBarView ring;
    ring.resize(200, 200);
    ring.setMyProgress(25);
    const QImage image = ring.grab().toImage();
    const int band = int(ring.radius() - 5);
    const QRgb share = ring.colorForProgress(25).rgb();
    // A quarter: from 12 o'clock to 3 o'clock.
    EXPECT_EQ(image.pixelColor(100 + band * 7 / 10, 100 - band * 7 / 10).rgb(), share);
    EXPECT_NE(image.pixelColor(100 - band * 7 / 10, 100 - band * 7 / 10).rgb(), share);
    EXPECT_NE(image.pixelColor(100 + band * 7 / 10, 100 + band * 7 / 10).rgb(), share);
}

TEST(RingProgressBar, MovingIntoAWindowStartsAtZero)
{
    QWidget window;
    window.resize(300, 300);
    auto* ring = new QNRingProgressBarView;
    ring->resize(100, 100);
    ring->setMyProgress(60);
    ring->setParent(&window);
    window.show();
    EXPECT_EQ(ring->progress(), 0);
    ring->setMyProgress(70);
    ring->hide();
    ring->show();  // same window: the value stays
    EXPECT_EQ(ring->progress(), 70);
}

}  // namespace
