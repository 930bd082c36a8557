/*
 * Holds a list of exclusions as variants and shows it as a table, leaving the meaning of the
 * values to a delegate: it turns a URL into an object, an object into the value of a cell, and an
 * edited value back into an object. Entries arrive through the open panel, a drop, typing or
 * direct calls, and these paths keep equal objects from standing in the list twice. Changes to the
 * rows are announced to the views by the Qt model signals, while m_Signal tells other listeners
 * that the content or the selection changed. The private row helpers do not fire m_Signal, so
 * their callers must.
 */
#include "UX/settings/UXExclusionsModel.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXOpenPanel.h"

#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QSet>

#include <algorithm>

// The content type decides how entries are made: with the file-system type add() opens a panel and
// drags carry URLs, while with the default type cells without a flag can be edited as text.
const QString kQXExclussionsFileSystemPath = QStringLiteral("kQXExclussionsFileSystemPathType");
const QString kQXExclussionsDefault = QStringLiteral("kQXExclussionsDefaultType");

namespace {

const QString kURIListType = QStringLiteral("text/uri-list");
const QString kTextType = QStringLiteral("text/plain");

} // namespace

UXExclusionsModelDelegate::~UXExclusionsModelDelegate() = default;

UXExclusionsModel::UXExclusionsModel(const QString &contentType, const QStringList &columns, QObject *parent)
    : QAbstractTableModel(parent), m_ContentType(contentType), m_Columns(columns)
{
    m_SelectionModel = new QItemSelectionModel(this, this);
    m_OpenPanelRunner = toolkitOpenPanelRunner();
    // canRemove() depends on the selection, so a change of selection is announced like a change of
    // content.
    QObject::connect(m_SelectionModel, &QItemSelectionModel::selectionChanged, this,
                     [this](const QItemSelection &, const QItemSelection &) { m_Signal.fire(nullptr); });
}

UXExclusionsModel::~UXExclusionsModel() = default;

UXOpenPanelRunner UXExclusionsModel::toolkitOpenPanelRunner()
{
    // Adapts the toolkit panel to the runner's signature. An empty list of paths is reported as
    // false, which add() treats as nothing chosen.
    return [](const UXOpenPanelOptions &options, std::function<void(bool, const QList<QUrl> &)> done) {
        UXOpenPanel::Options panel;
        panel.canChooseFiles = options.canChooseFiles;
        panel.canChooseDirectories = options.canChooseDirectories;
        panel.allowsMultipleSelection = options.allowsMultipleSelection;
        panel.directory = options.directory;
        panel.shouldEnableURL = options.shouldEnableURL;
        panel.validateURL = options.validateURL;
        // Above the preferences window, which floats while it is shown.
        UXOpenPanel::run(
            panel,
            [done = std::move(done)](const QStringList &paths) {
                QList<QUrl> urls;
                for (const QString &path : paths)
                    urls << QUrl::fromLocalFile(path);
                if (done)
                    done(!paths.isEmpty(), urls);
            },
            UXStatusWindowLevel + 1);
    };
}

// Compares with the equality of the stored type. For UXExcludedPath that is the path alone, so an
// entry with other flags is still found.
qsizetype UXExclusionsModel::indexOfObject(const QVariant &object) const
{
    return m_Content.indexOf(object);
}

bool UXExclusionsModel::containsObject(const QVariant &object) const
{
    return indexOfObject(object) >= 0;
}

// The begin and end calls must enclose the change of m_Content, since views and the selection
// model adjust their indexes by them. The same holds for removeRowAt().
void UXExclusionsModel::appendObject(const QVariant &object)
{
    const int row = int(m_Content.size());
    beginInsertRows(QModelIndex(), row, row);
    m_Content.append(object);
    endInsertRows();
}

void UXExclusionsModel::removeRowAt(qsizetype row)
{
    beginRemoveRows(QModelIndex(), int(row), int(row));
    m_Content.removeAt(row);
    endRemoveRows();
}

// Keeps the first of equal objects: A, B, A becomes A, B. The model reset also clears the
// selection without a selectionChanged signal, so the signal at the end covers both.
void UXExclusionsModel::setContent(const QVariantList &content)
{
    beginResetModel();
    m_Content.clear();
    for (const QVariant &object : content) {
        if (!m_Content.contains(object))
            m_Content.append(object);
    }
    endResetModel();
    m_Signal.fireAsync(nullptr);
}

bool UXExclusionsModel::canRemove() const
{
    return m_SelectionModel->hasSelection();
}

void UXExclusionsModel::add()
{
    if (!canAdd())
        return;
    if (m_ContentType == kQXExclussionsFileSystemPath) {
        if (!m_OpenPanelRunner)
            return;
        UXOpenPanelOptions options;
        options.directory = QDir::homePath();
        options.shouldEnableURL = m_SelectDelegate.shouldEnableURL;
        options.validateURL = m_SelectDelegate.validateURL;
        // The panel may answer after add() has returned, so the callback reaches the model only
        // through whileAlive. All chosen URLs are added before the signal fires once.
        m_OpenPanelRunner(options, KR::whileAlive(this, [](const auto &self, bool ok, const QList<QUrl> &urls) {
            if (!ok)
                return;
            for (const QUrl &url : urls)
                self->_add(url);
            self->m_Signal.fire(nullptr);
        }));
        return;
    }
    m_SelectionModel->clearSelection();
    // An empty string stands for the entry still to be typed, and at most one is kept. Appending
    // it does not fire m_Signal; setData() does when the edit is written back.
    const QVariant empty = QString();
    if (!containsObject(empty))
        appendObject(empty);
    if (m_EditHandler && !m_Content.isEmpty())
        m_EditHandler(index(int(m_Content.size()) - 1, 0));
}

void UXExclusionsModel::remove()
{
    if (!canRemove())
        return;
    // The selection lists cells, so a row selected across three columns appears three times; the
    // set reduces it to one.
    QSet<int> rows;
    for (const QModelIndex &selected : m_SelectionModel->selectedIndexes())
        rows.insert(selected.row());
    QList<int> ordered(rows.begin(), rows.end());
    // Highest row first: with rows 1 and 3 selected, removing row 1 first would move the other one
    // to row 2.
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    for (int row : ordered) {
        // Removing a selected row changes the selection and so fires m_Signal from within the
        // loop. A listener may alter the list then, hence the check against its current size.
        if (row >= 0 && row < m_Content.size())
            removeRowAt(row);
    }
    m_Signal.fireAsync(nullptr);
}

// An equal object already in the list stays as it is, whereas _add() replaces it.
void UXExclusionsModel::addObject(const QVariant &object)
{
    if (containsObject(object))
        return;
    appendObject(object);
    m_Signal.fireAsync(nullptr);
}

void UXExclusionsModel::removeObject(const QVariant &object)
{
    const qsizetype row = indexOfObject(object);
    if (row < 0)
        return;
    removeRowAt(row);
    m_Signal.fireAsync(nullptr);
}

// Adds what the delegate makes of the URL; without a delegate, or when it returns nothing, the
// list is unchanged. Callers fire m_Signal themselves, once for a whole batch.
void UXExclusionsModel::_add(const QUrl &url)
{
    if (!m_Delegate)
        return;
    const std::optional<QVariant> object = m_Delegate->model(*this, url);
    if (!object)
        return;
    const qsizetype row = indexOfObject(*object);
    if (row < 0) {
        appendObject(*object);
        return;
    }
    // In place: an excluded path takes the flags of the new entry.
    m_Content[row] = *object;
    // The whole row is announced, because each cell's value is derived from the object just
    // replaced.
    Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
}

void UXExclusionsModel::tableViewDropRows(UXTableView &)
{
    tableViewDropRows();
}

void UXExclusionsModel::tableViewDropRows()
{
    // Taking the list out empties it, so a second call removes nothing more. Objects are looked up
    // by value, because their rows may have shifted since mimeData() noted them, and those already
    // gone are skipped.
    const QVariantList dragged = std::exchange(m_DraggedObjects, {});
    for (const QVariant &object : dragged) {
        const qsizetype row = indexOfObject(object);
        if (row >= 0)
            removeRowAt(row);
    }
    m_Signal.fire(nullptr);
}

// A table has no children: Qt asks for the rows below a cell too, and the answer there must be 0,
// as in columnCount().
int UXExclusionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Content.size());
}

int UXExclusionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Columns.size());
}

QVariant UXExclusionsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariant &object = m_Content.at(index.row());
    // Answered before the delegate is needed, so the raw object can be read even when none is set.
    if (role == ObjectRole)
        return object;
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole)
        return {};
    if (!m_Delegate)
        return {};
    // The delegate takes a non-const model, hence the cast in this const method.
    const QVariant value =
        m_Delegate->model(const_cast<UXExclusionsModel &>(*this), object, m_Columns.at(index.column()));
    // A flag shows as a check box, without text.
    if (value.typeId() == QMetaType::Bool)
        return role == Qt::CheckStateRole ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    return role == Qt::CheckStateRole ? QVariant() : value;
}

// The type of the delegate's value decides whether a cell is a flag. Nothing is cached, so each
// call asks the delegate again.
bool UXExclusionsModel::isFlagAtIndex(const QModelIndex &index) const
{
    if (!m_Delegate || !index.isValid() || index.row() >= m_Content.size() || index.column() >= m_Columns.size())
        return false;
    return m_Delegate->model(const_cast<UXExclusionsModel &>(*this), m_Content.at(index.row()),
                             m_Columns.at(index.column()))
               .typeId() == QMetaType::Bool;
}

bool UXExclusionsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if ((role != Qt::EditRole && role != Qt::CheckStateRole) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A check box gives its state; its cell takes no text.
    if (role == Qt::CheckStateRole && !isFlagAtIndex(index))
        return false;
    // Only Qt::Checked, which is 2, gives true; unchecked (0) and partially checked (1) both give
    // false.
    const QVariant given =
        role == Qt::CheckStateRole ? QVariant(value.toInt() == Qt::Checked) : value;
    bool changed = false;
    if (m_Delegate) {
        const int row = index.row();
        // The object is passed as a copy, and the row number was taken beforehand, because the
        // delegate may change the list during this call.
        const std::optional<QVariant> object =
            m_Delegate->model(*this, given, QVariant(m_Content.at(row)), m_Columns.at(index.column()));
        // The delegate may have changed the list: act only on a row still there.
        if (row < m_Content.size()) {
            // With A, B, C, editing C into A finds row 0 instead of row 2, so row 2 is removed and
            // A, B remain. Ticking a flag of an excluded path finds its own row, as flags do not
            // count in the comparison, and the object is replaced in place.
            const qsizetype other = object ? indexOfObject(*object) : -1;
            if (!object || (other >= 0 && other != row)) {
                // Dropped, or equal to another row: the list keeps no two.
                removeRowAt(row);
            } else {
                m_Content[row] = *object;
                Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
            }
            changed = true;
        }
    }
    m_Signal.fire(nullptr);
    return changed;
}

void UXExclusionsModel::setColumnTitles(const QStringList &titles)
{
    m_ColumnTitles = titles;
    // Without columns the last section would be -1, which is no valid range to announce.
    if (!m_Columns.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_Columns.size()) - 1);
}

QVariant UXExclusionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles may be fewer than the columns, or empty: with three columns and the titles "Path" and
    // "", sections 1 and 2 show their column identifiers.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_Columns.size())
        return section < m_ColumnTitles.size() && !m_ColumnTitles.at(section).isEmpty() ? m_ColumnTitles.at(section)
                                                                                          : m_Columns.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags UXExclusionsModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the table itself. Rows do not get the drop flag, so a drop is
    // addressed to the list and never to a single entry.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Flags are ticked; only typed lists take text (a refused edit drops its row).
    if (isFlagAtIndex(index))
        flags |= Qt::ItemIsUserCheckable;
    else if (m_ContentType == kQXExclussionsDefault)
        flags |= Qt::ItemIsEditable;
    if (m_Delegate)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList UXExclusionsModel::mimeTypes() const
{
    return {kURIListType, kTextType};
}

QMimeData *UXExclusionsModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_Delegate)
        return nullptr; // no drag starts
    // There is one index for each selected cell. Rows are collected once and sorted, so that the
    // dragged text follows the order of the list and not that of the selection.
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.row() < m_Content.size() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QStringList texts;
    QList<QUrl> urls;
    m_DraggedObjects.clear();
    for (int row : rows) {
        const QVariant &object = m_Content.at(row);
        // Noted before the delegate is asked for text, so tableViewDropRows() also removes objects
        // that have none. Each new drag replaces the objects of the last one.
        m_DraggedObjects.append(object);
        const auto writer = m_Delegate->model(const_cast<UXExclusionsModel &>(*this), object);
        if (!writer)
            continue;
        texts.append(*writer);
        // Only absolute paths become file URLs; other texts travel as plain text alone.
        if (m_ContentType == kQXExclussionsFileSystemPath && QDir::isAbsolutePath(*writer))
            urls.append(QUrl::fromLocalFile(*writer));
    }
    // Ownership passes to the caller, as Qt expects of mimeData().
    auto *data = new QMimeData;
    data->setText(texts.join(QLatin1Char('\n')));
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

// URLs are required although mimeTypes() lists plain text too, so a drag with text alone is
// refused.
bool UXExclusionsModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    return canAdd() && data && data->hasUrls();
}

bool UXExclusionsModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Wherever the pointer was, the objects go after the last row.
    for (const QUrl &url : data->urls())
        _add(url);
    // Fires once for the whole drop. The drop counts as handled even when the delegate turned down
    // its URLs.
    m_Signal.fire(nullptr);
    return true;
}

Qt::DropActions UXExclusionsModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions UXExclusionsModel::supportedDragActions() const
{
    // Never a move: a view would remove the rows itself after a drop inside.
    return Qt::CopyAction;
}
