#include "UX/preferences/UXPreferencesControls.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

#include <QAbstractItemView>
#include <QIntValidator>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QUrl>

#include <algorithm>

namespace {

class UXRangeFormatter : public QIntValidator
{
public:
    UXRangeFormatter(int bottom, int top, QObject *parent) : QIntValidator(bottom, top, parent) {}

    // Called by the field when its text is not acceptable as it ends editing.
    void fixup(QString &input) const override
    {
        bool ok = false;
        const qlonglong value = input.trimmed().toLongLong(&ok);
        if (ok)
            input = QString::number(std::clamp<qlonglong>(value, bottom(), top()));
    }
};

} // namespace

namespace {

constexpr double kTabSpacing = 2;
constexpr double kTabHeight = 24;

} // namespace

UXPreferencesTabSwitch::UXPreferencesTabSwitch(const QRectF &frame, QWidget *parent) : UXControl(frame, parent) {}

void UXPreferencesTabSwitch::addItemWithTag(long tag, const QString &title)
{
    auto *button = new UXPushButton(QRectF(0, 0, 100, kTabHeight));
    button->setTitle(title);
    button->setAction([this, tag](UXControl &) { clicked(tag); });
    addSubview(button);
    m_Items.append({tag, button});
    if (m_SelectedTag == -1)
        m_SelectedTag = tag;
    update();
    layout();
}

void UXPreferencesTabSwitch::selectItemWithTag(long tag)
{
    if (!itemForTag(tag))
        return;
    m_SelectedTag = tag;
    update();
}

UXPushButton *UXPreferencesTabSwitch::itemForTag(long tag) const
{
    for (const Item &item : m_Items)
        if (item.tag == tag)
            return item.button;
    return nullptr;
}

void UXPreferencesTabSwitch::clicked(long tag)
{
    if (tag == m_SelectedTag || !isEnabled())
        return;
    m_SelectedTag = tag;
    update();
    sendAction();
}

void UXPreferencesTabSwitch::update()
{
    for (const Item &item : m_Items)
        if (item.button)
            item.button->setStyle(item.tag == m_SelectedTag ? UXButtonStyleGreen : UXButtonStyleDefault);
}

QSizeF UXPreferencesTabSwitch::intrinsicContentSize() const
{
    double width = 0;
    for (const Item &item : m_Items)
        width += std::max(100.0, item.button->intrinsicContentSize().width() + 24) + kTabSpacing;
    return QSizeF(std::max(0.0, width - kTabSpacing), kTabHeight);
}

void UXPreferencesTabSwitch::layout()
{
    double x = std::max(0.0, (bounds().width() - intrinsicContentSize().width()) / 2);
    for (const Item &item : m_Items) {
        const double w = std::max(100.0, item.button->intrinsicContentSize().width() + 24);
        item.button->setFrame(invertLayoutRectIfDirectionIsRightToLeft(QRectF(x, 0, w, kTabHeight)));
        x += w + kTabSpacing;
    }
}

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

QValidator *makeRangeFormatter(int bottom, int top, QObject *parent)
{
    return new UXRangeFormatter(bottom, top, parent);
}

void showKeptValue(UXTextField &field, int kept)
{
    const QString text = QString::number(kept);
    if (field.stringValue() != text)
        field.setStringValue(text);
}

UXPreferencesListControls makePreferencesList(UXView &parent, const QRectF &frame, UXExclusionsModel &model)
{
    UXPreferencesListControls controls;
    const double buttonHeight = 24;
    auto *table = new UXTableView(QRectF(frame.x(), frame.y() + buttonHeight + 4, frame.width(),
                                         frame.height() - buttonHeight - 4));
    table->setModel(&model, model.selectionModel());
    // One column needs no header.
    if (model.columns().size() == 1)
        table->tableView()->horizontalHeader()->hide();
    table->setDataSource(&model);
    parent.addSubview(table);
    model.setEditHandler(KR::whileAlive(table, [](UXTableView *self, const QModelIndex &index) {
        self->tableView()->edit(index);
    }));
    auto *add = new UXPushButton(QRectF(frame.x(), frame.y(), 28, buttonHeight));
    add->setTitle(QStringLiteral("+"));
    add->setAccessibleName(localizedString("Add"));
    add->setAction(KR::whileAlive(&model, [](UXExclusionsModel *self, UXControl &) { self->add(); }));
    parent.addSubview(add);
    auto *remove = new UXPushButton(QRectF(frame.x() + 30, frame.y(), 28, buttonHeight));
    remove->setTitle(QStringLiteral("\u2212"));
    remove->setAccessibleName(localizedString("Remove"));
    remove->setAction(KR::whileAlive(&model, [](UXExclusionsModel *self, UXControl &) { self->remove(); }));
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
