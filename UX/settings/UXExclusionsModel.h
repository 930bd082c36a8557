// UXExclusionsModel: the rows of one editable exclusion list of the
// preferences (excluded paths, allowed and blocked sites, applications left
// out of web checks, camera and microphone exclusions), as a Qt table model.
//
//   UXExclusionsModel model(kQXExclussionsFileSystemPath, {"path", "scanner", "monitor"});
//   model.setDelegate(this);                       // converts objects, values and URLs
//   table->setModel(&model, model.selectionModel()); // a UXTableView: file drops in, rows out
//   ... the table calls tableViewDropRows when a drag of rows ends outside it
//   m_Subscriptions += model.subscribe([this] { save(model.content()); });
//
// The rows are an ordered set of objects (QVariant: texts, or UXExcludedPath
// values): no two rows hold equal objects. The model knows nothing of what
// its objects mean: the delegate turns objects into cell values, edited
// values into objects and chosen or dropped URLs into objects. A cell value
// that is a bool shows as a check box (ticking it is an edit with the new
// flag); text cells take typing only in a typed list (kQXExclussionsDefault).
// It persists nothing; its owner writes the list when the model signals.
//
// Adding: a file-system list runs an open panel through the owner's runner
// (directories and files, several at once, from the home folder); any other
// list appends an empty text row and asks the owner to start editing it.
// Dropped URLs are appended after the last row, wherever they were dropped.
// Rows dragged out of the table and released outside it (the view calls
// tableViewDropRows) are removed: the rows that were dragged, even if the
// list changed meanwhile.
//
// The change signal carries nothing; subscribers read content(). It fires on
// a later turn after setContent, remove, addObject, removeObject and for a
// new subscriber; at once after a panel's or a drop's additions, a cell
// edit, a drag-out and a selection change.
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "UX/toolkit/UXTableViewDataSource.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>

class UXExclusionsModel;

// The two kinds of list: objects from files and folders (open panel, file
// drops), or objects typed into a new empty row.
extern const QString kQXExclussionsFileSystemPath; // "kQXExclussionsFileSystemPathType"
extern const QString kQXExclussionsDefault;        // "kQXExclussionsDefaultType"

// What the owner of a model supplies. One owner may serve several models.
class UXExclusionsModelDelegate
{
public:
    virtual ~UXExclusionsModelDelegate();
    // model:requestValueForObject:inColumn: the value shown for the object.
    virtual QVariant model(UXExclusionsModel &model, const QVariant &object, const QString &column) = 0;
    // model:requestSetValue:forObject:inColumn: the object that replaces the
    // edited one, or nothing to drop the row.
    virtual std::optional<QVariant> model(UXExclusionsModel &model, const QVariant &value, const QVariant &object,
                                          const QString &column) = 0;
    // model:requestPasteboardWriterForObject: what a dragged row carries (a
    // path or a text), or nothing to carry the row not at all.
    virtual std::optional<QString> model(UXExclusionsModel &model, const QVariant &object) = 0;
    // model:requestCreateObjectForURL: the object to add, or nothing to refuse it.
    virtual std::optional<QVariant> model(UXExclusionsModel &model, const QUrl &url) = 0;
};

// How the open panel is to be run.
struct UXOpenPanelOptions
{
    bool canChooseFiles = true;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = true;
    QString directory; // where it starts
    // Whether a URL may be chosen (the select delegate); none: any.
    std::function<bool(const QUrl &url)> shouldEnableURL;
    // Whether a chosen URL is taken (else the panel stays open); none: any.
    std::function<bool(const QUrl &url)> validateURL;
};
// Runs an open panel (as a sheet of the table's window) and calls done with
// whether it ended with OK and the chosen URLs, on a later turn.
using UXOpenPanelRunner =
    std::function<void(const UXOpenPanelOptions &options, std::function<void(bool ok, const QList<QUrl> &urls)> done)>;

class UXExclusionsModel : public QAbstractTableModel, public UXTableViewDataSource
{
public:
    using Signal = KRSignal<std::nullptr_t>;
    // data() of this role is the row's object.
    enum Role { ObjectRole = Qt::UserRole + 1 };

    // initWithTableView:contentType: the columns are the identifiers the
    // delegate is given.
    explicit UXExclusionsModel(const QString &contentType, const QStringList &columns = {QStringLiteral("0")},
                               QObject *parent = nullptr);
    ~UXExclusionsModel() override;

    const QString &contentType() const { return m_ContentType; }
    const QStringList &columns() const { return m_Columns; }
    // The header's titles, by column; a column without one shows its identifier.
    void setColumnTitles(const QStringList &titles);

    // The rows, in order.
    QVariantList content() const { return m_Content; }
    // Replaces every row (a later duplicate of an earlier object is dropped).
    void setContent(const QVariantList &content);
    bool canAdd() const { return true; }
    // Whether a row is selected.
    bool canRemove() const;
    // add: and remove: (segment 0 of the owner's add/remove control, and any other).
    void add();
    void remove();
    // Appends the object unless an equal row exists.
    void addObject(const QVariant &object);
    void removeObject(const QVariant &object);
    bool containsObject(const QVariant &object) const;

    // The change signal; the new slot is also fired once on a later turn.
    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // Not owned; it must outlive the model or be cleared first.
    UXExclusionsModelDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXExclusionsModelDelegate *delegate) { m_Delegate = delegate; }
    // Which URLs the open panel lets the user choose, and takes.
    const UXOpenSavePanelDelegate &selectDelegate() const { return m_SelectDelegate; }
    void setSelectDelegate(UXOpenSavePanelDelegate filter) { m_SelectDelegate = std::move(filter); }
    // The runner of the open panel; the toolkit's UXOpenPanel::run unless
    // replaced (null: add() on a file-system list does nothing).
    void setOpenPanelRunner(UXOpenPanelRunner runner) { m_OpenPanelRunner = std::move(runner); }
    static UXOpenPanelRunner toolkitOpenPanelRunner();
    // Called with the cell whose editing the model starts (a new typed row).
    void setEditHandler(std::function<void(const QModelIndex &index)> handler) { m_EditHandler = std::move(handler); }
    // The table's selection; give it to the view.
    QItemSelectionModel *selectionModel() const { return m_SelectionModel; }

    // The drag of rows ended outside the table: the dragged rows go.
    void tableViewDropRows();
    void tableViewDropRows(UXTableView &tableView) override;
    // One chosen or dropped URL: the delegate's object replaces an equal row
    // in place or is appended.
    void _add(const QUrl &url);

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

private:
    qsizetype indexOfObject(const QVariant &object) const;
    // Whether the delegate gives the cell a flag (shown as a check box).
    bool isFlagAtIndex(const QModelIndex &index) const;
    void appendObject(const QVariant &object);
    void removeRowAt(qsizetype row);

    QString m_ContentType;
    QStringList m_Columns;
    QStringList m_ColumnTitles;
    QVariantList m_Content;
    Signal m_Signal;
    mutable QVariantList m_DraggedObjects; // the rows of the drag in progress
    UXExclusionsModelDelegate *m_Delegate = nullptr;
    UXOpenSavePanelDelegate m_SelectDelegate;
    UXOpenPanelRunner m_OpenPanelRunner;
    std::function<void(const QModelIndex &)> m_EditHandler;
    QItemSelectionModel *m_SelectionModel = nullptr;
};
