#include "Kestrine/scan/QNDeviceFileRecord.h"

#include "Kestrine/shell/NSImage+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/media/ThumbnailQueue.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

namespace {

std::atomic<quint64> recordCounter{0};

quint64 nextRecordID()
{
    return recordCounter.fetch_add(1) + 1;
}

const QStringList& typeLists()
{
    static const QStringList lists = {
        QStringLiteral("m4a,m4b,m4p,m4r,mp3,aax,aa,flac,aac,ac3,aif,aiff,amr,au"),
        QStringLiteral("m4v,mov,mp4"),
        QStringLiteral("pdf"),
        QStringLiteral("jpg,jpeg,png,tif,tiff,gif,bmp,dib,rle,emf,jpe,jif,pcx,dcx,pic,tga,tiffxif,wmf,jfif,cr2,ico,"
                       "ithmb,nef,raw,svg,wbmp,webp"),
    };
    return lists;
}

// Deep copies in and out, so no string's reference count is shared across threads.
QString detached(const QString& s)
{
    return s.isNull() ? QString() : QString(s.constData(), s.size());
}

bool usableFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QChar(u'\0')) && !name.contains(QLatin1Char('/'));
}

}  // namespace

QNDeviceFileRecord::QNDeviceFileRecord()
    : itemID_(nextRecordID()),
      loadAliasNotification_(QStringLiteral("laan___%1").arg(itemID_)),
      loadThumbImgNotification_(QStringLiteral("ldtin___%1").arg(itemID_)),
      checkChangedOutsideNotification_(QStringLiteral("ccon___%1").arg(itemID_))
{
}

std::shared_ptr<QNDeviceFileRecord> QNDeviceFileRecord::create()
{
    return std::shared_ptr<QNDeviceFileRecord>(new QNDeviceFileRecord());
}

qint64 QNDeviceFileRecord::deviceFileRecType(const QString& path)
{
    if (path.isEmpty())
        return kTypeOther;
    const QString extension = platform::path::pathExtension(path).toLower();
    if (extension.isEmpty())
        return kTypeOther;
    const QStringList& lists = typeLists();
    for (qsizetype type = 0; type < lists.size(); ++type)
        if (lists.at(type).split(QLatin1Char(',')).contains(extension))
            return type;
    return kTypeOther;
}

QString QNDeviceFileRecord::formatDateFromRemote(const QString& nanoseconds)
{
    QDateTime date;
    if (nanoseconds.isEmpty()) {
        date = QDateTime::currentDateTime();
    } else {
        // The text's integer value, as a string's integer value reads it: a
        // leading number, 0 when there is none.
        qsizetype end = 0;
        const QString text = nanoseconds.trimmed();
        if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
            ++end;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        bool ok = false;
        const qint64 ns = text.left(end).toLongLong(&ok);
        date = QDateTime::fromMSecsSinceEpoch(ok ? ns / 1000000 : 0, Qt::LocalTime);
    }
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::shared_ptr<QNDeviceFileRecord> QNDeviceFileRecord::buildDeviceFileRecordFromRemote(const QVariantMap& attributes)
{
    if (attributes.isEmpty())
        return nullptr;
    auto record = create();
    const QString birth = attributes.value(QStringLiteral("st_birthtime")).toString();
    record->setStBirthtime(birth);
    record->setCreateDate(formatDateFromRemote(birth));
    record->setStMtime(formatDateFromRemote(attributes.value(QStringLiteral("st_mtime")).toString()));
    record->setFileSize(attributes.value(QStringLiteral("st_size")).toLongLong());
    record->setStSrcFilePath(attributes.value(QStringLiteral("srcPath")).toString());
    record->setStDstFilePath(attributes.value(QStringLiteral("dstPath")).toString());
    record->setMDeviceFileRecType(deviceFileRecType(record->stSrcFilePath()));
    return record;
}

std::shared_ptr<QNDeviceFileRecord> QNDeviceFileRecord::buildDeviceFileRecFromMediaItem(
    const std::shared_ptr<QNMediaItem>& item)
{
    if (!item)
        return nullptr;
    auto record = create();
    record->setStBirthtime(item->stBirthtime());
    record->setCreateDate(item->stBirthtime());
    record->setStMtime(item->stMtime());
    record->setFileSize(item->fileSize());
    record->setStSrcFilePath(item->stSrcFilePath());
    record->setStDstFilePath(QString());
    record->setMDeviceFileRecType(deviceFileRecType(record->stSrcFilePath()));
    record->setFileAlias(item->title());
    record->setIsPreparedAlias(true);
    record->setIsPreparedThumbImage(true);
    return record;
}

QString QNDeviceFileRecord::get(const QString& field) const
{
    std::lock_guard lock(mutex_);
    return detached(field);
}

void QNDeviceFileRecord::set(QString& field, const QString& value)
{
    QString copy = detached(value);
    std::lock_guard lock(mutex_);
    field.swap(copy);
}

QString QNDeviceFileRecord::thumbImgFilePath() const { return get(thumbImgFilePath_); }
void QNDeviceFileRecord::setThumbImgFilePath(const QString& path) { set(thumbImgFilePath_, path); }
QString QNDeviceFileRecord::fileAlias() const { return get(fileAlias_); }
void QNDeviceFileRecord::setFileAlias(const QString& alias) { set(fileAlias_, alias); }
QString QNDeviceFileRecord::createDate() const { return get(createDate_); }
void QNDeviceFileRecord::setCreateDate(const QString& date) { set(createDate_, date); }
QString QNDeviceFileRecord::stBirthtime() const { return get(stBirthtime_); }
void QNDeviceFileRecord::setStBirthtime(const QString& time) { set(stBirthtime_, time); }
QString QNDeviceFileRecord::stMtime() const { return get(stMtime_); }
void QNDeviceFileRecord::setStMtime(const QString& date) { set(stMtime_, date); }
QString QNDeviceFileRecord::stSrcFilePath() const { return get(stSrcFilePath_); }
void QNDeviceFileRecord::setStSrcFilePath(const QString& path) { set(stSrcFilePath_, path); }
QString QNDeviceFileRecord::stDstFilePath() const { return get(stDstFilePath_); }
void QNDeviceFileRecord::setStDstFilePath(const QString& path) { set(stDstFilePath_, path); }

void QNDeviceFileRecord::checkNeededInfoAsynchronously()
{
    if (mDeviceFileRecType() == kTypePDF)
        makePdfThumbFileAsynchronously();
}

bool QNDeviceFileRecord::makePdfThumbFileAsynchronously()
{
    const QString local = stDstFilePath();
    if (mDeviceFileRecType() != kTypePDF || local.isEmpty() || !QFileInfo::exists(local)) {
        succeedPrepareThumbImage();
        return false;
    }
    // One job per record at a time: a row that is configured again while the
    // thumbnail is being made waits for the same job's post.
    bool idle = false;
    if (!thumbJobRunning_.compare_exchange_strong(idle, true))
        return true;
    jobsStarted_.fetch_add(1);
    const QString thumb = QNCommonUtilities::thumbFilePath(local);
    auto self = shared_from_this();
    platform::media::ThumbnailQueue::shared().async(thumb, [self, local, thumb] {
        const QImage image = QNCommonUtilities::thumbImgFromPDF(local);
        if (!image.isNull()) {
            if (NSImageUtility::saveThumbImage_andBoxSize(image, thumb, kThumbBox) ||
                NSImageUtility::saveImage(image, thumb))
                self->setThumbImgFilePath(thumb);
        }
        // Prepared before the job counts as over, so a row that looks at the
        // record in between does not ask for a second thumbnail.
        self->setIsPreparedThumbImage(true);
        self->thumbJobRunning_.store(false);
        self->succeedPrepareThumbImage();
    });
    return true;
}

void QNDeviceFileRecord::succeedPrepareThumbImage()
{
    setIsPreparedThumbImage(true);
    platform::NotificationCenter::defaultCenter().post(loadThumbImgNotification_, this);
}

QString QNDeviceFileRecord::placeHolderFileName() const
{
    const QString source = stSrcFilePath();
    const QString alias = fileAlias();
    QString name = !alias.isEmpty()
                       ? alias
                       : platform::path::stringByDeletingPathExtension(platform::path::lastPathComponent(source));
    const QString extension = platform::path::pathExtension(source);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

QString QNDeviceFileRecord::outputFileName() const
{
    QString name = placeHolderFileName();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (usableFileName(name))
        return name;
    const QString own = platform::path::lastPathComponent(stSrcFilePath());
    return usableFileName(own) ? own : QString();
}
