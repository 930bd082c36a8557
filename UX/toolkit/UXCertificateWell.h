// UXCertificateWell: a drop well for one certificate or key file. The user
// drops a file on it or double-clicks it to choose one; the sheet that
// hosts it can also show a keychain item in it. It draws a dashed rounded
// frame, the file's icon over its name (or the keychain item's name), or a
// hint when empty, and tells its delegate when the path changes.
//
//   auto *well = new UXCertificateWell(QRectF(20, 60, 200, 110));
//   well->setFileExtensions({"pem", "cer", "p12"});
//   well->setDelegate(this);            // certificateWellDidCahngePath(): read well->path()
//   well->setEnabled(true);             // a well made in code starts disabled
//   sheet->addSubview(well);
//
// A file is accepted when it is a folder that is not an application package
// (the chooser enters folders), or when the list of extensions is empty, or
// when the list holds its extension or the one before it ("a.cer.bak" for
// "cer"); letter case counts. A drop must be a regular file (not a folder
// or a link) that is accepted; only the first dropped file counts.
//
// Choosing: a double-click highlights the well and, on the next turn, runs
// the chooser: by default a file dialog opened as a sheet of the well's
// window (open(), never exec()); setChooser() puts another in its place
// (the program's open-panel helper, a test).
//
// Keyboard: an enabled well takes the focus from Tab and Shift+Tab and
// shows the focus ring along its frame; Space or Return then opens the
// chooser as a double-click does (Return is the well's own while it has the
// focus: a sheet's default button does not get it). Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QPainterPath>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class UXCertificateWell;

class UXCertificateWellDelegate
{
public:
    virtual ~UXCertificateWellDelegate();
    // After a drop or a choice changed the path (spelled as the sheets know it).
    virtual void certificateWellDidCahngePath(UXCertificateWell &well) = 0;
};

struct UXCertificateWellStyle
{
    double frameInset = 2;
    double maximumRadius = 9;
    QColor fillColor;   // velkaFirewallDropViewFillColor (grey 233)
    QColor strokeColor; // velkaFirewallDropViewStrokeColor (grey 189)
    double alpha = 0.6;
    double highlightedAlpha = 1;
    double dash = 5; // on, off and phase
    double fontSize = 11;
    QColor titleColor;         // velkaDropViewCertificateTitleColor
    QColor disabledTitleColor; // the disabled control text colour
    double textInsetX = 10;
    double textInsetY = 8;
    double iconSpacing = 7; // between the name and the icon
    double iconMargin = 18; // the height taken off the icon's side with the name's

    static const UXCertificateWellStyle &standard();
};

class UXCertificateWell : public UXView
{
public:
    // What the file chooser is asked for.
    struct ChooserOptions
    {
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        QString directory;          // where it starts
        QString nameFieldStringValue; // the file name it proposes
        std::function<bool(const QUrl &url)> shouldEnableURL;
        QWidget *window = nullptr; // the window it is a sheet of
    };
    // Called once, on a later turn, with whether the user confirmed and the
    // chosen path.
    using ChooserCompletion = std::function<void(bool ok, const QString &path)>;
    using Chooser = std::function<void(const ChooserOptions &options, ChooserCompletion completion)>;

    // The desktop's keychain manager, whose icon stands for keychain items.
    static const QString kKeychainApplicationIdentifier;

    explicit UXCertificateWell(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    std::optional<QString> path() const { return m_Path; }
    // On a change (an empty well's path always changes) it redraws and
    // tells the delegate; nothing empties the well.
    void setPath(const std::optional<QString> &path);
    std::optional<QString> keychainID() const { return m_KeychainID; }
    // A keychain item shown when there is no path; no redraw. An item the
    // secret store does not hold (stored false: data the program keeps
    // only while it runs) shows its name alone, without the store's icon.
    void _setKeychainID(const std::optional<QString> &keychainID, bool stored = true)
    {
        m_KeychainID = keychainID;
        m_KeychainItemStored = stored;
    }
    bool isKeychainItemStored() const { return m_KeychainItemStored; }

    QStringList fileExtensions() const { return m_FileExtensions; }
    void setFileExtensions(const QStringList &extensions) { m_FileExtensions = extensions; }

    bool isEnabled() const { return m_Enabled; }
    // Takes drops or not, and redraws, on a change.
    void setEnabled(bool enabled);
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);

    UXCertificateWellDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXCertificateWellDelegate *delegate) { m_Delegate = delegate; }
    void setChooser(Chooser chooser);

    // Whether the file (or folder) at the URL may be chosen.
    bool shouldEnableURL(const QUrl &url) const;
    // The file a drag carries, when it qualifies.
    std::optional<QString> fileFromMimeData(const QMimeData *data) const;

    // Geometry of the drawing.
    QRectF frameRect() const;
    double frameRadius() const;
    QPainterPath framePath() const;
    // What the well shows: the file's name, the keychain item, or the hint.
    QString displayedText() const;
    bool isEmpty() const { return !m_Path && !m_KeychainID; }
    // An item without an icon: its name is centred and wraps, as the hint.
    bool showsNameAlone() const { return !m_Path && m_KeychainID && !m_KeychainItemStored; }
    QRectF textRect() const;
    // The icon's square; empty for an empty well.
    QRectF iconRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Highlights the well and runs the chooser on the next turn.
    void openChooser();
    void chooseFile();
    UXAttributedString attributedText() const;

    std::optional<QString> m_Path;
    std::optional<QString> m_KeychainID;
    bool m_KeychainItemStored = true;
    QStringList m_FileExtensions;
    bool m_Enabled = false;
    bool m_Highlighted = false;
    UXCertificateWellDelegate *m_Delegate = nullptr;
    Chooser m_Chooser;
    int m_LastClickCount = 0;
};
