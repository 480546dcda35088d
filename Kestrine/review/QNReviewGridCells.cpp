#include "Kestrine/review/QNReviewGridCells.h"

#include "Kestrine/privatedata/QNEraseDataPane.h"
#include "platform/core/NamedImage.h"
#include "platform/media/ImageCache.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QStyleOptionButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QCache>
#include <QPainter>
#include <QProgressBar>

namespace {

void post(const QString& name, const void* sender) {
    if (!name.isEmpty())
        platform::NotificationCenter::defaultCenter().post(name, sender);
}

platform::Observation observe(const QString& name, std::function<void()> fn) {
    if (name.isEmpty())
        return {};
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [fn = std::move(fn)](const platform::Notification&) { fn(); });
}

// What a slot shows while it has no picture of its record.
QPixmap emptySlot() {
    static const QPixmap pixmap = [] {
        QPixmap p(QNReviewGridItemCell::kThumbSide, QNReviewGridItemCell::kThumbSide);
        p.fill(QColor(236, 236, 236));
        return p;
    }();
    return pixmap;
}

// The rounded border of the platform's control colour that photo slots draw
// over their picture, drawn once per size and pixel ratio: stroking it on
// every repaint slowed the grid's scrolling.
QPixmap slotBorder(QSize size, qreal dpr) {
    static QHash<QPair<QSize, qreal>, QPixmap> borders;
    const auto key = qMakePair(size, dpr);
    if (const auto it = borders.constFind(key); it != borders.constEnd())
        return *it;
    QPixmap border(size * dpr);
    border.setDevicePixelRatio(dpr);
    border.fill(Qt::transparent);
    QPainter painter(&border);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 200, 200), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
    painter.end();
    if (borders.size() >= 8)
        borders.clear();
    borders.insert(key, border);
    return border;
}

// A slot's picture, painted as a label paints its pixmap, with the border
// over it on photo slots; one painter per repaint.
class SlotImage : public QLabel {
public:
    SlotImage(bool bordered, QWidget* parent) : QLabel(parent), bordered_(bordered) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QPixmap pix = pixmap();
        if (!pix.isNull()) {
            QStyleOption opt;
            opt.initFrom(this);
            if (!isEnabled())
                pix = style()->generatedIconPixmap(QIcon::Disabled, pix, &opt);
            style()->drawItemPixmap(&painter, contentsRect(),
                                    QStyle::visualAlignment(QGuiApplication::layoutDirection(), alignment()), pix);
        }
        if (bordered_)
            painter.drawPixmap(0, 0, slotBorder(size(), devicePixelRatioF()));
    }

private:
    const bool bordered_;
};

// A slot's box, painted from a picture of the style's drawing kept per look
// (state, size, palette, pixel ratio): six boxes per row repaint while the
// grid scrolls. It never has a title.
class SlotCheckBox : public platform::CheckBox {
public:
    using platform::CheckBox::CheckBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionButton opt;
        initStyleOption(&opt);
        const qreal dpr = devicePixelRatioF();
        const Look look{quint32(opt.state), opt.rect.size(), opt.palette.cacheKey(), dpr, style()};
        static QHash<Look, QPixmap> looks;
        auto it = looks.constFind(look);
        if (it == looks.constEnd()) {
            QPixmap picture(opt.rect.size() * dpr);
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setFont(font());
            painter.setPen(palette().color(foregroundRole()));
            opt.rect.moveTo(0, 0);
            style()->drawControl(QStyle::CE_CheckBox, &opt, &painter, this);
            painter.end();
            if (looks.size() >= 64)
                looks.clear();
            it = looks.insert(look, picture);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, *it);
    }

private:
    struct Look {
        quint32 state;
        QSize size;
        qint64 palette;
        qreal dpr;
        const QStyle* style;
        bool operator==(const Look& o) const {
            return state == o.state && size == o.size && palette == o.palette && dpr == o.dpr && style == o.style;
        }
        friend size_t qHash(const Look& l, size_t seed = 0) {
            return qHashMulti(seed, l.state, l.size.width(), l.size.height(), l.palette, l.dpr, l.style);
        }
    };
};

// A decoded picture as the slots show it, kept by the decoded image's
// identity: a row bound again while scrolling takes it from here instead of
// converting the image anew, and a file decoded afresh gets a new entry.
QPixmap slotPixmap(const QImage& image) {
    static QCache<qint64, QPixmap> pixmaps(32 * 1024 * 1024);
    if (const QPixmap* p = pixmaps.object(image.cacheKey()))
        return *p;
    auto* p = new QPixmap(QPixmap::fromImage(image));
    const QPixmap pixmap = *p;
    pixmaps.insert(image.cacheKey(), p, qsizetype(std::max<qint64>(1, qint64(p->width()) * p->height() * 4)));
    return pixmap;
}

}  // namespace

const QNReviewGridStyle& QNReviewGridStyle::photo() {
    static const QNReviewGridStyle s{QStringLiteral("pntbca"), QStringLiteral("pnbtca"), QStringLiteral("imgFilePath"),
                                     true, true};
    return s;
}

const QNReviewGridStyle& QNReviewGridStyle::attachment() {
    static const QNReviewGridStyle s{QString(), QString(), QStringLiteral("imgFileFullPath"), false, false};
    return s;
}

// ---- title row ----------------------------------------------------------------------

QNReviewGridTitleCell::QNReviewGridTitleCell(const QNReviewGridStyle& style, QWidget* parent)
    : QWidget(parent), style_(style) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    checkAll_ = new platform::CheckBox(this);
    checkAll_->setObjectName(QStringLiteral("checkAll"));
    checkAll_->setAllowsMixedState(true);
    labelDate_ = new platform::Label(this);
    labelDate_->setObjectName(QStringLiteral("labelDate"));
    labelDate_->setTextColor(QColor(51, 51, 51));
    QFont bold = labelDate_->font();
    bold.setBold(true);
    labelDate_->setFont(bold);
    labelCount_ = new platform::Label(this);
    labelCount_->setObjectName(QStringLiteral("labelCount"));
    labelCount_->setTextColor(QColor(128, 128, 128));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:#d0d0d0;"));
    layout->addWidget(checkAll_);
    layout->addWidget(labelDate_);
    layout->addWidget(labelCount_);
    layout->addWidget(line, 1);
    checkAll_->setAction([this](platform::CheckBox*) { clicktoCheckAll(); });
    resetControls();
    bare_ = observe(style_.bareTop2BottomCheckAll, [this] { setupCheckAllStatus(); });
}

QNReviewGridTitleCell::~QNReviewGridTitleCell() {
    uninstallNotifications();
    bare_.remove();
}

void QNReviewGridTitleCell::resetControls() {
    checkAll_->setState(platform::kCheckStateOff);
    labelDate_->setStringValue(QString());
    labelCount_->setStringValue(QString());
}

void QNReviewGridTitleCell::installNotifications() {
    checkAllObs_ = observe(top2BottomCheckAll_, [this] { setupCheckAllStatus(); });
    groupObs_ = observe(bottom2Top_, [this] { setupCheckAllStatus(); });
}

void QNReviewGridTitleCell::uninstallNotifications() {
    checkAllObs_.remove();
    groupObs_.remove();
    top2BottomCheckAll_.clear();
    bottom2Top_.clear();
}

void QNReviewGridTitleCell::updateUI(const QNReviewGridGroupRef& group) {
    uninstallNotifications();
    resetControls();
    group_ = group;
    if (group_) {
        bottom2TopCheckAll_ = group_->bottom2TopCheckAllNotification;
        top2BottomCheckAll_ = group_->top2BottomCheckAllNotification;
        bottom2Top_ = group_->bottom2TopNotification;
        top2Bottom_ = group_->top2BottomNotification;
    } else {
        bottom2TopCheckAll_.clear();
        top2Bottom_.clear();
    }
    labelDate_->setStringValue(group_ && !group_->keywords.isNull() ? group_->keywords : QString());
    labelCount_->setStringValue(QString::number(group_ ? group_->records.size() : 0));
    setupCheckAllStatus();
    installNotifications();
    // The date and count just changed: laid out now, not after the row was
    // painted with the last group's widths.
    layout()->activate();
}

void QNReviewGridTitleCell::setupCheckAllStatus() {
    if (!group_ || group_->records.isEmpty()) {
        checkAll_->setState(platform::kCheckStateOff);
        checkAll_->setEnabled(false);
        return;
    }
    checkAll_->setEnabled(true);
    checkAll_->setState(QNSelectionState(group_->records));
}

void QNReviewGridTitleCell::clicktoCheckAll() {
    if (group_ && !group_->records.isEmpty()) {
        int s = checkAll_->state();
        if (s == platform::kCheckStateMixed) {
            checkAll_->setState(platform::kCheckStateOn);
            s = platform::kCheckStateOn;
        }
        for (const QNBackupRecordRef& r : group_->records)
            r->setIsSelected(s != platform::kCheckStateOff);
        post(style_.bareBottom2TopCheckAll.isEmpty() ? bottom2TopCheckAll_ : style_.bareBottom2TopCheckAll,
             checkAll_.data());
        post(top2Bottom_, checkAll_.data());
    }
    setupCheckAllStatus();
}

// ---- item row -----------------------------------------------------------------------

QNReviewGridItemCell::QNReviewGridItemCell(const QNReviewGridStyle& style,
                                           std::shared_ptr<platform::media::ImageCache> cache, QWidget* parent)
    : QWidget(parent), style_(style), cache_(std::move(cache)) {
    image_ = platform::namedPixmap(QStringLiteral("btn_play.png"));
    // Six slots fit a pane of 540 pixels. Placed, not laid out: a slot shown
    // again is in its place at once, and a bind relays nothing.
    constexpr int kLeft = 8, kSpacing = 8, kFrameSide = kThumbSide + 4;
    const int top = int(imgControlsHeight() - kFrameSide) / 2;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[size_t(i)];
        s.frame = new QWidget(this);
        s.frame->setGeometry(kLeft + i * (kFrameSide + kSpacing), top, kFrameSide, kFrameSide);
        s.image = new SlotImage(style_.bordered, s.frame);
        s.image->setObjectName(QStringLiteral("photo%1ImgView").arg(i + 1));
        // The picture covers the square; the label crops what lies outside.
        s.image->setGeometry(2, 2, kThumbSide, kThumbSide);
        s.image->setAlignment(Qt::AlignCenter);
        s.badge = new QLabel(s.frame);
        s.badge->setObjectName(QStringLiteral("photo%1ImgViewMin").arg(i + 1));
        s.badge->setGeometry(kThumbSide / 2 - 12, kThumbSide / 2 - 12, 28, 28);
        s.badge->setScaledContents(true);
        if (!style_.spinner)
            s.badge->setPixmap(image_);
        if (style_.spinner) {
            s.spinner = new QProgressBar(s.frame);
            s.spinner->setObjectName(QStringLiteral("loadProgress%1").arg(i + 1));
            s.spinner->setRange(0, 0);
            s.spinner->setTextVisible(false);
            s.spinner->setGeometry(kThumbSide / 2 - 18, kThumbSide - 12, 40, 6);
            s.spinner->hide();
        }
        s.check = new SlotCheckBox(s.frame);
        s.check->setObjectName(QStringLiteral("btnCheck%1").arg(i + 1));
        s.check->setAllowsMixedState(false);
        s.check->setGeometry(kThumbSide - 18, 4, 20, 20);
        s.check->setAction([this](platform::CheckBox* b) { clicktoCheck(b); });
    }
    hideAll();
    bare_ = observe(style_.bareTop2BottomCheckAll, [this] { updateUIChecks(); });
}

QNReviewGridItemCell::~QNReviewGridItemCell() {
    life_.reset();
    uninstallNotifications();
    clearAllRepresentedObject();
    records_.clear();
    bare_.remove();
}

void QNReviewGridItemCell::hideAll() {
    hideSlotsFrom(0);
}

void QNReviewGridItemCell::hideSlotsFrom(int first) {
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[size_t(i)];
        s.record.reset();
        if (i >= first) {
            // A reused slot shows nothing of the record it showed before
            // (a slot bound again gets its picture or the empty square).
            s.image->setPixmap(emptySlot());
            s.imageRecord.reset();
            s.frame->hide();
            s.badge->hide();
        }
    }
}

void QNReviewGridItemCell::clearAllRepresentedObject() {
    for (Slot& s : slots_)
        if (s.check)
            s.check->setRepresentedObject({});
}

void QNReviewGridItemCell::installNotifications() {
    checkAllObs_ = observe(top2BottomCheckAll_, [this] { updateUIChecks(); });
    groupObs_ = observe(top2Bottom_, [this] { updateUIChecks(); });
}

void QNReviewGridItemCell::uninstallNotifications() {
    checkAllObs_.remove();
    groupObs_.remove();
}

void QNReviewGridItemCell::updateList(const QNBackupRecordList& slice) {
    uninstallNotifications();
    // Slots the new slice fills again are not hidden first: they are bound
    // right away, and a widget shown and hidden per bind costs while scrolling.
    const int n = int(std::min<qsizetype>(slice.size(), kSlots));
    hideSlotsFrom(n);
    clearAllRepresentedObject();
    records_.clear();
    if (slice.isEmpty())
        return;
    records_ = slice;
    updateControls(n);
    const QNReviewGridNames names =
        records_.first() ? QNReviewGridNames::of(*records_.first()) : QNReviewGridNames{};
    bottom2TopCheckAll_ = names.bottom2TopCheckAllNotification;
    top2BottomCheckAll_ = names.top2BottomCheckAllNotification;
    bottom2Top_ = names.bottom2TopNotification;
    top2Bottom_ = names.top2BottomNotification;
    installNotifications();
}

void QNReviewGridItemCell::updateControls(int n) {
    for (int i = 0; i < n; ++i) {
        Slot& s = slots_[size_t(i)];
        s.record = records_.at(i);
        if (!s.record) {
            s.frame->hide();
            continue;
        }
        s.frame->show();
        s.check->setState(s.record->isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
        s.check->setRepresentedObject(s.record);
        if (!style_.spinner)
            s.badge->setVisible(s.record->value(QStringLiteral("isVideo")).toBool());
        updateImageView(i);
    }
}

void QNReviewGridItemCell::updateImageView(int slot) {
    const QNBackupRecordRef record = slots_[size_t(slot)].record;
    if (!record)
        return;
    const std::weak_ptr<const void> life = life_;
    const bool video = record->value(QStringLiteral("isVideo")).toBool();
    // Decoded off the main thread, bounded and scaled by the cache; an answer
    // for a record this slot no longer shows is dropped.
    const QString path = record->stringValue(style_.imagePathGetter);
    auto ready = [this, life, slot, record, video](const QImage& image) {
        if (life.expired())
            return;
        Slot& s = slots_[size_t(slot)];
        if (s.record != record)
            return;
        s.loading = false;
        if (s.spinner)
            s.spinner->hide();
        if (!image.isNull()) {
            s.image->setPixmap(slotPixmap(image));
            s.imageRecord = record;
        } else if (s.imageRecord) {
            s.image->setPixmap(emptySlot());
            s.imageRecord.reset();
        }
        if (style_.spinner) {
            if (video)
                s.badge->setPixmap(image_);
            s.badge->setVisible(video);
        }
    };
    Slot& s = slots_[size_t(slot)];
    s.loading = true;
    if (cache_)
        cache_->request(path, std::move(ready));
    else
        ready(QImage());
    // Until the picture is read the slot shows the empty square, and a
    // photo slot its spinner.
    if (s.loading) {
        if (s.imageRecord) {
            s.image->setPixmap(emptySlot());
            s.imageRecord.reset();
        }
        if (s.spinner)
            s.spinner->show();
    }
}

void QNReviewGridItemCell::updateUIChecks() {
    const int n = int(std::min<qsizetype>(records_.size(), kSlots));
    for (int i = 0; i < n; ++i) {
        const Slot& s = slots_[size_t(i)];
        if (s.record)
            s.check->setState(s.record->isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
    }
}

void QNReviewGridItemCell::clicktoCheck(platform::CheckBox* box) {
    if (!box)
        return;
    if (const auto* r = box->representedAs<QNBackupRecordRef>(); r && *r)
        (*r)->setIsSelected(box->state() == platform::kCheckStateOn);
    post(style_.bareBottom2TopCheckAll.isEmpty() ? bottom2TopCheckAll_ : style_.bareBottom2TopCheckAll, box);
    post(bottom2Top_, box);
}

platform::CheckBox* QNReviewGridItemCell::checkBox(int slot) const { return slots_.at(size_t(slot)).check; }
QLabel* QNReviewGridItemCell::imageView(int slot) const { return slots_.at(size_t(slot)).image; }
QLabel* QNReviewGridItemCell::badgeView(int slot) const { return slots_.at(size_t(slot)).badge; }
QProgressBar* QNReviewGridItemCell::spinner(int slot) const { return slots_.at(size_t(slot)).spinner; }
QNBackupRecordRef QNReviewGridItemCell::slotRecord(int slot) const { return slots_.at(size_t(slot)).record; }
QNBackupRecordRef QNReviewGridItemCell::slotImageRecord(int slot) const { return slots_.at(size_t(slot)).imageRecord; }
