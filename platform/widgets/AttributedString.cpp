#include "platform/widgets/AttributedString.h"

#include <algorithm>

namespace platform {

Qt::Alignment toQtAlignment(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::Right: return Qt::AlignRight;
    case TextAlignment::Center: return Qt::AlignHCenter;
    case TextAlignment::Justified: return Qt::AlignJustify;
    case TextAlignment::Natural: return Qt::AlignLeading;
    case TextAlignment::Left: break;
    }
    return Qt::AlignLeft;
}

TextAlignment fromQtAlignment(Qt::Alignment alignment) {
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter)
        return TextAlignment::Center;
    if (h & Qt::AlignRight)
        return TextAlignment::Right;
    if (h & Qt::AlignJustify)
        return TextAlignment::Justified;
    return TextAlignment::Left;
}

void TextAttributes::merge(const TextAttributes& other) {
    if (other.font) font = other.font;
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.backgroundColor) backgroundColor = other.backgroundColor;
    if (other.link) link = other.link;
    if (other.underlineStyle) underlineStyle = other.underlineStyle;
    if (other.alignment) alignment = other.alignment;
}

bool TextAttributes::operator==(const TextAttributes& o) const {
    return font == o.font && foregroundColor == o.foregroundColor &&
           backgroundColor == o.backgroundColor && link == o.link &&
           underlineStyle == o.underlineStyle && alignment == o.alignment;
}

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes) {
    if (!text.isEmpty())
        runs_.push_back({text, attributes});
}

QString AttributedString::string() const {
    QString out;
    for (const auto& r : runs_)
        out += r.text;
    return out;
}

qsizetype AttributedString::length() const {
    qsizetype n = 0;
    for (const auto& r : runs_)
        n += r.text.size();
    return n;
}

void AttributedString::append(const AttributedString& other) {
    for (const auto& r : other.runs_)
        runs_.push_back(r);
    normalize();
}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    if (text.isEmpty())
        return;
    runs_.push_back({text, attributes});
    normalize();
}

namespace {
// Applies fn to the attributes of every character in [start, end), splitting
// runs at the range's ends.
template <class Fn>
void editRange(std::vector<AttributedString::Run>& runs, qsizetype start, qsizetype end, Fn fn) {
    std::vector<AttributedString::Run> out;
    qsizetype pos = 0;
    for (auto& r : runs) {
        const qsizetype rs = pos, re = pos + r.text.size();
        pos = re;
        const qsizetype a = std::max(rs, start), b = std::min(re, end);
        if (a >= b) {
            out.push_back(std::move(r));
            continue;
        }
        if (a > rs)
            out.push_back({r.text.mid(0, a - rs), r.attributes});
        AttributedString::Run mid{r.text.mid(a - rs, b - a), r.attributes};
        fn(mid.attributes);
        out.push_back(std::move(mid));
        if (b < re)
            out.push_back({r.text.mid(b - rs), r.attributes});
    }
    runs = std::move(out);
}
}  // namespace

void AttributedString::addAttributes(const TextAttributes& attributes, qsizetype start, qsizetype len) {
    if (start < 0) {
        len += start;
        start = 0;
    }
    if (len <= 0)
        return;
    editRange(runs_, start, start + len, [&](TextAttributes& a) { a.merge(attributes); });
    normalize();
}

void AttributedString::addAttributes(const TextAttributes& attributes) {
    addAttributes(attributes, 0, length());
}

void AttributedString::setAttributes(const TextAttributes& attributes, qsizetype start, qsizetype len) {
    if (start < 0) {
        len += start;
        start = 0;
    }
    if (len <= 0)
        return;
    editRange(runs_, start, start + len, [&](TextAttributes& a) { a = attributes; });
    normalize();
}

TextAttributes AttributedString::attributesAt(qsizetype index) const {
    if (index < 0)
        return {};
    qsizetype pos = 0;
    for (const auto& r : runs_) {
        if (index < pos + r.text.size())
            return r.attributes;
        pos += r.text.size();
    }
    return {};
}

std::optional<TextAlignment> AttributedString::alignment() const {
    for (const auto& r : runs_)
        if (r.attributes.alignment)
            return r.attributes.alignment;
    return std::nullopt;
}

void AttributedString::normalize() {
    std::vector<Run> out;
    for (auto& r : runs_) {
        if (r.text.isEmpty())
            continue;
        if (!out.empty() && out.back().attributes == r.attributes)
            out.back().text += r.text;
        else
            out.push_back(std::move(r));
    }
    runs_ = std::move(out);
}

bool AttributedString::operator==(const AttributedString& other) const {
    return runs_ == other.runs_;
}

namespace {

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// Text content: every markup character escaped; newlines as breaks.
QString escapeText(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return out;
}

// Font family for a CSS string: drop what could end the quoted value.
QString cssFamily(const QString& family) {
    QString f = family;
    f.remove(QLatin1Char('\''));
    f.remove(QLatin1Char('"'));
    f.remove(QLatin1Char(';'));
    f.remove(QLatin1Char('<'));
    f.remove(QLatin1Char('>'));
    f.remove(QLatin1Char('&'));
    f.remove(QLatin1Char('\\'));
    return f;
}

QString runStyle(const TextAttributes& a) {
    QStringList css;
    if (a.font) {
        const QFont& f = *a.font;
        if (!f.family().isEmpty())
            css << QStringLiteral("font-family:'%1'").arg(cssFamily(f.family()));
        if (f.pointSizeF() > 0)
            css << QStringLiteral("font-size:%1pt").arg(f.pointSizeF());
        else if (f.pixelSize() > 0)
            css << QStringLiteral("font-size:%1px").arg(f.pixelSize());
        css << QStringLiteral("font-weight:%1").arg(int(f.weight()));
        css << QStringLiteral("font-style:%1")
                   .arg(f.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    }
    if (a.foregroundColor && a.foregroundColor->isValid())
        css << QStringLiteral("color:%1").arg(cssColor(*a.foregroundColor));
    if (a.backgroundColor && a.backgroundColor->isValid())
        css << QStringLiteral("background-color:%1").arg(cssColor(*a.backgroundColor));
    if (a.underlineStyle)
        css << (*a.underlineStyle != kUnderlineStyleNone ? QStringLiteral("text-decoration:underline")
                                                         : QStringLiteral("text-decoration:none"));
    return css.join(QLatin1Char(';'));
}

}  // namespace

QString AttributedString::toHtml() const {
    QString align = QStringLiteral("left");
    if (auto al = alignment()) {
        switch (*al) {
        case TextAlignment::Right: align = QStringLiteral("right"); break;
        case TextAlignment::Center: align = QStringLiteral("center"); break;
        case TextAlignment::Justified: align = QStringLiteral("justify"); break;
        case TextAlignment::Left:
        case TextAlignment::Natural: break;
        }
    }
    QString html = QStringLiteral("<div style=\"white-space:pre-wrap;text-align:%1\">").arg(align);
    for (const auto& r : runs_) {
        const QString style = runStyle(r.attributes).toHtmlEscaped();
        QString span = QStringLiteral("<span style=\"%1\">%2</span>").arg(style, escapeText(r.text));
        if (r.attributes.link) {
            span = QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                       .arg(r.attributes.link->toHtmlEscaped(), style, span);
        }
        html += span;
    }
    html += QStringLiteral("</div>");
    return html;
}

}  // namespace platform
