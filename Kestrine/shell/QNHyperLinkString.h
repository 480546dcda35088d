#pragma once

#include "platform/widgets/AttributedString.h"

#include <QFont>
#include <QString>
#include <QUrl>

#include <optional>

// Clickable link texts for text fields that are selectable and allow editing
// text attributes (platform::Label).
class QNHyperLinkString {
public:
    QNHyperLinkString() = delete;

    // The whole text with the link (the URL's full string), the link colour,
    // a single underline and, when given, the font.
    static platform::AttributedString hyperlinkFromString_withURL_font(const QString& text, const QUrl& url,
                                                                       const std::optional<QFont>& font);
    static platform::AttributedString hyperlinkFromString_withURL(const QString& text, const QUrl& url);
};
