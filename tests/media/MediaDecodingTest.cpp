/*
 * Checks the decoders for images, video frames, audio tags and PDF pages, along with the JPEG and
 * JPEG 2000 encoders. Each test makes its input in a temporary folder or in memory, decodes it on
 * a worker through offMain and compares sizes and a few pixels. Decoders refuse to work on the
 * main thread, where the test bodies run, so a direct call there gives an empty result even for
 * good input. Failures are reported by null images or cleared flags, and the damaged or misleading
 * inputs here must end that way.
 */
#include "MediaTestSupport.h"

#include "platform/media/Audio.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/Pdf.h"
#include "platform/media/Video.h"
#include "tools/QNDemoMedia.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;
namespace media = platform::media;

namespace {

// Encodes in memory, so a test can give the bytes a name that doesn't match their format. If Qt
// has no writer for the format, the result is empty, which the caller has to check.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class MediaDecodingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(MediaDecodingTest, EveryDecoderRefusesTheMainThread) {
    const QString image = path("a.png");
    ASSERT_TRUE(halves(8, 8).save(image));
    const QString video = path("v.mp4");
    // The files are all valid and are decoded on a worker further down. That makes the thread, and
    // not the input, the reason for the empty answers on the main thread.
    ASSERT_TRUE(QNDemoMedia::writeVideo(video, halves(32, 16), 0));
    const QString song = path("s.mp3");
    ASSERT_TRUE(QNDemoMedia::writeSong(song, "Title", halves(16, 16)));
    const QString pdf = path("p.pdf");
    ASSERT_TRUE(writeFile(pdf, QNDemoMedia::pdf("Page")));

    // On the main thread: nothing.
    EXPECT_TRUE(media::readImage(image).isNull());
    EXPECT_TRUE(media::decodeImage(readAll(image)).isNull());
    EXPECT_TRUE(media::firstVideoFrame(video).isNull());
    EXPECT_TRUE(media::audioTags(song).title.isNull());
    EXPECT_TRUE(media::pdfFirstPage(pdf).isNull());
    EXPECT_FALSE(media::pdfInfo(pdf).opened);
    // The same calls on a worker answer.
    EXPECT_FALSE(offMain([&] { return media::readImage(image); }).isNull());
    EXPECT_FALSE(offMain([&] { return media::firstVideoFrame(video); }).isNull());
    EXPECT_EQ(offMain([&] { return media::audioTags(song).title; }), "Title");
    EXPECT_FALSE(offMain([&] { return media::pdfFirstPage(pdf); }).isNull());
}

TEST_F(MediaDecodingTest, FirstVideoFrameComesOutUpright) {
    // Stored landscape, left red and right blue; the display matrix says how
    // to turn it. Turned 90 clockwise the left half ends on top.
    struct Case {
        int rotation;
        QSize size;
        bool redFirst;   // red at the top (vertical) or left
        bool vertical;
    } cases[] = {
        {0, {64, 32}, true, false},
        {90, {32, 64}, true, true},
        {180, {64, 32}, false, false},
        {270, {32, 64}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const QString video = path(QStringLiteral("r%1.mp4").arg(c.rotation));
        ASSERT_TRUE(QNDemoMedia::writeVideo(video, halves(64, 32), c.rotation));
        // Starts at a value no case expects, so the unrotated case passes only if the decoder
        // really wrote 0.
        int turned = -1;
        const QImage frame = offMain([&] { return media::firstVideoFrame(video, &turned); });
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(turned, c.rotation);
        EXPECT_EQ(frame.size(), c.size);
        // Samples lie a few pixels inside the edges and halfway along the other side, clear of the
        // seam between the colours. A 64 x 32 frame is read at (4, 16) and (59, 16), a 32 x 64 one
        // at (16, 4) and (16, 59).
        const QRgb first = c.vertical ? frame.pixel(frame.width() / 2, 4) : frame.pixel(4, frame.height() / 2);
        const QRgb last = c.vertical ? frame.pixel(frame.width() / 2, frame.height() - 5)
                                     : frame.pixel(frame.width() - 5, frame.height() / 2);
        // With blue first, both comparisons expect false, so a frame that wasn't turned fails
        // them.
        EXPECT_EQ(reddish(first), c.redFirst);
        EXPECT_EQ(bluish(last), c.redFirst);
    }
}

TEST_F(MediaDecodingTest, VideoFailuresGiveNoFrame) {
    const QString notVideo = path("x.mp4");
    ASSERT_TRUE(writeFile(notVideo, "this is no video at all"));
    const QString song = path("s.mp3");
    ASSERT_TRUE(QNDemoMedia::writeSong(song, "Only sound", QImage()));
    const QString cut = path("cut.mp4");
    ASSERT_TRUE(QNDemoMedia::writeVideo(path("full.mp4"), halves(32, 16), 0));
    // Only the first 200 bytes are kept, so the file begins like a real video but has lost most of
    // its content.
    ASSERT_TRUE(writeFile(cut, readAll(path("full.mp4")).left(200)));
    // A playlist or concat script posing as a video would make the decoder
    // read another file: here one with a picture, as a thumbnail would show it.
    const QString concat = path("concat.mp4");
    ASSERT_TRUE(writeFile(concat, "ffconcat version 1.0\nfile 'full.mp4'\n"));
    const QString playlist = path("playlist.mov");
    ASSERT_TRUE(writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfull.mp4\n#EXT-X-ENDLIST\n"));
    // The scripts name full.mp4, which lies in the same folder. Showing that it decodes on its own
    // means an empty result for a script can't be blamed on a bad target.
    ASSERT_FALSE(offMain([&] { return media::firstVideoFrame(path("full.mp4")); }).isNull());
    for (const QString& p : {QString(), path("missing.mp4"), notVideo, song, cut, dir.path(), concat, playlist}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_TRUE(offMain([&] { return media::firstVideoFrame(p); }).isNull());
    }
    // The audio reader has to refuse the same two scripts, since it too opens files by path.
    for (const QString& p : {concat, playlist})
        EXPECT_FALSE(offMain([&] { return media::audioTags(p); }).readable) << p.toStdString();
}

TEST_F(MediaDecodingTest, AudioTitleAndArtwork) {
    const QString withArt = path("a.mp3");
    // The title holds a non-ASCII letter and a slash, and both must come back unchanged: tags are
    // returned as stored, and making a usable file name is left to the code that needs one.
    ASSERT_TRUE(QNDemoMedia::writeSong(withArt, QString::fromUtf8("Čajka / Seagull"), halves(40, 40, true)));
    const auto tags = offMain([&] { return media::audioTags(withArt); });
    EXPECT_TRUE(tags.readable);
    EXPECT_EQ(tags.title, QString::fromUtf8("Čajka / Seagull"));
    ASSERT_FALSE(tags.artwork.isNull());
    EXPECT_EQ(tags.artwork.size(), QSize(40, 40));
    // The artwork is split top and bottom, so red is read near the upper edge and blue near the
    // lower one. This also shows that the picture isn't flipped.
    EXPECT_TRUE(reddish(tags.artwork.pixel(20, 4)));
    EXPECT_TRUE(bluish(tags.artwork.pixel(20, 35)));

    const QString bare = path("b.mp3");
    ASSERT_TRUE(QNDemoMedia::writeSong(bare, "No Art", QImage()));
    const auto plain = offMain([&] { return media::audioTags(bare); });
    EXPECT_EQ(plain.title, "No Art");
    // Missing artwork is no failure: the title is still read and only the image is null.
    EXPECT_TRUE(plain.artwork.isNull());

    ASSERT_TRUE(writeFile(path("junk.mp3"), QByteArray(64, '\x01')));
    EXPECT_FALSE(offMain([&] { return media::audioTags(path("junk.mp3")); }).readable);
}

TEST_F(MediaDecodingTest, PdfFirstPageAndProtection) {
    // The four flags are separate answers. An encrypted file counts as opened even when its
    // password is unknown; locked says that a password is still needed; page says whether an image
    // is given. Only the plain file gives one.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opened, encrypted, locked, page;
    } cases[] = {
        {"plain.pdf", QNDemoMedia::pdf("Plain"), true, false, false, true},
        // Opens without a password but is encrypted: no thumbnail all the same.
        {"open.pdf", QNDemoMedia::encryptedPdf("Open", "", "owner"), true, true, false, false},
        {"locked.pdf", QNDemoMedia::encryptedPdf("Locked", "secret", "owner"), true, true, true, false},
        {"garbage.pdf", "%PDF-1.4 nothing here", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path(c.name);
        ASSERT_TRUE(writeFile(p, c.bytes));
        const auto info = offMain([&] { return media::pdfInfo(p); });
        EXPECT_EQ(info.opened, c.opened);
        EXPECT_EQ(info.encrypted, c.encrypted);
        EXPECT_EQ(info.locked, c.locked);
        const QImage page = offMain([&] { return media::pdfFirstPage(p); });
        EXPECT_EQ(!page.isNull(), c.page);
        if (!page.isNull()) {
            // The page is 612 x 792 points. The comparison uses the size without the pixel ratio,
            // so it holds at whatever resolution the page was drawn.
            EXPECT_EQ(page.deviceIndependentSize().toSize(), QSize(612, 792));
            // The blue box of the page is drawn.
            EXPECT_TRUE(bluish(page.pixel(page.width() / 2, page.height() * 4 / 10)));
        }
    }
}

TEST_F(MediaDecodingTest, TheEncryptedFixtureReallyDecrypts) {
    // Guards the fixture itself: with no user password a reader decrypts the
    // page, so "encrypted" is what refuses the thumbnail, not a broken file.
    const QString p = path("open.pdf");
    ASSERT_TRUE(writeFile(p, QNDemoMedia::encryptedPdf("Open", "", "owner")));
    const auto info = offMain([&] { return media::pdfInfo(p); });
    EXPECT_TRUE(info.encrypted);
    // One page is counted without any password given, which needs the document's structure to be
    // readable.
    EXPECT_EQ(info.pageCount, 1);
}

TEST_F(MediaDecodingTest, ImagesAreReadByContentNotSuffix) {
    // Wide enough that the samples at x = 5 and x = 34 lie far from the seam at x = 20, where
    // lossy formats mix the two colours.
    const QImage picture = halves(40, 20);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"png-named.jpg", encoded(picture, "PNG")},
        {"jpeg-named.png", encoded(picture, "JPEG")},
        {"jp2-named.jpg", media::encodeJpeg2000(picture)},
        {"bmp-without-suffix", encoded(picture, "BMP")},
        {"IMG_0001.HEIC", encoded(picture, "PNG")},
        // Formats of the image list that Qt reads through its image format plugins.
        {"tiff-named.jpg", encoded(picture, "TIFF")},
        {"webp-named.png", encoded(picture, "WEBP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty()) << "no writer for this format: scripts/install-deps.sh installs Qt's image format plugins";
        ASSERT_TRUE(writeFile(path(c.name), c.bytes));
        const QImage image = offMain([&] { return media::readImage(path(c.name)); });
        // A reader that trusted the suffix would pick the wrong format for these names, or find
        // none for the file without a suffix.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(40, 20));
        EXPECT_TRUE(reddish(image.pixel(5, 10)));
        EXPECT_TRUE(bluish(image.pixel(34, 10)));
    }
}

TEST_F(MediaDecodingTest, Jpeg2000KeepsAlphaAndRefusesDamage) {
    // The upper 12 rows become fully transparent and the lower 12 stay opaque green, so a single
    // image tests both ends of the alpha range.
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 200, 10, 255));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    const QByteArray jp2 = media::encodeJpeg2000(picture);
    ASSERT_TRUE(media::isJpeg2000(jp2));
    const QImage back = offMain([&] { return media::decodeImage(jp2); });
    ASSERT_FALSE(back.isNull());
    EXPECT_TRUE(back.hasAlphaChannel());
    // Rows 3 and 20 are well away from the border at row 12. The limits are loose because
    // compression may shift values: alpha 0 may rise to 29, alpha 255 may fall to 221, and green
    // 200 may fall to 151.
    EXPECT_LT(qAlpha(back.pixel(12, 3)), 30);
    EXPECT_GT(qAlpha(back.pixel(12, 20)), 220);
    EXPECT_GT(qGreen(back.pixel(12, 20)), 150);

    // Cut short, or a codestream marker with nothing behind it: no image, no crash.
    for (const QByteArray& bad : {jp2.left(jp2.size() / 2), jp2.left(40), QByteArray("\xFF\x4F\xFF\x51", 4)})
        EXPECT_TRUE(offMain([&] { return media::decodeImage(bad); }).isNull());
}

TEST_F(MediaDecodingTest, ImagesClaimingAHugeSizeAreRefused) {
    // A BMP header that claims 60000 x 60000 pixels and holds none.
    QByteArray bmp("BM", 2);
    // BMP numbers are stored with the lowest byte first, so 60000, or 0xEA60, is written as 60 EA
    // 00 00.
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&](quint16 v) { bmp.append(char(v & 0xff)).append(char(v >> 8)); };
    // The header is consistent apart from its dimensions: 14 + 40 = 54 bytes of headers and 16
    // bytes of data make the 70 given here. The refusal therefore can't come from a wrong file
    // size.
    le32(54 + 16);
    le32(0);
    le32(54);
    le32(40);
    // At 24 bits a pixel, 60000 x 60000 pixels would need about 10.8 GB, so the decoder has to
    // refuse on the claimed size instead of allocating first.
    le32(60000);
    le32(60000);
    le16(1);
    le16(24);
    le32(0);
    le32(16);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    bmp.append(QByteArray(16, '\0'));
    EXPECT_TRUE(offMain([&] { return media::decodeImage(bmp); }).isNull());
    // The encoders answer a null image with empty bytes, so callers must check for that before
    // writing a file.
    EXPECT_TRUE(media::encodeJpeg2000(QImage()).isEmpty());
    EXPECT_TRUE(media::encodeJpeg(QImage()).isEmpty());
}

TEST_F(MediaDecodingTest, JpegFlattensTransparencyOntoWhite) {
    QImage picture(16, 16, QImage::Format_ARGB32);
    // The pixels are black as well as transparent. If alpha were simply dropped the result would
    // be black, so a bright pixel proves that white was put underneath.
    picture.fill(qRgba(0, 0, 0, 0));
    const QByteArray jpeg = media::encodeJpeg(picture, 0.9);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage back = offMain([&] { return media::decodeImage(jpeg); });
    ASSERT_FALSE(back.isNull());
    // JPEG is lossy, so the white is checked against a limit and not for exactly 255.
    EXPECT_GT(qRed(back.pixel(8, 8)), 240);
}
