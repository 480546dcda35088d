#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

// A small software updater: reads a version feed, a JSON object
// {"version": "x.y.z", "url": "https://..."}, from the address in the user
// default "UpdateFeedURL" (http, https or file). A newer version than the
// application's is told to the user on the main thread. Nothing is downloaded
// or run; the url is only offered to the browser. No address: nothing happens.
class Updater : public QObject {
    Q_OBJECT
public:
    struct UpdateInfo {
        QString version;
        QUrl url;
    };
    // Called on the main thread when a newer version is found.
    using Presenter = std::function<void(const UpdateInfo&)>;
    // What a check the user asked for found when there is no newer version.
    enum class Result { UpToDate, NotConfigured, Failed };
    using ResultPresenter = std::function<void(Result)>;

    static Updater& shared();  // main thread

    // Fetches the feed asynchronously; quiet when up to date or on any failure.
    void checkForUpdatesInBackground();
    // The user's own check: like the background one, but it also tells when
    // there is nothing newer, no feed address or no readable feed.
    void checkForUpdates();

    // Replaces the alert (tests, or a window-aware alert). Empty restores the default.
    void setPresenter(Presenter presenter);
    // Replaces the alert of checkForUpdates' other results. Empty restores the default.
    void setResultPresenter(ResultPresenter presenter);
    // Overrides the version compared against (default: the application's version).
    void setCurrentVersion(const QString& version);
    // Overrides the feed address (default: the "UpdateFeedURL" user default).
    void setFeedURL(const QUrl& url);
    QUrl feedURL() const;

    // Dotted numeric versions, missing parts count 0 ("1.2" == "1.2.0").
    // False when either is not a version.
    static bool isNewerVersion(const QString& candidate, const QString& current);

    static constexpr const char* FeedURLKey = "UpdateFeedURL";

signals:
    // Emitted after each check has finished (found or not); for tests.
    void checkFinished();

private:
    Updater();
    ~Updater() override;
    void check(bool tellEveryResult);
    void handleReply(QNetworkReply* reply, bool tellEveryResult);
    void tell(Result result);
    QString currentVersion() const;

    QNetworkAccessManager* network_ = nullptr;
    Presenter presenter_;
    ResultPresenter resultPresenter_;
    QString currentVersion_;
    QUrl feedURL_;
    bool feedURLSet_ = false;
};

}  // namespace platform
