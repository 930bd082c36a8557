#include "UX/preferences/UXPreferencesControls.h"

#include "UX/buttons/UXCheckBox.h"
#include "UX/text/UXLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

namespace UX {

UXLabel *makePreferencesLabel(const QRectF &frame, const QString &title, UXTextAlignment alignment)
{
    auto *label = new UXLabel(frame);
    label->setHcenterAlignment(false);
    label->setAlignment(alignment);
    label->setFont(UX::systemFontOfSize(13));
    label->setColor(UX::velkaPreferencesControlTitleColor());
    label->setTitle(title);
    return label;
}

UXCheckBox *makePreferencesCheckBox(const QRectF &frame, const QString &title)
{
    auto *box = new UXCheckBox(frame);
    box->setTitle(title);
    return box;
}

} // namespace UX
