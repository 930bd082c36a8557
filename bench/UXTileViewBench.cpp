// A tile view of 1,000 and of 1,000,000 items in a 1280 × 800 viewport,
// offscreen, side by side in one run:
// - reload and first paint;
// - a full scroll sweep, page by page, building the tiles each page shows
//   (what drawing builds; tiles built per second), with the tile cache's
//   size and the process's resident memory after it;
// - selecting all and deselecting;
// - 10,000 item additions (one reload each, as a registry's add event
//   does) and 1,000 modifications (one tile rebuilt each).
// At the end the 1,000,000 / 1,000 ratios are printed: reload and paint must
// not grow with the number of items (goal: the paint within 1.2 times), and
// the cache stays within its bound whatever the sweep.
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/UXApplication.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Window, scroll view, canvas and sweep step all take this size, so a page of the sweep is exactly
// what one paint can show.
constexpr QSizeF kViewport(1280, 800);

// The tile's background. It paints without any state of its own, so its cost is the same for each
// item.
struct Plate : UXTileCellView
{
    using UXTileCellView::UXTileCellView;
    void draw(QPainter &painter) override
    {
        UXFillRoundedRect(painter, QColor(255, 255, 255), bounds(), 5);
        // Half a pixel inwards on each side, so that a one-pixel line covers whole pixels instead
        // of being smeared over two.
        UXStrokeRoundedRect(painter, QColor(214, 214, 214), bounds().adjusted(0.5, 0.5, -0.5, -0.5), 5);
    }
};

struct BenchTile : UXTileCell
{
    BenchTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        auto *plate = UXTileCellView::addToView<Plate>(*rootView(), QRectF(QPointF(0, 0), frame.size()));
        auto *title = UXTileCellView::addToView<UXLabelTileCellView>(*plate, QRectF(10, 104, 126, 36));
        title->setTitle(QStringLiteral("Item %1").arg(this->index()));
    }
};

// A data source that stores no items: the object of an item is its index. Going from 1,000 to
// 1,000,000 therefore costs nothing here, and growth in time or memory comes from the view. A
// benchmark changes `count` and then calls reloadData().
struct Items : UXTileViewContentManagerDataSource, UXTileViewContentManagerDelegate
{
    qsizetype count = 0;
    // Counts the prepare calls, not the cell requests; BM_ScrollSweep zeroes it before each sweep.
    qsizetype built = 0;
    qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &) override { return count; }
    std::any tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index) override { return index; }
    void tileViewContentManagerClicked(UXTileViewContentManager &, UXTileCell &) override {}
    void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &) override {}
    void tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &) override { ++built; }
    QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &, QMenu *, const UXEvent &) override
    {
        return nullptr;
    }
};

// One populated, shown window per benchmark run, made before the timed loop so that its set-up is
// not measured.
struct Shown
{
    explicit Shown(qsizetype count) : window(QRectF(QPointF(0, 0), kViewport), UXWindowStyleMaskBorderless)
    {
        // Set before the view gets its data source, so that the first question for the number of
        // items has the final answer.
        items.count = count;
        scroll = new UXScrollView(QRectF(QPointF(0, 0), kViewport));
        tiles = new UXTileView;
        scroll->setDocumentView(tiles);
        window.contentView()->addSubview(scroll);
        tiles->contentManager().setCellClass(UXTileCellClass::of<BenchTile>());
        tiles->contentManager().setDataSource(&items);
        tiles->contentManager().setDelegate(&items);
        window.show();
        // Lets the events queued by show() run now, rather than inside the first timed iteration.
        QCoreApplication::processEvents();
        // Made once and painted over each time, which keeps the image's allocation out of the
        // paint figures.
        canvas = QImage(kViewport.toSize(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        QPainter painter(&canvas);
        tiles->render(&painter);
    }
    UXTileViewContentManager &content() { return tiles->contentManager(); }

    // Declared before the window and so destroyed after it: the content manager holds pointers to
    // this object.
    Items items;
    UXBaseWindow window;
    UXScrollView *scroll = nullptr;
    UXTileView *tiles = nullptr;
    QImage canvas;
};

// The second field of statm is the resident size in pages: 25,600 pages of 4,096 bytes give 100
// MiB. Gives 0 when the file cannot be read or is too short.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void BM_ReloadAndPaint(benchmark::State &state)
{
    Shown shown(state.range(0));
    for (auto _ : state) {
        shown.content().reloadData();
        shown.paint();
    }
    state.counters["tiles"] = double(shown.content().cellCache().count());
}

void BM_ScrollSweep(benchmark::State &state)
{
    Shown shown(state.range(0));
    const double before = residentMiB();
    qsizetype built = 0;
    for (auto _ : state) {
        shown.items.built = 0;
        const double height = shown.tiles->documentFrame().height();
        // Steps by whole viewports: a height of 2,000 gives pages at 0, 800 and 1,600, the last
        // reaching past the end. An item that straddles two pages may be asked for in both.
        for (double y = 0; y < height; y += kViewport.height()) {
            const QRectF page(0, y, kViewport.width(), kViewport.height());
            for (qsizetype index : shown.content().itemIndexesInRect(page))
                benchmark::DoNotOptimize(shown.content().cellAtIndex(index));
        }
        built = shown.items.built;
    }
    // The rate divides by the time of the whole run, while `built` holds the last sweep only. The
    // two match because this benchmark is registered with Iterations(1).
    state.counters["tiles/s"] = benchmark::Counter(double(built), benchmark::Counter::kIsRate);
    state.counters["cached"] = double(shown.content().cellCache().count());
    state.counters["MiB_grown"] = residentMiB() - before;
}

void BM_SelectAll(benchmark::State &state)
{
    Shown shown(state.range(0));
    // Painted once beforehand, so that the first paint's work stays out of the selection times.
    shown.paint();
    for (auto _ : state) {
        shown.content().selectAll();
        shown.content().deselectAll();
    }
}

void BM_AddAndModify(benchmark::State &state)
{
    Shown shown(state.range(0));
    shown.paint();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            ++shown.items.count;
            shown.content().reloadData();
        }
        // Goes round the first 21 items: 47 full rounds and 13 more.
        for (int i = 0; i < 1000; ++i)
            shown.content().reloadItem(i % 21);
        // Puts the count back, untimed. Otherwise the three iterations would start at 1,000,
        // 11,000 and 21,000 items, and the small case would drift away from its name.
        state.PauseTiming();
        shown.items.count = state.range(0);
        shown.content().reloadData();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReloadAndPaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollSweep)->Arg(1000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddAndModify)->Arg(1000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The console report, then the 1,000,000 / 1,000 ratio of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // May be called many times, so the times are gathered here and compared in Finalize().
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Skips aggregates such as mean and deviation, and with repetitions the last one
            // stays. The key is like "BM_AddAndModify/1000": a fixed iteration count is a separate
            // field of the name and does not enter it.
            if (run.run_type == Run::RT_Iteration)
                m_Times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n1,000,000 items / 1,000 items (real time per iteration):\n");
        // BM_ScrollSweep is absent because it visits every page, so its time grows with the items
        // anyway. Both times of a row share the benchmark's own unit, which cancels in the ratio.
        for (const char *name : {"BM_ReloadAndPaint", "BM_SelectAll", "BM_AddAndModify"}) {
            const double small = time(std::string(name) + "/1000");
            const double large = time(std::string(name) + "/1000000");
            // A size left out by a filter has time 0; its row is dropped, which also avoids
            // dividing by zero. For example, 2.0 and 2.3 give 1.15 (met), 2.0 and 2.5 give 1.25
            // (not met). The verdict is only printed and leaves the exit code at 0.
            if (small > 0 && large > 0)
                std::printf("  %-18s %10.3f / %10.3f   ratio %6.3f%s\n", name, large, small, large / small,
                            std::string(name) == "BM_ReloadAndPaint" ? (large / small <= 1.2 ? "  (goal 1.2: met)"
                                                                                              : "  (goal 1.2: NOT met)")
                                                                     : "");
        }
    }

private:
    double time(const std::string &key) const
    {
        const auto it = m_Times.find(key);
        return it == m_Times.end() ? 0 : it->second;
    }
    std::map<std::string, double> m_Times;
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed.
    UX::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    UX::setUpInterface();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
