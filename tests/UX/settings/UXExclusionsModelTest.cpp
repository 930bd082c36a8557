// The exclusion-list model under Qt's model tester, with a small owner.
#include "UX/settings/UXExcludedPath.h"
#include "UX/settings/UXExclusionsModel.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Shows excluded paths (path, scanner flag) or texts; makes entries from
// file URLs, refusing those whose path contains "refuse".
class Owner : public UXExclusionsModelDelegate
{
public:
    // The column name picks the cell: "scanner" gives the boolean that the model shows as a check
    // box, and another name gives the path. A text object comes back as it is, whatever the
    // column.
    QVariant model(UXExclusionsModel &, const QVariant &object, const QString &column) override
    {
        if (object.canConvert<UXExcludedPath>() && object.userType() == qMetaTypeId<UXExcludedPath>()) {
            const auto entry = object.value<UXExcludedPath>();
            return column == QLatin1String("scanner") ? QVariant(entry.excludedFromScanner()) : QVariant(entry.path());
        }
        return object;
    }
    // The answer decides what becomes of the edited row: a value replaces it, nullopt drops it.
    // onEdit runs before the answer is given, so a test can change the list in the middle of an
    // edit.
    std::optional<QVariant> model(UXExclusionsModel &model, const QVariant &value, const QVariant &,
                                  const QString &) override
    {
        lastEdit = value;
        if (onEdit)
            onEdit(model);
        // A ticked box arrives here as a boolean. This owner makes no new entry from it and only
        // leaves it in lastEdit for the test to read.
        if (value.typeId() == QMetaType::Bool)
            return std::nullopt;
        if (value.toString().isEmpty())
            return std::nullopt;
        return value;
    }
    std::optional<QString> model(UXExclusionsModel &, const QVariant &object) override
    {
        if (object.userType() == qMetaTypeId<UXExcludedPath>())
            return object.value<UXExcludedPath>().path();
        return object.toString();
    }
    // The word is looked for in the whole path, so "/refuse/me" is refused as well as a file of
    // that name. An accepted URL takes its flag from scannerFlag, not from an entry already
    // listed.
    std::optional<QVariant> model(UXExclusionsModel &, const QUrl &url) override
    {
        if (url.path().contains(QLatin1String("refuse")))
            return std::nullopt;
        return QVariant::fromValue(UXExcludedPath(url.toLocalFile(), scannerFlag));
    }

    bool scannerFlag = true;
    std::function<void(UXExclusionsModel &)> onEdit;
    QVariant lastEdit;
};

// The path is normalised when the entry is created, so tests that expect "/a" back rely on no link
// of that name existing on the machine.
QVariant entry(const QString &path, bool scanner = true)
{
    return QVariant::fromValue(UXExcludedPath(path, scanner));
}

QStringList paths(const UXExclusionsModel &model)
{
    QStringList result;
    for (const QVariant &object : model.content())
        result.append(object.userType() == qMetaTypeId<UXExcludedPath>() ? object.value<UXExcludedPath>().path()
                                                                          : object.toString());
    return result;
}

// The order of the members matters, as they are destroyed from the last to the first: the
// subscriptions go before the counter their callback raises, and the model goes before the owner
// it points to.
struct ModelFixture : ::testing::Test
{
    Owner owner;
    UXExclusionsModel model{kQXExclussionsFileSystemPath, {QStringLiteral("path"), QStringLiteral("scanner")}};
    // The tester checks the model each time it announces a change. In Fatal mode an inconsistent
    // row or index ends the program instead of only failing an expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    int signals_ = 0;
    KRSubscriptions subscriptions;

    void SetUp() override
    {
        model.setDelegate(&owner);
        subscriptions += model.subscribe([this] { ++signals_; });
        // Calls queued while setting up are let through before the counter is reset, so a test
        // counts only the signals it causes itself.
        KRTest::drainEvents();
        signals_ = 0;
    }

    // Rows are selected one call at a time, so each newly selected row is a selection change of
    // its own. Clearing an empty selection changes nothing and adds no signal.
    void selectRows(std::initializer_list<int> rows)
    {
        model.selectionModel()->clearSelection();
        for (int row : rows)
            model.selectionModel()->select(model.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<QMimeData> urls(std::initializer_list<const char *> list)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const char *path : list)
            urls.append(QUrl::fromLocalFile(QString::fromLatin1(path)));
        data->setUrls(urls);
        return data;
    }
};

TEST(UXExcludedPath, EqualByPathWhateverTheFlags)
{
    const UXExcludedPath a(QStringLiteral("/nonexistent/x"), true, false);
    const UXExcludedPath b(QStringLiteral("/nonexistent/x"), false, true);
    EXPECT_EQ(a, b);
    // Equal entries must have equal hashes, or a hashed container would hold the same path twice.
    EXPECT_EQ(qHash(a), qHash(b));
    // Entries travel through the model inside QVariant, so the equality by path has to hold for
    // the wrapped values too.
    EXPECT_EQ(QVariant::fromValue(a), QVariant::fromValue(b));
    EXPECT_FALSE(UXExcludedPath(QStringLiteral("/nonexistent/x"), true).excludedFromSentraGuard());

    // The path is normalised on creation, not when decoded.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    // The expected value is the canonical path, not target itself, because the temporary directory
    // may itself be reached through a link.
    EXPECT_EQ(UXExcludedPath(link, true).path(), QFileInfo(target).canonicalFilePath());
    QVariantMap archive;
    UXExcludedPath(link, true, true).encodeWithCoder(archive);
    // The encoded path is already resolved, so the link is put back by hand. Were decoding to
    // normalise again, the result would be the target and not the link.
    archive.insert(QStringLiteral("path"), link);
    const UXExcludedPath decoded = UXExcludedPath::excludedPathWithCoder(archive);
    EXPECT_EQ(decoded.path(), link);
    EXPECT_TRUE(decoded.excludedFromScanner());
    EXPECT_TRUE(decoded.excludedFromSentraGuard());
}

TEST_F(ModelFixture, ContentIsAnOrderedSetAndChangesSignalOnALaterTurn)
{
    // The third entry equals the first by path although its flag differs, so it is left out and
    // the flag of the first survives.
    model.setContent({entry("/a"), entry("/b"), entry("/a", false)});
    EXPECT_EQ(paths(model), (QStringList{"/a", "/b"}));
    EXPECT_TRUE(model.content().first().value<UXExcludedPath>().excludedFromScanner()) << "the first stays";
    EXPECT_EQ(signals_, 0);
    KRTest::drainEvents();
    EXPECT_EQ(signals_, 1);

    // "/b" is already listed and "/nowhere" never was, so neither call alters the content.
    model.addObject(entry("/b"));
    model.removeObject(entry("/nowhere"));
    KRTest::drainEvents();
    EXPECT_EQ(signals_, 1) << "nothing changed, nothing signalled";
    model.addObject(entry("/c"));
    model.removeObject(entry("/a"));
    EXPECT_EQ(paths(model), (QStringList{"/b", "/c"}));
    KRTest::drainEvents();
    // The two changes are signalled one by one, not merged: the count goes from 1 to 3.
    EXPECT_EQ(signals_, 3);
    EXPECT_TRUE(model.containsObject(entry("/c", false)));

    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("/b"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(model.data(model.index(0, 0), UXExclusionsModel::ObjectRole), entry("/b"));
}

TEST_F(ModelFixture, RemoveTakesTheSelectedRowsAndNeedsASelection)
{
    model.setContent({entry("/a"), entry("/b"), entry("/c"), entry("/d")});
    KRTest::drainEvents();
    signals_ = 0;
    EXPECT_FALSE(model.canRemove());
    // With nothing selected, remove() must leave the list alone, even when it is called without
    // asking canRemove() first.
    model.remove();
    EXPECT_EQ(model.content().size(), 4);

    selectRows({1, 3});
    EXPECT_EQ(signals_, 2) << "each selection change signals at once";
    EXPECT_TRUE(model.canRemove());
    model.remove();
    // Both selected objects must go although removing one shifts the other: once "/b" is gone,
    // "/d" is no longer at row 3 but at row 2.
    EXPECT_EQ(paths(model), (QStringList{"/a", "/c"}));
}

TEST_F(ModelFixture, OpenPanelAndDropsAddThroughTheDelegate)
{
    model.setContent({entry("/a", false), entry("/b")});
    KRTest::drainEvents();
    signals_ = 0;

    std::function<void(bool, const QList<QUrl> &)> done;
    UXOpenPanelOptions asked;
    model.setSelectDelegate({.shouldEnableURL = [](const QUrl &url) { return !url.path().endsWith(QLatin1String(".app")); },
                             .validateURL = [](const QUrl &url) { return url.path() != QLatin1String("/z"); }});
    // The runner only keeps the completion, so the test decides when and how the panel answers.
    // add() has to return without waiting for it.
    model.setOpenPanelRunner([&](const UXOpenPanelOptions &options, auto completion) {
        asked = options;
        done = std::move(completion);
    });
    model.add();
    ASSERT_TRUE(done);
    EXPECT_TRUE(asked.canChooseDirectories && asked.canChooseFiles && asked.allowsMultipleSelection);
    EXPECT_EQ(asked.directory, QDir::homePath());
    ASSERT_TRUE(asked.shouldEnableURL);
    EXPECT_FALSE(asked.shouldEnableURL(QUrl::fromLocalFile(QStringLiteral("/x.app"))));
    ASSERT_TRUE(asked.validateURL);
    EXPECT_FALSE(asked.validateURL(QUrl::fromLocalFile(QStringLiteral("/z"))));
    // The first argument says whether the user confirmed. When it is false, the URLs passed along
    // are ignored.
    done(false, {QUrl::fromLocalFile(QStringLiteral("/z"))});
    EXPECT_EQ(model.content().size(), 2) << "cancel adds nothing";
    EXPECT_EQ(signals_, 0);

    // Re-adding a listed path replaces its row in place, with the new flags.
    done(true, {QUrl::fromLocalFile(QStringLiteral("/a")), QUrl::fromLocalFile(QStringLiteral("/refuse/me")),
                QUrl::fromLocalFile(QStringLiteral("/c"))});
    EXPECT_EQ(paths(model), (QStringList{"/a", "/b", "/c"}));
    // "/a" was listed with the flag false. The owner builds the new entry with scannerFlag, which
    // is true, so a true here shows that the entry was replaced and not merely found.
    EXPECT_TRUE(model.content().first().value<UXExcludedPath>().excludedFromScanner());
    // Three URLs in one answer, with one replaced, one refused and one appended, make a single
    // signal, and it comes without draining events.
    EXPECT_EQ(signals_, 1);

    // A drop over the first row still appends after the last.
    const auto dropped = urls({"/d", "/refuse/too"});
    // One refused URL does not spoil the drop: "/d" is taken and "/refuse/too" is left out.
    EXPECT_TRUE(model.canDropMimeData(dropped.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_TRUE(model.dropMimeData(dropped.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_EQ(paths(model), (QStringList{"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(signals_, 2);
    QMimeData text;
    text.setText(QStringLiteral("/e"));
    // This list is filled from file URLs, so data that carries only text is turned down before any
    // drop.
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::CopyAction, -1, -1, QModelIndex()));

    // The panel answers after the model is gone: nothing happens.
    auto *shortLived = new UXExclusionsModel(kQXExclussionsFileSystemPath);
    shortLived->setDelegate(&owner);
    std::function<void(bool, const QList<QUrl> &)> late;
    shortLived->setOpenPanelRunner([&](const UXOpenPanelOptions &, auto completion) { late = std::move(completion); });
    shortLived->add();
    // The completion is still held in late, so it outlives the model it was made for.
    delete shortLived;
    late(true, {QUrl::fromLocalFile(QStringLiteral("/late"))});
}

TEST_F(ModelFixture, DraggingOutRemovesTheDraggedRowsEvenAfterTheListChanged)
{
    model.setContent({entry("/a"), entry("/b"), entry("/c"), entry("/d")});
    KRTest::drainEvents();
    selectRows({1, 2});
    // Row 2 is passed with both of its columns, yet "/c" must appear once in the text and the
    // URLs. The caller owns the returned data.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(1, 0), model.index(2, 0), model.index(2, 1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("/b\n/c"));
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile("/b"), QUrl::fromLocalFile("/c")}));

    // Meanwhile the list and the selection change.
    model.removeObject(entry("/a"));
    model.addObject(entry("/e"));
    // By now the list is "/b", "/c", "/d", "/e" and only "/e" is selected. Removing by the old
    // rows 1 and 2 would take "/c" and "/d", and removing by selection would take "/e". The result
    // below holds only if the dragged objects themselves were remembered.
    selectRows({3});
    signals_ = 0;
    model.tableViewDropRows();
    EXPECT_EQ(paths(model), (QStringList{"/d", "/e"}));
    EXPECT_GE(signals_, 1) << "at once";

    // Without a delegate no drag starts.
    model.setDelegate(nullptr);
    EXPECT_EQ(model.mimeData({model.index(0, 0)}), nullptr);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
}

TEST_F(ModelFixture, TypedRowsAreEditedInPlace)
{
    UXExclusionsModel sites(kQXExclussionsDefault);
    QAbstractItemModelTester siteTester(&sites, QAbstractItemModelTester::FailureReportingMode::Fatal);
    sites.setDelegate(&owner);
    int siteSignals = 0;
    auto slot = sites.subscribe([&] { ++siteSignals; });
    sites.setContent({QStringLiteral("a.example"), QStringLiteral("b.example")});
    KRTest::drainEvents();
    siteSignals = 0;

    std::vector<QModelIndex> edits;
    sites.setEditHandler([&](const QModelIndex &index) { edits.push_back(index); });
    sites.selectionModel()->select(sites.index(0, 0), QItemSelectionModel::Select);
    // A typed list opens no panel: it appends an empty row and passes its index to the edit
    // handler, so that the user can type there.
    sites.add();
    EXPECT_FALSE(sites.selectionModel()->hasSelection()) << "everything deselected first";
    ASSERT_EQ(sites.content().size(), 3);
    EXPECT_EQ(sites.content().last().toString(), QString());
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits.back(), sites.index(2, 0));
    // The empty row is still there, so no second one is added, but the handler is called again.
    sites.add();
    EXPECT_EQ(sites.content().size(), 3) << "one empty row at most";
    EXPECT_EQ(edits.size(), 2u);
    siteSignals = 0;

    // The typed value replaces the row; an empty one drops it; a value equal
    // to another row drops the edited row.
    EXPECT_TRUE(sites.setData(sites.index(2, 0), QStringLiteral("c.example")));
    EXPECT_EQ(sites.content().last().toString(), QStringLiteral("c.example"));
    // Dropping "a.example" moves "c.example" from row 2 to row 1, which is why the next edit uses
    // row 1.
    EXPECT_TRUE(sites.setData(sites.index(0, 0), QString()));
    EXPECT_EQ(sites.content(), (QVariantList{QStringLiteral("b.example"), QStringLiteral("c.example")}));
    EXPECT_TRUE(sites.setData(sites.index(1, 0), QStringLiteral("b.example")));
    EXPECT_EQ(sites.content(), (QVariantList{QStringLiteral("b.example")}));
    EXPECT_EQ(siteSignals, 3) << "every edit signals at once";

    // An edit whose row is gone by the time the delegate answers removes nothing.
    sites.setContent({QStringLiteral("x"), QStringLiteral("y")});
    // The row disappears while the delegate is being asked. The empty text would then drop row 1,
    // which no longer exists, so setData must look for the row again and report false.
    owner.onEdit = [](UXExclusionsModel &model) { model.removeObject(QStringLiteral("y")); };
    EXPECT_FALSE(sites.setData(sites.index(1, 0), QString()));
    EXPECT_EQ(sites.content(), (QVariantList{QStringLiteral("x")}));
    // The hook would otherwise run on later edits through the same owner.
    owner.onEdit = nullptr;

    // Without a delegate: empty cells, edits change nothing but still signal.
    sites.setDelegate(nullptr);
    siteSignals = 0;
    EXPECT_FALSE(sites.data(sites.index(0, 0)).isValid());
    EXPECT_FALSE(sites.setData(sites.index(0, 0), QStringLiteral("z")));
    EXPECT_EQ(sites.content(), (QVariantList{QStringLiteral("x")}));
    // No events are drained after the reset, so this one signal comes from setData itself and not
    // from the earlier setContent.
    EXPECT_EQ(siteSignals, 1);
}


TEST_F(ModelFixture, FlagsAreCheckBoxesAndOnlyTypedListsTakeText)
{
    model.setContent({entry(QStringLiteral("/a"), true), entry(QStringLiteral("/b"), false)});
    const QModelIndex path = model.index(0, 0);
    const QModelIndex flag = model.index(0, 1);
    EXPECT_EQ(model.data(path, Qt::DisplayRole), QVariant(QStringLiteral("/a")));
    EXPECT_FALSE(model.data(path, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.data(flag, Qt::DisplayRole).isValid()) << "no \"true\" beside the box";
    EXPECT_EQ(model.data(flag, Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::CheckStateRole), QVariant(Qt::Unchecked));
    EXPECT_TRUE(model.flags(flag) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(flag) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(path) & Qt::ItemIsEditable) << "an edit the owner refuses would drop the row";
    // A check state is accepted only in a column that shows a check box. The path column refuses
    // it before the row can be touched.
    EXPECT_FALSE(model.setData(path, Qt::Checked, Qt::CheckStateRole));

    // Ticking hands the owner a flag.
    model.setData(model.index(1, 1), Qt::Checked, Qt::CheckStateRole);
    // The view passes Qt::Checked, but the owner receives a plain boolean, so it needs no
    // knowledge of Qt's check states.
    EXPECT_EQ(owner.lastEdit, QVariant(true));

    UXExclusionsModel sites(kQXExclussionsDefault);
    sites.setDelegate(&owner);
    sites.setContent({QStringLiteral("a.example")});
    EXPECT_TRUE(sites.flags(sites.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(sites.flags(sites.index(0, 0)) & Qt::ItemIsUserCheckable);
}

} // namespace
