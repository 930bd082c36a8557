/*
 * Builds the shared controls of the preferences pages and turns the text typed into them into
 * values. Number fields rest on a pair that must stay in step: wholeNumberText() writes a value,
 * wholeNumberOfText() reads one back, and the range formatter uses both. The tab switch keeps the
 * selected tag and derives the button styles from it. The list maker wires a table and two buttons
 * to one model.
 */
#include "UX/preferences/UXPreferencesControls.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTextField.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

#include <QAbstractItemView>
#include <QValidator>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QUrl>

#include <algorithm>

namespace {

// Spaces a user types for a space group separator (U+00A0, U+202F).
bool isSpace(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

// Separates text to refuse at once (Invalid) from text that may stand while typing goes on
// (Intermediate). With a range of 10 to 3600, "5" and "9999" are Intermediate, and fixup() turns
// them into 10 and 3600; "10000" is Invalid.
class UXRangeFormatter : public QValidator
{
public:
    UXRangeFormatter(int bottom, int top, QObject *parent) : QValidator(parent), m_Bottom(bottom), m_Top(top) {}

    State validate(QString &input, int &) const override
    {
        const QString text = input.trimmed();
        if (text.isEmpty())
            return Intermediate;
        // Digits and the separators of a number only.
        const QLocale locale = UXLocale::currentLocale();
        // Leaves four characters beyond the largest value's own text for a decimal part or extra
        // separators: with a top shown as 3,600, nine may be typed.
        if (text.size() > UX::wholeNumberText(m_Top).size() + 4)
            return Invalid;
        for (const QChar c : text) {
            if (!c.isDigit() && !isSpace(c) && c != u'.' && c != u',' &&
                !locale.groupSeparator().contains(c) && !locale.decimalPoint().contains(c))
                return Invalid;
        }
        const std::optional<qint64> value = UX::wholeNumberOfText(text);
        if (!value)
            return Intermediate; // "12." while a decimal part is typed
        // No more digits than the largest value has.
        if (QString::number(*value).size() > QString::number(m_Top).size())
            return Invalid;
        return *value >= m_Bottom && *value <= m_Top ? Acceptable : Intermediate;
    }

    // Called by the field when its text is not acceptable as it ends editing.
    void fixup(QString &input) const override
    {
        // Text that is no number, such as "12.", stays as it is. The clamp works in 64 bits before
        // the narrowing to int, so a long number cannot wrap.
        if (const std::optional<qint64> value = UX::wholeNumberOfText(input))
            input = UX::wholeNumberText(int(std::clamp<qint64>(*value, m_Bottom, m_Top)));
    }

private:
    int m_Bottom;
    int m_Top;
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
    // -1 stands for no selection, so the first tab added becomes the selected one, without an
    // action being sent.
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
    // Set before the action goes out, so that a target asking selectedTag() gets the new tab.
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
    // The same width rule as in layout(); change both together, or the row is no longer centred.
    // Three tabs of the minimum width take 3 * 102 - 2 = 304 points; with no tabs the sum would be
    // -2, hence the floor below.
    for (const Item &item : m_Items)
        width += std::max(100.0, item.button->intrinsicContentSize().width() + 24) + kTabSpacing;
    return QSizeF(std::max(0.0, width - kTabSpacing), kTabHeight);
}

void UXPreferencesTabSwitch::layout()
{
    // A row wider than the bounds starts at 0, before mirroring, instead of at a negative x.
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

QString wholeNumberText(int value)
{
    return localizedStringValue(value);
}

QString secondsRangeText(int bottom, int top)
{
    return localizedString("From %1$@ to %2$@ seconds", {wholeNumberText(bottom), wholeNumberText(top)});
}

// Strips the spaces, finds the decimal separator, checks the grouping of the whole part, then
// rounds. Where the comma groups, "1,234.6" gives 1235; where the point groups, "1.234" gives 1234
// but "12.5" gives 13.
std::optional<qint64> wholeNumberOfText(const QString &input)
{
    const QLocale locale = UXLocale::currentLocale();
    const QString group = locale.groupSeparator();
    const QString decimal = locale.decimalPoint();
    QString text;
    for (const QChar c : input.trimmed()) {
        if (!isSpace(c))
            text += c;
    }
    // Whole part and decimal part: at the locale's decimal separator, else at
    // a point that is no group separator here (typed as in most programs).
    qsizetype at = text.lastIndexOf(decimal);
    if (at < 0 && group != QLatin1String("."))
        at = text.lastIndexOf(QLatin1Char('.'));
    QString whole = at < 0 ? text : text.left(at);
    QString fraction = at < 0 ? QString() : text.mid(at + 1);
    // Group separators stand between groups of three digits; one that does
    // not ("12.5" where the point groups) is taken for the decimal separator.
    if (!group.isEmpty() && whole.contains(group)) {
        const QStringList groups = whole.split(group);
        bool grouped = true;
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const qsizetype length = groups.at(i).size();
            if (i == 0 ? (length < 1 || length > 3) : length != 3)
                grouped = false;
        }
        if (grouped) {
            whole = groups.join(QString());
        } else if (at < 0 && groups.size() == 2) {
            // Setting the position records that there is a decimal part, so the test for an
            // unfinished one below still works: where the point groups, "12." splits into "12" and
            // nothing, and is refused there.
            at = groups.at(0).size();
            whole = groups.at(0);
            fraction = groups.at(1);
        } else {
            return std::nullopt;
        }
    }
    // "12." is not finished; "." nothing.
    if (at >= 0 && fraction.isEmpty())
        return std::nullopt;
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    for (const QString &part : {whole, fraction}) {
        for (const QChar c : part) {
            // Signs stop here too, so the result is never negative.
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    // Fifteen digits fit in qint64 with room for the rounding step, so toLongLong() needs no
    // overflow check. Leading zeros count towards the limit.
    if (whole.size() > 15)
        return std::nullopt;
    // An empty whole part counts as 0, so ".5" gives 1.
    qint64 value = whole.isEmpty() ? 0 : whole.toLongLong();
    // Rounded half up: the first decimal digit decides.
    if (!fraction.isEmpty() && fraction.at(0) >= u'5')
        ++value;
    return value;
}

void showKeptValue(UXTextField &field, int kept)
{
    const QString text = wholeNumberText(kept);
    if (field.stringValue() != text)
        field.setStringValue(text);
}

UXPreferencesListControls makePreferencesList(UXView &parent, const QRectF &frame, UXExclusionsModel &model)
{
    UXPreferencesListControls controls;
    const double buttonHeight = 24;
    // A frame 200 points high gives 24 to the buttons at frame.y(), 4 to the gap and 172 to the
    // table.
    auto *table = new UXTableView(QRectF(frame.x(), frame.y() + buttonHeight + 4, frame.width(),
                                         frame.height() - buttonHeight - 4));
    // The table works with the model's own selection model; the remove button passes no row to
    // remove().
    table->setModel(&model, model.selectionModel());
    // One column needs no header.
    if (model.columns().size() == 1)
        table->tableView()->horizontalHeader()->hide();
    table->setDataSource(&model);
    parent.addSubview(table);
    // This handler is handed to the model but acts on the table, so it is guarded by the table;
    // the button actions below act on the model and are guarded by that.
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
    // Path and query are lowered along with the host.
    const QString address = text.toLower();
    // Strict parsing makes malformed text fail here instead of being corrected silently.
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
    // Full encoding turns characters outside ASCII into their encoded form before the text is
    // checked and returned.
    return webAddressForText(url.toString(QUrl::FullyEncoded));
}

} // namespace UX
