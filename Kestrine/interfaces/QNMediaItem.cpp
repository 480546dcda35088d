#include "Kestrine/interfaces/QNMediaItem.h"

QString QNMediaItem::stSrcFilePath() const {
    std::lock_guard lock(mutex_);
    return stSrcFilePath_;
}
void QNMediaItem::setStSrcFilePath(const QString& path) {
    std::lock_guard lock(mutex_);
    stSrcFilePath_ = path;
}
QString QNMediaItem::stBirthtime() const {
    std::lock_guard lock(mutex_);
    return stBirthtime_;
}
void QNMediaItem::setStBirthtime(const QString& date) {
    std::lock_guard lock(mutex_);
    stBirthtime_ = date;
}
QString QNMediaItem::stMtime() const {
    std::lock_guard lock(mutex_);
    return stMtime_;
}
void QNMediaItem::setStMtime(const QString& date) {
    std::lock_guard lock(mutex_);
    stMtime_ = date;
}
QString QNMediaItem::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}
void QNMediaItem::setTitle(const QString& title) {
    std::lock_guard lock(mutex_);
    title_ = title;
}
