// UXHQConnectionStatusCommentTextField: the comment under the central-
// management status: plain or attributed text whose links can be clicked.
//
//   comment->setComment(UX::stringWithFormat(..., agentText));          // never markup
//   comment->setAttributedComment(UXHQConnectionStatusCommentTextField::styledText(
//       UX::attributedStringWithPreprocessedURLs(ourOwnText)));
//
// Only http and https links stay links (others become plain text); the link
// under the pointer shows the pointing hand and opens on a click, through
// the workspace. Texts that come from the daemons are never passed through
// link markup. Main thread.
#pragma once

#include "UX/toolkit/UXAttributedLabel.h"

class UXHQConnectionStatusCommentTextField : public UXAttributedLabel
{
public:
    using UXAttributedLabel::UXAttributedLabel;

    // Plain text, styled as the comment.
    void setComment(const QString &text);
    void setAttributedComment(const UXAttributedString &text);
    QString comment() const { return title().string(); }
    // The height the text needs in the width.
    double fittingHeight(double width) const;

    // 12-point text in the pages' title colour, links in the link colour,
    // centred; links other than http and https dropped.
    static UXAttributedString styledText(const UXAttributedString &text);
};
