/*
 * Checks the review sheet's grids from the bottom up: the mappers that lay date groups out as
 * title rows and rows of up to six records, the cells bound to those rows, and whole panes on an
 * erase sheet driven by fake delegates. Selection lives in the records, which the groups, mappers
 * and cells share by pointer, so a test can set a flag directly and then see who notices. Changes
 * made through a box travel as notifications whose names a mapper gives out on update, so a mapper
 * has to be updated before a cell is bound to its rows. Pictures arrive later than the binding, so
 * tests call settle() before they look at loaded ones.
 */
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/review/QNMapAttach2TableView.h"
#include "Kestrine/review/QNMapPhoto2TableView.h"
#include "Kestrine/review/QNReviewGridCells.h"
#include "Kestrine/review/QNReviewGridPane.h"
#include "PrivateDataTestSupport.h"
#include "platform/media/ImageCache.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace N = QNPelmaraNotifications;
using namespace privatedata_test;

namespace {

// Date groups of `kind`: one per entry of `sizes`, titled "2026-01-<i+1>",
// records numbered across the groups.
QNDateGroupListRef dateGroups(const QString& kind, const QList<int>& sizes, const QString& pathGetter = {},
                              const QString& imagePath = {}) {
    auto list = std::make_shared<QNDateGroupList>();
    int n = 0;
    // With sizes {7, 0, 6} the groups hold keys 1 to 7, none, and 8 to 13. An entry of 0 still
    // appends a titled group without records, which the mapping tests need.
    for (int g = 0; g < sizes.size(); ++g) {
        auto group = std::make_shared<QNDateGroup>();
        group->title = QStringLiteral("2026-01-%1").arg(g + 1, 2, 10, QLatin1Char('0'));
        for (int i = 0; i < sizes[g]; ++i, ++n) {
            // n runs on across groups, so no two records of one call share a primaryKey. Every
            // fourth record is a video: n = 3, 7, 11, which are keys 4, 8 and 12.
            QVariantMap v{{"primaryKey", n + 1}, {"isVideo", n % 4 == 3}};
            if (!pathGetter.isEmpty())
                v.insert(pathGetter, imagePath);
            group->data << record(kind, v);
        }
        list->append(group);
    }
    return list;
}

// Flattens the groups in order. The list holds the same record references as the groups, so
// selecting through it selects in the groups too.
QNBackupRecordList allRecords(const QNDateGroupList& groups) {
    QNBackupRecordList out;
    for (const auto& g : groups)
        out += g->data;
    return out;
}

// Counts the posts of one name.
struct PostCounter {
    // The block captures this, so a counter has to stay where it was built for as long as it
    // observes. count is declared before obs and is therefore already zero when the observer is
    // registered.
    explicit PostCounter(const QString& name)
        : obs(platform::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const platform::Notification&) { ++count; })) {}
    int count = 0;
    platform::Observation obs;
};

// One flat colour, so that scaling or cropping to a slot leaves the middle pixel as it was. A
// failed save is recorded as a test failure, but the path is still returned and the test goes on.
QString writeImage(const QString& path, const QColor& color) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

// Reads the centre, away from any border drawn at the edges. Without a pixmap it returns an
// invalid QColor, which equals no real colour: a check for "not red" then passes on an empty slot,
// and a check for "is red" fails.
QColor middleColor(const QLabel* label) {
    const QPixmap p = label->pixmap();
    return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
}

// ---- Row mapping ----------------------------------------------------------------------

TEST(ReviewGridMapping, GroupsAreLaidIntoTitleRowsAndRowsOfSix) {
    // Covers the three shapes a group can take: seven records spill into a second item row, none
    // leave a lone title row, and six fill one row exactly without starting another. That makes 3
    // + 1 + 2 = 6 table rows.
    auto groups = dateGroups("pveo", {7, 0, 6});
    groups->at(1)->title = QString();  // a group without a date
    QNMapPhoto2TableView map;
    map.updatePhotoVideoList(groups.get());
    ASSERT_EQ(map.numberOfRows(), 6);
    struct Expected {
        // These stand for itemCount, groupCount and rowCount of an entry. groupCount is the number
        // of item rows and rowCount adds the title row, so seven records give 7, 2 and 3.
        quint64 items, rows, tableRows;
        qint64 firstRow;
    };
    // firstRow is the sum of the table rows before the group: 0, then 3, then 3 + 1 = 4.
    const Expected expected[] = {{7, 2, 3, 0}, {0, 0, 1, 3}, {6, 1, 2, 4}};
    ASSERT_EQ(map.photoVideoList().size(), 3);
    ASSERT_EQ(map.groupList().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& e = map.photoVideoList().at(i);
        EXPECT_EQ(e.itemCount, expected[i].items) << i;
        EXPECT_EQ(e.groupCount, expected[i].rows) << i;
        EXPECT_EQ(e.rowCount, expected[i].tableRows) << i;
        EXPECT_EQ(map.groupList().at(i).row, expected[i].firstRow) << i;
    }
    EXPECT_TRUE(map.groupList().at(1).title.isNull());
    EXPECT_TRUE(map.groupAtRow(3)->keywords.isNull());
    // Rows: title A, A 1-6, A 7, title B, title C, C 1-6.
    EXPECT_EQ(map.groupAtRow(0)->records, groups->at(0)->data);
    // Row 0 is the title, so item rows start at 1: row 1 holds records 0 to 5 and row 2 the single
    // record 6. groupAtRow on a title row gives the whole group instead, however many item rows it
    // has.
    EXPECT_EQ(*map.sliceAtRow(1), groups->at(0)->data.mid(0, 6));
    EXPECT_EQ(*map.sliceAtRow(2), groups->at(0)->data.mid(6));
    EXPECT_TRUE(map.groupAtRow(3)->records.isEmpty());
    EXPECT_EQ(map.groupAtRow(4)->records, groups->at(2)->data);
    EXPECT_EQ(*map.sliceAtRow(5), groups->at(2)->data);
    // The very records, never copies.
    EXPECT_EQ(map.sliceAtRow(2)->first().get(), groups->at(0)->data.at(6).get());
    // A row's y is the total height of the rows above it, with titles 32 high and item rows 96.
    // Row 3 starts at 32 + 96 + 96 = 224, and row 5 at 224 + 32 + 32 = 288.
    const double y[] = {0, 32, 128, 224, 256, 288};
    const double h[] = {32, 96, 96, 32, 32, 96};
    for (int row = 0; row < 6; ++row) {
        EXPECT_DOUBLE_EQ(map.yCoordinateAtRow(row), y[row]) << row;
        EXPECT_DOUBLE_EQ(map.heightOfRow(row), h[row]) << row;
    }
    // One below the first row, one past the last, and both ends of the type. Each must give no
    // data and a y of 0, so a caller may ask about a stale row but has to check the pointer it
    // gets.
    for (qint64 row : {qint64(-1), qint64(6), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        EXPECT_EQ(map.dataAtRow(row), nullptr) << row;
        EXPECT_DOUBLE_EQ(map.yCoordinateAtRow(row), 0.0) << row;
    }
}

TEST(ReviewGridMapping, RowsOfSixTwelveAndThirteen) {
    // Each tuple is a record count, its item rows and the size of the last one: 13 records need
    // three rows, the last with 1. As the title is row 0, the index of the last item row equals
    // the number of item rows.
    for (const auto& [count, rows, last] : {std::tuple{6, 1, 6}, {12, 2, 6}, {13, 3, 1}, {1, 1, 1}}) {
        QNMapAttach2TableView map;
        // The list is a temporary that is gone after this statement, yet slices are read below.
        // The mapper therefore has to hold its own references to the records and not rely on the
        // caller's list.
        map.updateAttachmentList(dateGroups("msgAtt", {count}).get());
        EXPECT_EQ(map.numberOfRows(), 1 + rows) << count;
        EXPECT_EQ(map.sliceAtRow(rows)->size(), last) << count;
    }
}

// A null list and an empty list both clear the rows but hand out no new names. Before the first
// real update the name is null; after one, emptying the grid leaves the name it had, so whoever
// listens to it need not subscribe again.
TEST(ReviewGridMapping, NoGroupsGiveNoRowsAndKeepTheNames) {
    QNMapPhoto2TableView map;
    map.updatePhotoVideoList(nullptr);
    EXPECT_EQ(map.numberOfRows(), 0);
    EXPECT_TRUE(map.b2tCheckAllNotificationName().isNull());
    EXPECT_EQ(map.dataAtRow(0), nullptr);
    EXPECT_DOUBLE_EQ(map.yCoordinateAtRow(0), 0.0);
    map.updatePhotoVideoList(dateGroups("pveo", {2}).get());
    const QString named = map.b2tCheckAllNotificationName();
    QNDateGroupList empty;
    map.updatePhotoVideoList(&empty);
    EXPECT_EQ(map.numberOfRows(), 0);
    EXPECT_TRUE(map.groupList().isEmpty());
    EXPECT_EQ(map.b2tCheckAllNotificationName(), named);
}

// The numbers in the names come from counters that other tests may already have moved, so the test
// reads the first values and checks later ones relative to them.
TEST(ReviewGridMapping, EveryUpdateNamesTheGridAndItsGroupsAfresh) {
    auto groups = dateGroups("pveo", {7, 2});
    QNMapPhoto2TableView map;
    map.updatePhotoVideoList(groups.get());
    const QString first = map.b2tCheckAllNotificationName();
    ASSERT_TRUE(first.startsWith("pnbtca_"));
    // "pnbtca_" is seven characters long, so mid(7) leaves just the number.
    const quint64 n = first.mid(7).toULongLong();
    EXPECT_EQ(map.t2bCheckAllNotificationName(), QStringLiteral("pntbca_%1").arg(n));
    const quint32 k = *map.groupList().at(0).id;
    EXPECT_EQ(*map.groupList().at(1).id, k + 1);
    const auto a = map.groupAtRow(0);
    // The first group has seven records, so it takes rows 0 to 2 and the second title is row 3.
    // That row number is the suffix of the group's names, next to the group's id.
    const auto b = map.groupAtRow(3);
    EXPECT_EQ(a->bottom2TopNotification, QStringLiteral("pnbtcr_%1_0").arg(k));
    EXPECT_EQ(a->top2BottomNotification, QStringLiteral("pntbcr_%1_0").arg(k));
    EXPECT_EQ(b->bottom2TopNotification, QStringLiteral("pnbtcr_%1_3").arg(k + 1));
    EXPECT_EQ(a->top2BottomCheckAllNotification, map.t2bCheckAllNotificationName());
    // Every record carries its group's names.
    const QNBackupRecordRef last = groups->at(1)->data.last();
    EXPECT_EQ(QNReviewGridNames::of(*last).bottom2TopNotification, b->bottom2TopNotification);
    EXPECT_EQ(QNReviewGridNames::of(*last).top2BottomCheckAllNotification, map.t2bCheckAllNotificationName());

    // A second update of the same groups moves everything on: the grid goes from n to n + 1, and
    // the groups from k and k + 1 to k + 2 and k + 3. The names kept on the records are
    // overwritten too, so a cell bound before the update would be left with old names until it is
    // bound again.
    map.updatePhotoVideoList(groups.get());
    EXPECT_EQ(map.b2tCheckAllNotificationName(), QStringLiteral("pnbtca_%1").arg(n + 1));
    EXPECT_EQ(*map.groupList().at(0).id, k + 2);
    EXPECT_EQ(QNReviewGridNames::of(*last).bottom2TopNotification, QStringLiteral("pnbtcr_%1_3").arg(k + 3));
}

// Both grids use the same mapper class, so their names can only differ through the number in them.
// If two names met, a click in one grid would reach the boxes of the other.
TEST(ReviewGridMapping, TheTwoAttachmentGridsNeverShareAName) {
    QNMapAttach2TableView messages, notes;
    messages.updateAttachmentList(dateGroups("msgAtt", {3, 1}).get());
    notes.updateAttachmentList(dateGroups("ntAtt", {3, 1}).get());
    QSet<QString> names;
    for (const QNMapAttach2TableView* map : {&messages, &notes}) {
        EXPECT_TRUE(map->b2tCheckAllNotificationName().startsWith("anbtca_"));
        EXPECT_TRUE(map->groupList().at(0).id == std::nullopt);
        names << map->b2tCheckAllNotificationName() << map->t2bCheckAllNotificationName();
        // Three records fit one item row, so the second title is row 2. Each grid adds two pane
        // names and two for each of its two groups, which makes 6, and 12 for both; a smaller set
        // would mean a shared name.
        for (qint64 row : {0, 2}) {
            names << map->groupAtRow(row)->bottom2TopNotification << map->groupAtRow(row)->top2BottomNotification;
        }
    }
    EXPECT_EQ(names.size(), 12);
    const QString n = messages.b2tCheckAllNotificationName().mid(7);
    // Attachment groups have no id of their own. Their names combine the grid's number with the
    // title row, here n and 2.
    EXPECT_EQ(messages.groupAtRow(2)->top2BottomNotification, QStringLiteral("antbcr_%1_2").arg(n));
}

// ---- Title rows ---------------------------------------------------------------------

struct TitleCase {
    const char* name;
    int records;
    // The first this many records are selected before the cell is bound. The box states in this
    // struct are 1 for on, 0 for off and -1 for mixed.
    int selected;
    int shown;  // the box as bound
    bool enabled;
    // A mixed box goes to on, not off: with 1 of 3 selected, one click gives state 1 and 3
    // selected records. Only a box that is fully on clears its group.
    int afterClick;
    int selectedAfter;
};
// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter;
// without it a failing case would be shown as raw bytes.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class ReviewGridTitleRow : public ::testing::TestWithParam<std::tuple<TitleCase, bool>> {};

TEST_P(ReviewGridTitleRow, BoxFollowsTheGroupAndAClickSetsEveryRecord) {
    const auto& [c, photos] = GetParam();
    auto groups = dateGroups(photos ? "pveo" : "msgAtt", {c.records});
    const QNBackupRecordList& records = groups->at(0)->data;
    // Selected before updateUI, because the box takes its first state from the records when it is
    // bound, not from a notification.
    for (int i = 0; i < c.selected; ++i)
        records.at(i)->setIsSelected(true);
    std::unique_ptr<QNReviewGridMapper> map;
    std::unique_ptr<QNReviewGridTitleCell> cell;
    if (photos) {
        map = std::make_unique<QNMapPhoto2TableView>();
        cell = std::make_unique<QNPhotoTitleCellView>();
    } else {
        map = std::make_unique<QNMapAttach2TableView>();
        cell = std::make_unique<QNAttachTitleCellView>();
    }
    map->updateList(groups.get());
    const QNReviewGridGroupRef group = map->groupAtRow(0);
    // Photo cells report to the pane under the fixed name "pnbtca", without a number. Attachment
    // cells use the numbered name carried by their group, which keeps the message and note grids
    // apart.
    PostCounter toPane(photos ? QStringLiteral("pnbtca") : group->bottom2TopCheckAllNotification);
    PostCounter toRows(group->top2BottomNotification);
    cell->updateUI(group);
    EXPECT_EQ(cell->labelDate()->stringValue(), "2026-01-01");
    EXPECT_EQ(cell->labelCount()->stringValue(), QString::number(c.records));
    EXPECT_EQ(cell->checkAll()->state(), c.shown);
    EXPECT_EQ(cell->checkAll()->isEnabled(), c.enabled);
    cell->checkAll()->click();
    EXPECT_EQ(cell->checkAll()->state(), c.afterClick);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r->isSelected(); }),
              c.selectedAfter);
    // An empty group's box is disabled, so the click has no effect and nothing is posted.
    // Otherwise one click posts once to the pane and once to the rows, however many records it
    // changed.
    const int posts = c.records > 0 ? 1 : 0;
    EXPECT_EQ(toPane.count, posts);
    EXPECT_EQ(toRows.count, posts);
    // The action on a box left mixed selects the whole group; on an empty
    // group it changes nothing and tells nobody.
    if (c.records > 0)
        records.first()->setIsSelected(!records.first()->isSelected());
    // The click left the group fully on or fully off, so flipping one record makes it truly mixed
    // in each case with records. The state is set by hand because the flip alone does not refresh
    // the box.
    cell->checkAll()->setState(-1);
    cell->clicktoCheckAll();
    EXPECT_EQ(cell->checkAll()->state(), c.records > 0 ? 1 : 0);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r->isSelected(); }),
              c.records);
    // One post from the click and one from the direct call. Flipping a record's flag above added
    // none: records change silently, and it is the cells that post.
    EXPECT_EQ(toPane.count, 2 * posts);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReviewGridTitleRow,
                         ::testing::Combine(::testing::Values(TitleCase{"Empty", 0, 0, 0, false, 0, 0},
                                                              TitleCase{"Mixed", 3, 1, -1, true, 1, 3},
                                                              TitleCase{"AllSelected", 3, 3, 1, true, 0, 0},
                                                              TitleCase{"NoneSelected", 2, 0, 0, true, 1, 2}),
                                            ::testing::Bool()));

// Binding again has to drop the old group's name as well as its records. Selecting the whole first
// group and posting its name leaves the box at 0, while one of two records selected in the second
// group turns it to -1 on that group's post.
TEST(ReviewGridTitleRowReuse, AReusedTitleRowHearsOnlyItsNewGroup) {
    auto groups = dateGroups("msgAtt", {2, 2});
    QNMapAttach2TableView map;
    map.updateAttachmentList(groups.get());
    QNAttachTitleCellView cell;
    cell.updateUI(map.groupAtRow(0));
    cell.updateUI(map.groupAtRow(2));
    for (const auto& r : groups->at(0)->data)
        r->setIsSelected(true);
    platform::NotificationCenter::defaultCenter().post(map.groupAtRow(0)->bottom2TopNotification);
    EXPECT_EQ(cell.checkAll()->state(), 0);
    groups->at(1)->data.first()->setIsSelected(true);
    platform::NotificationCenter::defaultCenter().post(map.groupAtRow(2)->bottom2TopNotification);
    EXPECT_EQ(cell.checkAll()->state(), -1);
}

// ---- Item rows ----------------------------------------------------------------------

class ReviewGridItemRow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        red = writeImage(dir.filePath("red.png"), Qt::red);
        blue = writeImage(dir.filePath("blue.png"), Qt::blue);
    }
    QNBackupRecordRef photo(const QString& path, bool video = false) {
        return record("pveo", {{"imgFilePath", path}, {"isVideo", video}});
    }
    QTemporaryDir dir;
    QString red, blue;
    // GoogleTest builds a new fixture for each test, so pictures cached by one test are not there
    // in the next. Cells of the same test share this cache, and a picture loaded once may come
    // back without a wait.
    std::shared_ptr<platform::media::ImageCache> cache =
        std::make_shared<platform::media::ImageCache>(8 << 20, 88, platform::media::ImageCache::Scale::Fill);
};

TEST_F(ReviewGridItemRow, SlotsShowTheirRecordsAndVideosTheirBadge) {
    QNPhotoViewCellView cell(cache);
    const QNBackupRecordRef a = photo(red), b = photo(blue, true);
    b->setIsSelected(true);
    cell.updatePhotoVideoList({a, b});
    // Checked before settle(), while the picture is still on its way. The cell is never shown, so
    // isVisible() would be false for all its children; isVisibleTo() asks whether the child would
    // show if the cell did.
    EXPECT_TRUE(cell.spinner(0)->isVisibleTo(&cell));
    settle();
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(cell.imageView(slot)->parentWidget()->isVisibleTo(&cell), slot < 2) << slot;
    EXPECT_EQ(cell.checkBox(0)->state(), 0);
    EXPECT_EQ(cell.checkBox(1)->state(), 1);
    EXPECT_FALSE(cell.spinner(0)->isVisibleTo(&cell));
    EXPECT_EQ(middleColor(cell.imageView(0)), QColor(Qt::red));
    EXPECT_EQ(middleColor(cell.imageView(1)), QColor(Qt::blue));
    EXPECT_FALSE(cell.badgeView(0)->isVisibleTo(&cell));
    EXPECT_TRUE(cell.badgeView(1)->isVisibleTo(&cell));
    // Without a file the spinner stops and the slot shows no picture.
    cell.updatePhotoVideoList({record("pveo", {})});
    settle();
    EXPECT_FALSE(cell.spinner(0)->isVisibleTo(&cell));
    EXPECT_EQ(cell.slotImageRecord(0), nullptr);
}

// A slot's box and picture are drawn from kept pictures of their looks: each
// must look as a plain box and a plain label of its state would, the moment
// the state changes (on, off, disabled), never as it looked before.
TEST_F(ReviewGridItemRow, SlotBoxesAndPicturesLookAsPlainOnesInEveryState) {
    for (const bool photos : {true, false}) {
        std::unique_ptr<QNReviewGridItemCell> cell;
        if (photos)
            cell = std::make_unique<QNPhotoViewCellView>(cache);
        else
            cell = std::make_unique<QNAttachContextCellView>(cache);
        const QNBackupRecordRef a = photos ? photo(red) : record("msgAtt", {{"imgFileFullPath", red}});
        cell->updateList({a});
        // The picture has to be there before the plain label copies its pixmap below; otherwise
        // two empty labels would be compared.
        settle();
        cell->resize(540, 96);
        cell->show();
        // Beside them in the same slot, so that only the drawing differs.
        QWidget* slot = cell->checkBox(0)->parentWidget();
        platform::CheckBox plainBox(slot);
        plainBox.setAllowsMixedState(false);
        plainBox.setGeometry(QRect(QPoint(0, 0), cell->checkBox(0)->size()));
        QLabel plainPicture(slot);
        plainPicture.setAlignment(Qt::AlignCenter);
        plainPicture.setGeometry(QRect(QPoint(0, 0), cell->imageView(0)->size()));
        plainPicture.setPixmap(cell->imageView(0)->pixmap());
        plainBox.show();
        plainPicture.show();
        for (const bool enabled : {true, false}) {
            // The plain box and label sit inside the cell's slot, yet are also switched by hand so
            // that their own state matches, whatever they inherit from the cell.
            cell->setEnabled(enabled);
            plainBox.setEnabled(enabled);
            plainPicture.setEnabled(enabled);
            // On comes twice, with off between, so that a kept picture is also used again after
            // another state was drawn. One pass over each state would miss a box that goes on
            // showing the earlier look.
            for (const int state : {platform::kCheckStateOn, platform::kCheckStateOff, platform::kCheckStateOn}) {
                cell->checkBox(0)->setState(state);
                plainBox.setState(state);
                EXPECT_EQ(cell->checkBox(0)->grab().toImage(), plainBox.grab().toImage())
                    << photos << enabled << state;
            }
            // The picture itself; photo slots add their border over it.
            const QImage picture = cell->imageView(0)->grab().toImage();
            const QImage plain = plainPicture.grab().toImage();
            // Fatal, because the pixel positions below are worked out from one image and read from
            // both.
            ASSERT_EQ(picture.size(), plain.size());
            const QPoint middle(picture.width() / 2, picture.height() / 2);
            EXPECT_EQ(picture.pixelColor(middle), plain.pixelColor(middle)) << photos << enabled;
            // The pixel at the left edge, half-way down, must differ from the plain label for
            // photos, where the border covers it, and match it for attachments, which have none.
            EXPECT_EQ(picture.pixelColor(0, middle.y()) == plain.pixelColor(0, middle.y()), !photos) << photos << enabled;
        }
    }
}

TEST_F(ReviewGridItemRow, AReusedSlotAndALateThumbnailShowNothingOfAnotherRecord) {
    for (bool photos : {true, false}) {
        // The second pass loads the same files. Left in the cache from the first, they could
        // arrive at once and the late arrivals tested here would not happen.
        cache->clear();
        const QString getter = photos ? "imgFilePath" : "imgFileFullPath";
        auto make = [&](const QString& path) { return record(photos ? "pveo" : "msgAtt", {{getter, path}}); };
        std::unique_ptr<QNReviewGridItemCell> cell;
        if (photos)
            cell = std::make_unique<QNPhotoViewCellView>(cache);
        else
            cell = std::make_unique<QNAttachContextCellView>(cache);
        const QNBackupRecordRef shown = make(red), unreadable = make(dir.filePath("missing.png")), other = make(blue);
        // Bound to another record before the first picture arrived: it is dropped.
        cell->updateList({shown});
        // No events run between the two bindings, so the red picture is still pending when its
        // slot changes hands. When it arrives it has to be compared with the slot's current record
        // and thrown away.
        cell->updateList({unreadable});
        settle();
        EXPECT_EQ(cell->slotImageRecord(0), nullptr) << photos;
        EXPECT_NE(middleColor(cell->imageView(0)), QColor(Qt::red)) << photos;
        // A slot that showed a picture shows none for a record without one.
        cell->updateList({shown});
        settle();
        ASSERT_EQ(cell->slotImageRecord(0), shown) << photos;
        // The colour is read both before and after settle(): the old picture has to go at the
        // moment of binding, not when the new load fails, or the wrong picture would stand beside
        // the new record's box for a while.
        cell->updateList({unreadable});
        EXPECT_NE(middleColor(cell->imageView(0)), QColor(Qt::red)) << photos;
        settle();
        EXPECT_NE(middleColor(cell->imageView(0)), QColor(Qt::red)) << photos;
        // Bound elsewhere while loading, then back: only the current record's picture.
        cell->updateList({other});
        cell->updateList({shown});
        settle();
        EXPECT_EQ(cell->slotImageRecord(0), shown) << photos;
        EXPECT_EQ(middleColor(cell->imageView(0)), QColor(Qt::red)) << photos;
        // A cell gone before its picture arrived.
        cache->clear();
        cell->updateList({other});
        // The cell goes while its load is pending, and settle() then lets the result arrive. The
        // load must not reach into the destroyed cell; there is nothing left to compare, so the
        // check is that the test survives.
        cell.reset();
        settle();
    }
}

TEST_F(ReviewGridItemRow, SlotClicksSetTheRecordAndTellTheGroupAndThePane) {
    auto groups = dateGroups("pveo", {3}, "imgFilePath", red);
    QNMapPhoto2TableView map;
    map.updatePhotoVideoList(groups.get());
    QNPhotoViewCellView row(cache);
    QNPhotoTitleCellView title;
    row.updatePhotoVideoList(*map.sliceAtRow(1));
    title.updateUI(map.groupAtRow(0));
    PostCounter toPane(QStringLiteral("pnbtca"));
    // Set directly, so nothing is posted and the title still shows its old state. The click on the
    // third box then completes the group, and its post makes the title count again and turn to 1.
    groups->at(0)->data.at(0)->setIsSelected(true);
    groups->at(0)->data.at(1)->setIsSelected(true);
    row.checkBox(2)->click();
    EXPECT_TRUE(groups->at(0)->data.at(2)->isSelected());
    EXPECT_EQ(toPane.count, 1);
    EXPECT_EQ(title.checkAll()->state(), 1);  // the last unselected record of its group
    // The group's box tells its rows.
    title.checkAll()->click();
    EXPECT_EQ(title.checkAll()->state(), 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(row.checkBox(slot)->state(), 0) << slot;
    // A reused row tells only the group it shows now.
    QNPhotoViewCellView reused(cache);
    auto others = dateGroups("pveo", {1});
    QNMapPhoto2TableView otherMap;
    otherMap.updatePhotoVideoList(others.get());
    reused.updatePhotoVideoList(*map.sliceAtRow(1));
    reused.updatePhotoVideoList(*otherMap.sliceAtRow(1));
    // The row was bound to the first map's group and then to the other's. Its click has to post
    // under the second name alone, and the first group's title stays at 0.
    PostCounter before(map.groupAtRow(0)->bottom2TopNotification);
    PostCounter now(otherMap.groupAtRow(0)->bottom2TopNotification);
    reused.checkBox(0)->click();
    EXPECT_TRUE(others->at(0)->data.at(0)->isSelected());
    EXPECT_EQ(before.count, 0);
    EXPECT_EQ(now.count, 1);
    EXPECT_EQ(title.checkAll()->state(), 0);
    settle();
}

// ---- Panes on the sheet -------------------------------------------------------------

class ReviewGridPanes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(QStringLiteral("grid-device"));
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        picture = writeImage(dir.filePath("p.png"), Qt::darkGreen);
        datas = std::make_shared<QNBackupDatas>();
        datas->pveo = dateGroups("pveo", {7, 1, 6}, "imgFilePath", picture);
        datas->msgAtt = dateGroups("msgAtt", {2, 3}, "imgFileFullPath", picture);
        datas->ntAtt = dateGroups("ntAtt", {4});
        // These match the group sizes above: 7 + 1 + 6 = 14 photos, 2 + 3 = 5 message attachments
        // and 4 note attachments. A test that changes the lists does so before open(), which hands
        // datas to the sheet.
        datas->searchedCounts = {{"pveo", 14}, {"msgAtt", 5}, {"ntAtt", 4}};
        window.resize(980, 640);
    }
    void TearDown() override {
        // Pending pictures are let in first, then the sheet is released while its default delegate
        // and cleaner are still set; those are cleared last.
        settle();
        sheet.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    void open() {
        sheet = QNEraseData::initWithIsDelFiles(false, datas);
        window.show();
        window.beginSheet(sheet.get(), [](int) {});
        pump();
    }
    // Null when the sheet has no pane under this key or the pane is not a grid, so callers assert
    // on it before use.
    QNReviewGridPane* pane(const QString& key) const { return dynamic_cast<QNReviewGridPane*>(sheet->pane(key)); }
    void show(const QString& key) {
        sheet->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(key));
        window.show();
        settle();
    }
    // Every box of every live cell of the pane's grid.
    QList<int> liveBoxes(QNReviewGridPane* p) const {
        QList<int> states;
        const auto [first, last] = p->tableView()->materializedRows();
        // The table keeps cells just for the rows it has materialized, so rows scrolled out of
        // view add nothing. A negative first row ends the loop at once. Item rows give one state
        // per record rather than six, as unused slots have no meaningful box.
        for (qint64 row = first; row >= 0 && row <= last; ++row) {
            QWidget* cell = p->tableView()->viewAtColumn_row(0, row);
            if (auto* t = dynamic_cast<QNReviewGridTitleCell*>(cell)) {
                states << t->checkAll()->state();
            } else if (auto* r = dynamic_cast<QNReviewGridItemCell*>(cell)) {
                for (int s = 0; s < r->records().size(); ++s)
                    states << r->checkBox(s)->state();
            }
        }
        return states;
    }

    QTemporaryDir dir;
    QString picture;
    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    QNBackupDatasRef datas;
    platform::Window window;
    ScriptedAlerts alerts;
    std::shared_ptr<QNEraseData> sheet;
};

TEST_F(ReviewGridPanes, ThePhotoGridShowsItsDatesAndJumpsToOne) {
    datas->pveo->at(0)->data.at(0)->setIsSelected(true);
    open();
    QNReviewGridPane* p = pane("pveo");
    ASSERT_TRUE(p);
    show("pveo");
    EXPECT_TRUE(p->paneView()->isVisible());
    // A title row plus item rows for each day: 7 photos take 3 rows, 1 takes 2 and 6 take 2.
    EXPECT_EQ(p->tableView()->numberOfRows(), 3 + 2 + 2);
    EXPECT_EQ(p->checkAllBox()->state(), -1);
    EXPECT_TRUE(p->checkAllBox()->isEnabled());
    EXPECT_EQ(p->checkAllBox()->title(), "Select all");
    EXPECT_FALSE(p->checkAllCaption()->isVisibleTo(p->paneView()));
    EXPECT_EQ(sheet->dataSourceState("pveo"), -1);
    EXPECT_EQ(p->comboBox()->numberOfItems(), 3);
    EXPECT_EQ(p->comboBox()->stringValue(), "2026-01-01");
    EXPECT_TRUE(p->comboBox()->isEnabled());
    EXPECT_GE(p->initMaxVisibleRows(), 1);
    // Rows of 32, 96, 96 ...: a view of 129 to 224 pixels needs the first three.
    p->tableView()->resize(560, 190);
    QCoreApplication::processEvents();
    ASSERT_GT(p->tableView()->viewport()->height(), 128);
    ASSERT_LE(p->tableView()->viewport()->height(), 224);
    // The title and one item row cover 32 + 96 = 128 pixels, one short of the smallest view
    // allowed above. The next item row reaches to 224, so three rows fill any height in that
    // range.
    EXPECT_EQ(p->initMaxVisibleRows(), 3);
    // The first day is 32 + 96 + 96 = 224 high and the second 32 + 96 = 128, so the third starts
    // at 352.
    EXPECT_DOUBLE_EQ(p->mapper()->yCoordinateAtRow(p->mapper()->groupList().at(2).row), 352.0);
    p->comboBox()->selectItemAtIndex(2);
    // All rows add up to 480, and at least 129 of that is in view, so the last day cannot be
    // scrolled to the top and the offset stops at the end of the content.
    EXPECT_DOUBLE_EQ(p->tableView()->scrollOffset(), std::min(352.0, p->tableView()->contentHeight() -
                                                                         p->tableView()->visibleRect().height()));
    // The row at the top still belongs to the second day, because the scroll stopped early. The
    // box must keep the date that was picked and not fall back to the day at the top.
    EXPECT_EQ(p->comboBox()->stringValue(), "2026-01-03");
    // Indexes from the box are checked against both ends.
    for (qint64 i : {qint64(-1), qint64(3), std::numeric_limits<qint64>::max()})
        EXPECT_EQ(p->objectValue(p->comboBox(), i).toString(), QString()) << i;
}

TEST_F(ReviewGridPanes, CheckAllSelectsEveryRecordAndEveryRowFollows) {
    open();
    for (const QString& key : {QStringLiteral("pveo"), QStringLiteral("msgAtt")}) {
        QNReviewGridPane* p = pane(key);
        ASSERT_TRUE(p) << key.toStdString();
        show(key);
        const QNDateGroupListRef groups = datas->dateGroups(key);
        p->checkAllBox()->click();
        EXPECT_EQ(p->checkAllBox()->state(), 1);
        EXPECT_EQ(QNSelectionState(*groups), 1);
        // The pane's box and the records have changed by the time click() returns. The sheet's own
        // state for the data type is read after pending events have run.
        pump();
        EXPECT_EQ(sheet->dataSourceState(key), 1);
        EXPECT_TRUE(sheet->isEraseNowEnabled());
        const QList<int> boxes = liveBoxes(p);
        EXPECT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.count(1), boxes.size()) << key.toStdString();
        p->checkAllBox()->click();
        EXPECT_EQ(QNSelectionState(*groups), 0);
        EXPECT_EQ(liveBoxes(p).count(0), liveBoxes(p).size());
        // One slot: the pane's box turns mixed.
        auto* row = dynamic_cast<QNReviewGridItemCell*>(p->tableView()->viewAtColumn_row(0, 1));
        ASSERT_TRUE(row);
        row->checkBox(0)->click();
        EXPECT_EQ(p->checkAllBox()->state(), -1);
        row->checkBox(0)->click();
        EXPECT_EQ(p->checkAllBox()->state(), 0);
        pump();
        EXPECT_FALSE(sheet->isEraseNowEnabled());
        // The data-type row's box selects the whole grid.
        sheet->clickSelectItem(QNEraseData::mainTableViewIndex(key), true);
        EXPECT_EQ(p->checkAllBox()->state(), 1);
        EXPECT_EQ(liveBoxes(p).count(1), liveBoxes(p).size());
        // Cleared so that the next kind starts with nothing selected; otherwise the check above
        // that erasing is disabled would fail on its turn.
        sheet->clickSelectItem(QNEraseData::mainTableViewIndex(key), false);
    }
}

TEST_F(ReviewGridPanes, AGridWithoutRowsIgnoresItsRowBox) {
    datas->pveo.reset();
    open();
    QNReviewGridPane* p = pane("pveo");
    EXPECT_EQ(p->tableView()->numberOfRows(), 0);
    EXPECT_FALSE(p->checkAllBox()->isEnabled());
    EXPECT_FALSE(p->comboBox()->isEnabled());
    // Asks for everything to be selected in a pane without records. The box has to stay at 0,
    // since a checked box here would claim a selection that erasing could not act on.
    p->updateUI_checkAll(true);
    EXPECT_EQ(p->checkAllBox()->state(), 0);
    EXPECT_EQ(sheet->dataSourceState("pveo"), 0);
}

// Note attachments have no row: their pane lists nothing, and the record
// count adds only what the rows show.
TEST_F(ReviewGridPanes, NoteAttachmentsAreIdleAndCountNowhere) {
    for (const auto& r : allRecords(*datas->ntAtt))
        r->setIsSelected(true);
    open();
    QNReviewGridPane* p = pane("ntAtt");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tableView()->numberOfRows(), 0);
    EXPECT_EQ(p->comboBox()->numberOfItems(), 0);
    EXPECT_FALSE(p->comboBox()->isEnabled());
    EXPECT_FALSE(p->checkAllBox()->isEnabled());
    // 0 although each of the four records was selected before the sheet opened: the state comes
    // from what the pane lists, and it lists nothing.
    EXPECT_EQ(p->allDataCheckState(), 0);
    EXPECT_FALSE(p->isAvailable());
    EXPECT_EQ(sheet->recordCount(), 14 + 5);
    EXPECT_TRUE(sheet->recordCountLine().startsWith("19 "));
    // Not shown, so not erased.
    for (const auto& step : sheet->collectSteps())
        EXPECT_TRUE(step.records.isEmpty() && !step.all) << step.key.toStdString();
}

TEST_F(ReviewGridPanes, AFailedRestoreRebuildsTheGridsWithoutTheErasedRecords) {
    open();
    show("pveo");
    QNReviewGridPane* photos = pane("pveo");
    QNReviewGridPane* attachments = pane("msgAtt");
    // The whole first day and one photo of the last; one attachment.
    QNBackupRecordList erased = datas->pveo->at(0)->data;
    // Nine records in all: seven photos of the first day, one of the last, and one attachment.
    // This list keeps them alive after the sheet drops them, so their addresses cannot be reused
    // by other records and the pointer comparison below holds.
    erased << datas->pveo->at(2)->data.at(5) << datas->msgAtt->at(1)->data.at(0);
    for (const auto& r : erased)
        r->setIsSelected(true);
    const QString namesBefore = attachments->bottom2TopCheckAllName();
    sheet->slotEraseNow();
    // Erasing runs on through events until it asks the fake delegate for a restore. The fake's
    // result is then posted by hand; posted sooner, it would come before there was a restore to
    // fail.
    ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 1; }));
    EXPECT_FALSE(photos->checkAllBox()->isEnabled());
    platform::NotificationCenter::defaultCenter().post(
        N::kRestoreResult, pelmara.get(), {{N::kRestoreResultSuccess, false}, {N::kRestoreResultErrorCode, 3}});
    settle();
    ASSERT_EQ(sheet->state(), QNEraseData::State::Reviewing);
    // Groups stay, each with a title row: 0 + 1 + 5 records left.
    const QNReviewGridMapper* map = photos->mapper();
    // The first day keeps a title row with no items, the second has a title and one row, and the
    // last, with five records left, also has a title and one row.
    EXPECT_EQ(map->numberOfRows(), 1 + 2 + 2);
    EXPECT_EQ(photos->tableView()->numberOfRows(), 5);
    EXPECT_EQ(map->entries().at(0).itemCount, 0u);
    EXPECT_EQ(map->entries().at(2).itemCount, 5u);
    // Collects what both grids list from their mappers, not from live cells, so rows out of view
    // count too. sliceAtRow gives null on title rows, which are skipped. Expected are 14 - 8 = 6
    // photos and 5 - 1 = 4 attachments.
    QSet<const QNBackupRecord*> shown;
    for (const QNReviewGridPane* p : {photos, attachments})
        for (qint64 row = 0; row < p->mapper()->numberOfRows(); ++row)
            if (const auto* slice = p->mapper()->sliceAtRow(row))
                for (const auto& r : *slice)
                    shown.insert(r.get());
    for (const auto& r : erased)
        EXPECT_FALSE(shown.contains(r.get()));
    EXPECT_EQ(shown.size(), 6 + 4);
    // What is left is unselected: the boxes say so, and they listen to the new names.
    EXPECT_EQ(photos->checkAllBox()->state(), 0);
    EXPECT_TRUE(photos->checkAllBox()->isEnabled());
    EXPECT_EQ(attachments->checkAllBox()->state(), 0);
    // A changed name shows that the mapper was updated again. A pane still subscribed to the old
    // one would miss the clicks in its rebuilt rows.
    EXPECT_NE(attachments->bottom2TopCheckAllName(), namesBefore);
    EXPECT_EQ(photos->comboBox()->numberOfItems(), 3);
    for (const int box : liveBoxes(photos))
        EXPECT_EQ(box, 0);
    // Row 0 is the title of the emptied first day and row 1 that of the second, so row 2 is the
    // first row with items.
    auto* row = dynamic_cast<QNReviewGridItemCell*>(photos->tableView()->viewAtColumn_row(0, 2));
    ASSERT_TRUE(row);
    for (const auto& r : row->records())
        EXPECT_FALSE(erased.contains(r));
    row->checkBox(0)->click();
    EXPECT_EQ(photos->checkAllBox()->state(), -1);
    EXPECT_EQ(sheet->recordCount(), 6 + 4);
}

// Dates and picture paths come from the backup: shown as they are, read in
// place, and nothing is written anywhere.
TEST_F(ReviewGridPanes, HostileDatesAndPathsAreShownAndReadAsTheyAre) {
    const QStringList names = hostileNames();
    ASSERT_FALSE(names.isEmpty());
    QDir folder(dir.filePath("pictures"));
    ASSERT_TRUE(folder.mkpath("."));
    auto list = std::make_shared<QNDateGroupList>();
    for (const QString& name : names) {
        auto g = std::make_shared<QNDateGroup>();
        g->title = name;
        // The picture is never created, so the name is used as a path that can't be read. One
        // record per group gives two table rows each, which puts the title of group i at row 2 *
        // i.
        g->data << record("pveo", {{"imgFilePath", folder.filePath(name)}, {"isVideo", true}});
        list->append(g);
    }
    datas->pveo = list;
    datas->msgAtt = list;
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    open();
    for (const QString& key : {QStringLiteral("pveo"), QStringLiteral("msgAtt")}) {
        QNReviewGridPane* p = pane(key);
        show(key);
        for (qint64 i = 0; i < names.size(); ++i) {
            // Picking the date scrolls its title row into view. Without that the row might have no
            // live cell and the lookup below would give null.
            p->comboBox()->selectItemAtIndex(i);
            settle();
            EXPECT_EQ(p->comboBox()->stringValue(), names[i]);
            auto* title = dynamic_cast<QNReviewGridTitleCell*>(p->tableView()->viewAtColumn_row(0, 2 * i));
            ASSERT_TRUE(title) << i;
            EXPECT_EQ(title->labelDate()->stringValue(), names[i]);
        }
    }
    settle();
    // entryList does not look into subfolders, so the pictures folder is checked on its own: it
    // was empty at the start and has to be empty still.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_TRUE(folder.isEmpty());
}

}  // namespace
