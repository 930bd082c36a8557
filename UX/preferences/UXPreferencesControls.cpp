#include "UX/preferences/UXPreferencesControls.h"

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/text/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QTableView>
#include <QUrl>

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

UXPreferencesListControls makePreferencesList(UXView &parent, const QRectF &frame, UXExclusionsModel &model)
{
    UXPreferencesListControls controls;
    const double buttonHeight = 24;
    auto *table = new UXTableView(QRectF(frame.x(), frame.y() + buttonHeight + 4, frame.width(),
                                         frame.height() - buttonHeight - 4));
    table->setModel(&model, model.selectionModel());
    table->setDataSource(&model);
    parent.addSubview(table);
    QPointer<UXTableView> guard(table);
    model.setEditHandler([guard](const QModelIndex &index) {
        if (guard)
            guard->tableView()->edit(index);
    });
    auto *add = new UXPushButton(QRectF(frame.x(), frame.y(), 28, buttonHeight));
    add->setTitle(QStringLiteral("+"));
    add->setAccessibleName(localizedString("Add"));
    QPointer<UXExclusionsModel> modelGuard(&model);
    add->setAction([modelGuard](UXControl &) {
        if (modelGuard)
            modelGuard->add();
    });
    parent.addSubview(add);
    auto *remove = new UXPushButton(QRectF(frame.x() + 30, frame.y(), 28, buttonHeight));
    remove->setTitle(QStringLiteral("\u2212"));
    remove->setAccessibleName(localizedString("Remove"));
    remove->setAction([modelGuard](UXControl &) {
        if (modelGuard)
            modelGuard->remove();
    });
    parent.addSubview(remove);
    controls.table = table;
    controls.addButton = add;
    controls.removeButton = remove;
    return controls;
}

std::optional<QString> webAddressForText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QString address = text.toLower();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (!scheme.isEmpty() && scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return address;
}

std::optional<QString> webAddressForURL(const QUrl &url)
{
    if (!url.isValid() || url.isLocalFile())
        return std::nullopt;
    return webAddressForText(url.toString(QUrl::FullyEncoded));
}

} // namespace UX
