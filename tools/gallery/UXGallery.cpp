/*
 * Gathers gallery areas registered during static initialisation, turns them into entries, renders
 * each entry to PNG files and writes an index page over the results. The constructor runs the
 * registrars, which call back into add() and so fill m_Entries. render() then walks those entries,
 * calls renderPicture() for each combination of state, scale and direction, keeps the outcome in
 * m_Pictures, and hands over to writeIndex(), which reads both lists. The language has to be
 * chosen before the constructor runs, because an entry may measure localised text as it registers.
 */
#include "tools/gallery/UXGallery.h"

#include "UX/text/UXBundle.h"
#include "UX/text/UXLocale.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The area name is kept as a bare pointer, so it must live as long as the process; UX_GALLERY_AREA
// passes a string literal, which does.
struct AreaRegistrar
{
    const char *area;
    UXGallery::Registrar registrar;
};

std::vector<AreaRegistrar> &registrars()
{
    // A function-local static is built on the first call. Registrations run during the static
    // initialisation of other source files, in an order the language leaves open, so a plain
    // global could still be unbuilt when the first one arrives.
    static std::vector<AreaRegistrar> list;
    return list;
}

QString directionName(UXUserInterfaceLayoutDirection direction)
{
    return direction == UXUserInterfaceLayoutDirectionRightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

// Names become parts of file paths and go unescaped into the index page's image links, so only
// letters, digits, dot, underscore and hyphen pass. "push-default" is accepted; "a/b" and "a b"
// are not, nor is an empty name, since the + asks for at least one character.
bool safeName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return pattern.match(name).hasMatch();
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Collects the texts drawn cut while it is installed.
class CutTextCollector : public UXCutTextRecorder
{
public:
    // Without a list, nullptr is installed, so textWasCut() never meets a null m_List. m_List is
    // declared before m_Previous and is therefore set before install() makes this object
    // reachable.
    explicit CutTextCollector(QList<UXCutText> *list) : m_List(list), m_Previous(install(list ? this : nullptr)) {}
    ~CutTextCollector() override { install(m_Previous); }
    void textWasCut(const UXCutText &cut) override
    {
        // A view draws again on each repaint: one report per text and place.
        for (const UXCutText &known : std::as_const(*m_List)) {
            // The same word at two places gives two reports. The shown text and the needed size
            // are not compared, so the first report's values stand.
            if (known.text == cut.text && known.rect == cut.rect && known.kind == cut.kind)
                return;
        }
        m_List->append(cut);
    }

private:
    QList<UXCutText> *m_List;
    UXCutTextRecorder *m_Previous;
};

// Takes Qt's warnings and critical messages while it is installed; the
// rest goes on to the handler before it.
class WarningCollector
{
public:
    explicit WarningCollector(QStringList *list) : m_List(list), m_Outer(s_Current)
    {
        // Set before the handler goes in, so that handle() finds its collector from the first
        // message on; the destructor undoes the two steps in the opposite order.
        s_Current = this;
        m_Previous = qInstallMessageHandler(&handle);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(m_Previous);
        s_Current = m_Outer;
    }
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

private:
    // Qt takes a plain function pointer as its message handler, so this is static and reaches the
    // collector through s_Current.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        WarningCollector *current = s_Current;
        if (current && (type == QtWarningMsg || type == QtCriticalMsg)) {
            // The offscreen platform has no stack of windows and no window
            // manager: raising one, or telling one its size limits (a file
            // dialog shown), is all it can say no to, and no fault of the view.
            if (message == QLatin1String("This plugin does not support raise()") ||
                message == QLatin1String("This plugin does not support propagateSizeHints()"))
                return;
            // Without a list, a warning falls through to the earlier handler and still reaches the
            // console. The two platform notices above are dropped in either case.
            if (current->m_List) {
                current->m_List->append(message);
                return;
            }
        }
        if (current && current->m_Previous)
            current->m_Previous(type, context, message);
    }

    static inline WarningCollector *s_Current = nullptr;
    QStringList *m_List;
    WarningCollector *m_Outer;
    QtMessageHandler m_Previous = nullptr;
};

// Keeps each report on one line: a line break in a button title becomes the two characters \n.
// writeIndex() relies on this when it joins reports with real line breaks.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return line;
}

} // namespace

bool UXGallery::registerArea(const char *area, Registrar registrar)
{
    registrars().push_back({area, registrar});
    // The value carries no news. It lets UX_GALLERY_AREA use the call as the initialiser of a
    // static bool, which is what makes it run at start-up.
    return true;
}

UXGallery::UXGallery()
{
    // In name order, whatever order the linker ran the registrations in.
    std::vector<AreaRegistrar> sorted = registrars();
    // Works on a copy, so the shared list keeps its order and another gallery can be made from it.
    // Two registrations under the same area name compare equal, and std::sort promises no order
    // between them.
    std::sort(sorted.begin(), sorted.end(),
              [](const AreaRegistrar &a, const AreaRegistrar &b) { return qstrcmp(a.area, b.area) < 0; });
    for (const AreaRegistrar &r : sorted) {
        // add() takes no area argument; it reads this member, so it must be set before the
        // registrar runs.
        m_CurrentArea = QString::fromLatin1(r.area);
        r.registrar(*this);
    }
    // An entry added from outside after this gets an empty area name, which safeName() turns down
    // when render() covers all areas.
    m_CurrentArea.clear();
}

void UXGallery::add(UXGalleryEntry entry)
{
    m_Entries.append({m_CurrentArea, std::move(entry)});
}

QStringList UXGallery::registeredAreas()
{
    QStringList names;
    for (const AreaRegistrar &r : registrars()) {
        const QString name = QString::fromLatin1(r.area);
        if (!names.contains(name))
            names.append(name);
    }
    names.sort();
    return names;
}

// The pointers lead into m_Entries. Don't hold them across a later add(), which may move the
// entries, or beyond the gallery's life.
QList<const UXGalleryEntry *> UXGallery::entries(const QString &area) const
{
    QList<const UXGalleryEntry *> list;
    for (const Registered &r : m_Entries) {
        if (r.area == area)
            list.append(&r.entry);
    }
    return list;
}

bool UXGallery::useLanguage(const QString &language, QString *error)
{
    // Checked before anything is set, so a refused name leaves the language as it was. error is
    // written without a null check and must be a valid pointer.
    if (!UXBundle::mainBundle().localizations().contains(language)) {
        *error = QStringLiteral("no localisation named %1 (there are %2)")
                     .arg(language, UXBundle::mainBundle().localizations().join(QStringLiteral(", ")));
        return false;
    }
    UXLocale::setPreferredLanguages({language});
    // Localisation names use a hyphen and QLocale an underscore, so "pt-BR" becomes "pt_BR". Plain
    // "en" is pinned to "en_US" to settle which English formats apply.
    UXLocale::setCurrentLocale(
        QLocale(language == QStringLiteral("en") ? QStringLiteral("en_US") : QString(language).replace(u'-', u'_')));
    return true;
}

QString UXGallery::scratchFilePath(const QString &name)
{
    static QTemporaryDir folder;
    // An empty string means the folder could not be made, so callers need to check. The same name
    // gives the same path each time, and a second user of it would write over the first.
    return folder.isValid() ? folder.filePath(name) : QString();
}

QStringList UXGallery::describeCutTexts(const QString &picture, const QList<UXCutText> &cutTexts)
{
    QStringList lines;
    for (const UXCutText &cut : cutTexts) {
        lines.append(QStringLiteral("%1: %2: \"%3\" shows as \"%4\" in %5 × %6, needs %7 × %8")
                         .arg(picture, UXCutText::kindName(cut.kind), oneLine(cut.text), oneLine(cut.shown))
                         .arg(cut.rect.width())
                         .arg(cut.rect.height())
                         .arg(cut.needed.width())
                         .arg(cut.needed.height()));
    }
    return lines;
}

QStringList UXGallery::describeWarnings(const QString &picture, const QStringList &warnings)
{
    QStringList lines;
    for (const QString &warning : warnings)
        lines.append(QStringLiteral("%1: %2").arg(picture, oneLine(warning)));
    return lines;
}

// Lists only areas that have entries, in the order of m_Entries; registeredAreas() also names
// those whose registrar added none.
QStringList UXGallery::areas() const
{
    QStringList names;
    for (const Registered &r : m_Entries) {
        if (!names.contains(r.area))
            names.append(r.area);
    }
    return names;
}

QString UXGallery::picturePath(const QString &area, const QString &entry, const QString &state,
                               UXUserInterfaceLayoutDirection direction, double scale)
{
    return QStringLiteral("%1/%2-%3-%4@%5x.png").arg(area, entry, state, directionName(direction)).arg(scale);
}

QImage UXGallery::renderPicture(const UXGalleryEntry &entry, const QString &state,
                                UXUserInterfaceLayoutDirection direction, double scale, QList<UXCutText> *cutTexts,
                                QStringList *warnings)
{
    // Order matters here: the collectors, the direction and the clock are in place before make()
    // runs, and as locals declared before the widget they outlive it. What the widget does while
    // being built, drawn or destroyed thus happens under them.
    const WarningCollector warningCollector(warnings);
    const UXLayoutDirectionScope directionScope(direction);
    const CutTextCollector collector(cutTexts);
    KRFakeScheduler clock;
    UXGalleryContext context{state, direction, scale, clock};
    std::unique_ptr<QWidget> widget = entry.make(context);
    if (!widget)
        return QImage();

    QImage content;
    auto *window = dynamic_cast<UXBaseWindow *>(widget.get());
    // A view is framed at the origin and takes its own snapshot at the scale. Windows and other
    // widgets go through QWidget::render() below.
    if (auto *view = dynamic_cast<UXView *>(widget.get())) {
        view->setFrame(QRectF(QPointF(0, 0), entry.size));
        content = view->snapshot(view->bounds(), scale);
    } else {
        // A widget's size is in whole numbers, so a fractional entry size is rounded up rather
        // than clipped: 119.2 becomes 120.
        if (window)
            window->setContentSize(entry.size);
        else
            widget->resize(int(std::ceil(entry.size.width())), int(std::ceil(entry.size.height())));
        // The window is never shown here, so pending layout is forced before drawing.
        if (window && window->contentView())
            window->contentView()->layoutSubtreeIfNeeded();
        // The size in device pixels: 280 × 180 at scale 2 gives 560 × 360. The pixel ratio set
        // next lets the painter go on working in points.
        content = QImage(QSize(int(std::ceil(entry.size.width() * scale)), int(std::ceil(entry.size.height() * scale))),
                         QImage::Format_ARGB32_Premultiplied);
        content.setDevicePixelRatio(scale);
        content.fill(Qt::transparent);
        QPainter painter(&content);
        widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }

    QImage picture(content.size(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    // The content was drawn on transparency first, so the entry's background can be laid beneath
    // it here. With the default transparent background the alpha stays in the PNG.
    picture.fill(entry.background);
    {
        QPainter painter(&picture);
        painter.drawImage(QPointF(0, 0), content);
    }
    return picture;
}

bool UXGallery::render(const QString &outDir, const QString &area, QString *error)
{
    // Forgets an earlier run, so the index covers this run alone.
    m_Pictures.clear();
    QDir out(outDir);
    if (!out.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create %1").arg(outDir);
        return false;
    }
    for (const Registered &r : m_Entries) {
        // An empty area means all of them.
        if (!area.isEmpty() && r.area != area)
            continue;
        const UXGalleryEntry &entry = r.entry;
        // Entries are checked as the loop reaches them, so pictures written before a bad entry
        // stay on disk when this returns false.
        if (!safeName(r.area) || !safeName(entry.name) || entry.states.isEmpty() || !entry.make) {
            *error = QStringLiteral("%1/%2: an entry needs a plain name, states and make()").arg(r.area, entry.name);
            return false;
        }
        if (!out.mkpath(r.area)) {
            *error = QStringLiteral("cannot create %1/%2").arg(outDir, r.area);
            return false;
        }
        for (const QString &state : entry.states) {
            if (!safeName(state)) {
                *error = QStringLiteral("%1/%2: a state name must be plain: %3").arg(r.area, entry.name, state);
                return false;
            }
            // Four pictures for each state: an entry with four states writes 16 files.
            for (double scale : {1.0, 2.0}) {
                for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight,
                                       UXUserInterfaceLayoutDirectionRightToLeft}) {
                    // Fresh lists for each picture, so that a report is tied to the one picture it
                    // came from.
                    QList<UXCutText> cutTexts;
                    QStringList warnings;
                    const QImage picture = renderPicture(entry, state, direction, scale, &cutTexts, &warnings);
                    const QString path = picturePath(r.area, entry.name, state, direction, scale);
                    if (picture.isNull() || !picture.save(out.filePath(path), "PNG")) {
                        *error = QStringLiteral("cannot render or write %1").arg(out.filePath(path));
                        return false;
                    }
                    m_Pictures.append({r.area, entry.name, state, direction, scale, path, cutTexts, warnings});
                }
            }
        }
    }
    // Reached only when each picture asked for was saved; a failure above leaves the index
    // unwritten.
    return writeIndex(outDir, error);
}

bool UXGallery::writeIndex(const QString &outDir, QString *error) const
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velka interface gallery</title>\n"
        "<style>body{font-family:sans-serif;margin:24px}h2{margin-top:32px}td,th{padding:6px 10px;"
        "vertical-align:top;text-align:left}img{background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) "
        "0 0/16px 16px;border:1px solid #ccc}.cut{color:#b00}</style></head><body>\n<h1>Velka interface gallery</h1>\n");
    // constFirst() needs a non-empty list, so the bundle must have a preferred localisation by
    // now.
    html += QStringLiteral("<p>Language: %1</p>\n").arg(escaped(UXBundle::mainBundle().preferredLocalizations().constFirst()));
    QString currentArea;
    for (const Registered &r : m_Entries) {
        // When render() was given one area, the other entries have no pictures and would show as
        // broken images, so they are left out.
        bool rendered = false;
        for (const Picture &p : m_Pictures)
            rendered = rendered || (p.area == r.area && p.entry == r.entry.name);
        if (!rendered)
            continue;
        // The heading is written when the area changes. This gives one heading per area because
        // the constructor adds each area's entries together.
        if (r.area != currentArea) {
            currentArea = r.area;
            html += QStringLiteral("<h2>%1</h2>\n").arg(escaped(r.area));
        }
        html += QStringLiteral("<h3>%1 <small>(%2)</small></h3>\n<table><tr><th>state</th><th>left to right</th>"
                               "<th>right to left</th><th>left to right @2x</th><th>right to left @2x</th></tr>\n")
                    .arg(escaped(r.entry.title), escaped(r.entry.name));
        for (const QString &state : r.entry.states) {
            html += QStringLiteral("<tr><td>%1</td>").arg(escaped(state));
            // The loops must keep the order of the header cells above: both directions at scale 1,
            // then both at scale 2.
            for (double scale : {1.0, 2.0}) {
                for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight,
                                       UXUserInterfaceLayoutDirectionRightToLeft}) {
                    // The width is in points for both scales, so the 560 pixel wide @2x picture of
                    // a 280 point entry takes the same room on the page as the plain one, with
                    // finer detail.
                    html += QStringLiteral("<td><img src=\"%1\" width=\"%2\" alt=\"%3 %4\"></td>")
                                .arg(picturePath(r.area, r.entry.name, state, direction, scale))
                                .arg(std::ceil(r.entry.size.width()))
                                .arg(escaped(state), directionName(direction));
                }
            }
            html += QStringLiteral("</tr>\n");
        }
        html += QStringLiteral("</table>\n");
        // The entry's pictures' lines (describe) under a heading; nothing without any.
        const auto section = [&](const QString &heading, auto describe) {
            QStringList lines;
            for (const Picture &p : m_Pictures) {
                if (p.area == r.area && p.entry == r.entry.name)
                    lines += describe(p);
            }
            if (lines.isEmpty())
                return;
            // Escaping comes before the <br> tags go in, otherwise the tags themselves would be
            // escaped and show as text.
            const QString text = escaped(lines.join(QLatin1Char('\n'))).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            html += QStringLiteral("<p class=\"cut\">%1:<br>%2</p>\n").arg(heading, text);
        };
        section(QStringLiteral("Texts cut without an ellipsis"),
                [](const Picture &p) { return describeCutTexts(p.path, p.cutTexts); });
        section(QStringLiteral("Warnings while drawing"),
                [](const Picture &p) { return describeWarnings(p.path, p.warnings); });
    }
    html += QStringLiteral("</body></html>\n");

    QFile file(QDir(outDir).filePath(QStringLiteral("index.html")));
    // write() returns -1 on failure, hence the test for a negative count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(html.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    return true;
}
