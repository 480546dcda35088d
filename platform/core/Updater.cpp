#include "platform/core/Updater.h"

#include "platform/core/Localization.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Workspace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>

#include <optional>

namespace platform {
namespace {

constexpr qint64 MaxFeedBytes = 64 * 1024;

std::optional<QList<quint64>> parseVersion(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    if (text.isEmpty())
        return std::nullopt;
    QList<quint64> parts;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        const quint64 n = part.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        parts.append(n);
    }
    return parts;
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

void showDefaultAlert(const Updater::UpdateInfo& info)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(localizedString(QStringLiteral("update.available.title"), {},
                                QStringLiteral("A new version is available.")));
    box.setInformativeText(localizedString(QStringLiteral("update.available.text"), {},
                                           QStringLiteral("Version %1 can be downloaded."))
                               .arg(info.version));
    QPushButton* open = nullptr;
    if (isWebAddress(info.url))
        open = box.addButton(localizedString(QStringLiteral("update.available.open"), {},
                                             QStringLiteral("Open Download Page")),
                             QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    if (open && box.clickedButton() == open)
        Workspace::shared().openURL(info.url);
}

void showDefaultResultAlert(Updater::Result result, const QString& currentVersion)
{
    QMessageBox box;
    box.setIcon(result == Updater::Result::UpToDate ? QMessageBox::Information : QMessageBox::Warning);
    switch (result) {
    case Updater::Result::UpToDate:
        box.setText(localizedString(QStringLiteral("update.none.title"), {},
                                    QStringLiteral("You have the newest version.")));
        box.setInformativeText(localizedString(QStringLiteral("update.none.text"), {},
                                               QStringLiteral("Version %1 is the newest version available."))
                                   .arg(currentVersion));
        break;
    case Updater::Result::NotConfigured:
        box.setText(localizedString(QStringLiteral("update.notConfigured.title"), {},
                                    QStringLiteral("Updates cannot be checked.")));
        box.setInformativeText(localizedString(QStringLiteral("update.notConfigured.text"), {},
                                               QStringLiteral("No update address is set up on this computer.")));
        break;
    case Updater::Result::Failed:
        box.setText(localizedString(QStringLiteral("update.failed.title"), {},
                                    QStringLiteral("Updates could not be checked.")));
        box.setInformativeText(localizedString(QStringLiteral("update.failed.text"), {},
                                               QStringLiteral("The update address could not be read. Try again later.")));
        break;
    }
    box.addButton(QMessageBox::Close);
    box.exec();
}

}  // namespace

Updater::Updater() : network_(new QNetworkAccessManager(this)) {}

Updater::~Updater() = default;

Updater& Updater::shared()
{
    static Updater* updater = new Updater;
    return *updater;
}

void Updater::setPresenter(Presenter presenter)
{
    presenter_ = std::move(presenter);
}

void Updater::setResultPresenter(ResultPresenter presenter)
{
    resultPresenter_ = std::move(presenter);
}

void Updater::setCurrentVersion(const QString& version)
{
    currentVersion_ = version;
}

void Updater::setFeedURL(const QUrl& url)
{
    feedURL_ = url;
    feedURLSet_ = true;
}

QUrl Updater::feedURL() const
{
    if (feedURLSet_)
        return feedURL_;
    const QString text = UserDefaults::standard().value(QString::fromLatin1(FeedURLKey)).toString().trimmed();
    return text.isEmpty() ? QUrl() : QUrl(text);
}

bool Updater::isNewerVersion(const QString& candidate, const QString& current)
{
    const auto a = parseVersion(candidate);
    const auto b = parseVersion(current);
    if (!a || !b)
        return false;
    const qsizetype n = std::max(a->size(), b->size());
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 x = i < a->size() ? a->at(i) : 0;
        const quint64 y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

void Updater::checkForUpdatesInBackground()
{
    check(false);
}

void Updater::checkForUpdates()
{
    check(true);
}

void Updater::check(bool tellEveryResult)
{
    const QUrl url = feedURL();
    const QString scheme = url.scheme();
    if (!url.isValid()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("file"))) {
        if (tellEveryResult)
            tell(url.isEmpty() ? Result::NotConfigured : Result::Failed);
        emit checkFinished();
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, tellEveryResult] { handleReply(reply, tellEveryResult); });
}

void Updater::handleReply(QNetworkReply* reply, bool tellEveryResult)
{
    reply->deleteLater();
    std::optional<UpdateInfo> found;
    // A feed without a version that compares is as good as none.
    bool readable = false;
    if (reply->error() == QNetworkReply::NoError && reply->isReadable()) {
        const QByteArray body = reply->read(MaxFeedBytes + 1);
        const QJsonDocument doc = body.size() <= MaxFeedBytes ? QJsonDocument::fromJson(body) : QJsonDocument();
        if (doc.isObject()) {
            const QJsonObject feed = doc.object();
            const QString version = feed.value(QStringLiteral("version")).toString();
            readable = parseVersion(version).has_value();
            if (isNewerVersion(version, currentVersion()))
                found = UpdateInfo{version, QUrl(feed.value(QStringLiteral("url")).toString())};
        }
    }
    if (found) {
        if (presenter_)
            presenter_(*found);
        else
            showDefaultAlert(*found);
    } else if (tellEveryResult) {
        tell(readable ? Result::UpToDate : Result::Failed);
    }
    emit checkFinished();
}

QString Updater::currentVersion() const
{
    return currentVersion_.isEmpty() ? QCoreApplication::applicationVersion() : currentVersion_;
}

void Updater::tell(Result result)
{
    if (resultPresenter_)
        resultPresenter_(result);
    else
        showDefaultResultAlert(result, currentVersion());
}

}  // namespace platform
