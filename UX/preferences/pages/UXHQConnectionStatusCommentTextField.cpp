/*
 * Gives comment text its look and measures the height it needs. Both setters pass through
 * styledText(), so a link with another scheme cannot reach the title by either way.
 */
#include "UX/preferences/pages/UXHQConnectionStatusCommentTextField.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

#include <QUrl>

#include <cmath>

UXAttributedString UXHQConnectionStatusCommentTextField::styledText(const UXAttributedString &text)
{
    UXAttributedString styled = text;
    const UXRange all{0, styled.length()};
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    styled.addAttributes({{NSFontAttributeName, UX::systemFontOfSize(12)},
                          {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}},
                         all);
    // The runs are collected first and changed afterwards, because removing a link during the walk
    // would alter the very ranges the walk steps by.
    QList<std::pair<UXRange, bool>> runs;
    qsizetype index = 0;
    while (index < styled.length()) {
        UXRange range;
        const QVariant link = styled.attributeAtIndex(NSLinkAttributeName, index, &range);
        const QUrl url = link.toUrl();
        const bool web = link.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        runs.append({range, web});
        // Moves on by at least one character, so an empty range cannot stop the loop from ending.
        index = std::max(range.end(), index + 1);
    }
    for (const auto &[range, web] : runs) {
        if (!web)
            styled.removeAttribute(NSLinkAttributeName, range);
        styled.addAttribute(NSForegroundColorAttributeName,
                            web ? UX::velkaLinkColor() : UX::velkaPreferencesControlTitleColor(), range);
    }
    return styled;
}

void UXHQConnectionStatusCommentTextField::setComment(const QString &text)
{
    setTitle(styledText(UXAttributedString(text)));
}

void UXHQConnectionStatusCommentTextField::setAttributedComment(const UXAttributedString &text)
{
    setTitle(styledText(text));
}

double UXHQConnectionStatusCommentTextField::fittingHeight(double width) const
{
    if (title().isEmpty())
        return 0;
    // Rounded up, since a height cut to a whole number could clip the last line; 30.2 becomes 31.
    return std::ceil(UX::boundingRectWithSize(title(), QSizeF(width, UXTextLayoutUnlimited)).height());
}
