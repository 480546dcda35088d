#include "Kestrine/scan/QNJunkCategory.h"

std::shared_ptr<QNJunkEntry> QNJunkEntry::fromFrameworkEntry(const QVariantMap& entry) {
    auto made = std::make_shared<QNJunkEntry>();
    made->srcPath = entry.value(QStringLiteral("srcPath")).toString();
    made->st_size = entry.value(QStringLiteral("st_size")).toLongLong();
    return made;
}
