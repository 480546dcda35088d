#include "Kestrine/shell/QNHyperLinkString.h"

#include "Kestrine/shell/QNCommonUtilities.h"

platform::AttributedString QNHyperLinkString::hyperlinkFromString_withURL_font(const QString& text, const QUrl& url,
                                                                              const std::optional<QFont>& font)
{
    platform::TextAttributes attributes;
    attributes.link = url.toString(QUrl::FullyEncoded);
    attributes.foregroundColor = QNCommonUtilities::linkColor();
    attributes.underlineStyle = platform::kUnderlineStyleSingle;
    if (font)
        attributes.font = *font;
    return platform::AttributedString(text, attributes);
}

platform::AttributedString QNHyperLinkString::hyperlinkFromString_withURL(const QString& text, const QUrl& url)
{
    return hyperlinkFromString_withURL_font(text, url, std::nullopt);
}
