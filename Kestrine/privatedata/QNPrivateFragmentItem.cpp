#include "Kestrine/privatedata/QNPrivateFragmentItem.h"

#include "Kestrine/privatedata/QNFragmentValues.h"

namespace {
const QString kID = QStringLiteral("fkgi");
const QString kTitle = QStringLiteral("fkgt");
const QString kSize = QStringLiteral("fkgs");
const QString kErased = QStringLiteral("fkie");
const QString kCanBeErased = QStringLiteral("fkcbe");
const QString kImage = QStringLiteral("fgin");
const QString kDisabledImage = QStringLiteral("fgid");
const QString kChecked = QStringLiteral("fgc");
}  // namespace

QNPrivateFragmentItem::QNPrivateFragmentItem(QString id, quint64 size)
    : fragmentID(std::move(id)), fragmentSize(size) {
    fragmentName = searchFragmentName(fragmentID);
    setupImageFiles();
}

std::shared_ptr<QNPrivateFragmentItem> QNPrivateFragmentItem::privateFragment(const QVariantMap& dic) {
    if (dic.isEmpty())
        return nullptr;
    auto item = std::make_shared<QNPrivateFragmentItem>(QString(), 0);
    item->fragmentID = QNFragmentValues::stringValue(dic.value(kID));
    item->fragmentName = QNFragmentValues::stringValue(dic.value(kTitle));
    item->fragmentSize = QNFragmentValues::sizeValue(dic.value(kSize));
    item->isErased = QNFragmentValues::boolValue(dic.value(kErased));
    item->canBeErased = QNFragmentValues::boolValue(dic.value(kCanBeErased));
    item->setIsChecked(QNFragmentValues::boolValue(dic.value(kChecked)));
    item->setupImageFiles();
    return item;
}

QVariantMap QNPrivateFragmentItem::dicFragmentItem() const {
    QVariantMap dic;
    if (!fragmentID.isNull())
        dic.insert(kID, fragmentID);
    if (!fragmentName.isNull())
        dic.insert(kTitle, fragmentName);
    dic.insert(kSize, QVariant::fromValue<quint64>(fragmentSize));
    dic.insert(kErased, isErased);
    dic.insert(kCanBeErased, canBeErased);
    if (!imgFileName.isNull())
        dic.insert(kImage, imgFileName);
    if (!disableImgFileName.isNull())
        dic.insert(kDisabledImage, disableImgFileName);
    dic.insert(kChecked, isChecked());
    return dic;
}

std::vector<std::pair<QString, QString>> QNPrivateFragmentItem::pairedFragmentNames() {
    return {
        {QStringLiteral("com.burbn.instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("com.tencent.xin"), QStringLiteral("WeChat")},
        {QStringLiteral("com.toyopagroup.picaboo"), QStringLiteral("Snapchat")},
        {QStringLiteral("org.mozilla.ios.Firefox"), QStringLiteral("Firefox")},
        {QStringLiteral("com.atebits.Tweetie2"), QStringLiteral("Twitter")},
        {QStringLiteral("com.google.chrome.ios"), QStringLiteral("Chrome")},
        {QStringLiteral("com.kik.chat"), QStringLiteral("Kik")},
        {QStringLiteral("ph.telegra.Telegraph"), QStringLiteral("Telegram")},
        {QStringLiteral("com.spotify.client"), QStringLiteral("Spotify")},
        {QStringLiteral("com.google.ios.youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("com.skype.skype"), QStringLiteral("Skype")},
        {QStringLiteral("com.viber"), QStringLiteral("Viber")},
        {QStringLiteral("com.facebook.Facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("jp.naver.line"), QStringLiteral("LINE")},
        {QStringLiteral("com.facebook.Messenger"), QStringLiteral("Messenger")},
        {QStringLiteral("com.sgiggle.Tango"), QStringLiteral("Tango")},
        {QStringLiteral("com.ss.iphone.ugc.Aweme"), QStringLiteral("TikTok")},
    };
}

const QStringList& QNPrivateFragmentItem::priorityOrders() {
    static const QStringList names{
        QStringLiteral("WhatsApp"), QStringLiteral("WeChat"),   QStringLiteral("Snapchat"), QStringLiteral("Kik"),
        QStringLiteral("Spotify"),  QStringLiteral("Instagram"), QStringLiteral("Facebook"), QStringLiteral("Twitter"),
        QStringLiteral("YouTube"),  QStringLiteral("TikTok"),   QStringLiteral("Telegram"), QStringLiteral("Viber"),
        QStringLiteral("Skype"),    QStringLiteral("Chrome"),   QStringLiteral("LINE"),     QStringLiteral("Firefox"),
        QStringLiteral("Tango"),    QStringLiteral("Messenger"),
    };
    return names;
}

QStringList QNPrivateFragmentItem::fragmentIDs() {
    std::vector<std::pair<QString, QString>> remaining = pairedFragmentNames();
    QStringList result;
    for (const QString& name : priorityOrders()) {
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            if (it->second == name) {
                result << it->first;
                remaining.erase(it);
                break;
            }
        }
    }
    for (const auto& [id, name] : remaining)
        result << id;
    return result;
}

QString QNPrivateFragmentItem::searchFragmentName(const QString& id) {
    if (id.isEmpty())
        return {};
    for (const auto& [known, name] : pairedFragmentNames())
        if (known == id)
            return name;
    return {};
}

void QNPrivateFragmentItem::setupImageFiles() {
    if (fragmentName.isEmpty()) {
        imgFileName = QString();
        disableImgFileName = QString();
        return;
    }
    const QString base = fragmentName.toLower();
    imgFileName = QStringLiteral("%1_n.png").arg(base);
    disableImgFileName = QStringLiteral("%1_d.png").arg(base);
}
