// UXVKUNCWindow: one notification of the own-window centre
// (UXVelkaUserNotificationCenter): a small frameless window, 340 × 74
// points, always on top and never taking the keyboard, with the program's
// icon (or the record's image), the title and text (two lines each at most) and a column of one or
// two flat buttons (close, and the action button when there is one).
//
//   auto *window = new UXVKUNCWindow(notification);
//   window->setWillClose([](UXVKUNCWindow &window) { ... window.activationType() ... });
//   window->setFrame(slotRect);
//   window->deliver();              // fades in; ends by itself after 10 s
//
// It ends (fade-out of 0.25 s from where the fade is, then closed) on its
// timer (activation 0), a click on its body (1), its close button (0), its
// action button (2) or discard() (0); an activation during the fade-out
// replaces the one reported. A button pressed and released outside itself
// does nothing. The geometry is a set of pure functions of the view's
// bounds and the titles (tested as tables); drawing follows them. Main
// thread only; time through KRScheduler (UXAnimation, KRTimer).
#pragma once

#include "UX/application/UXUpdateNotificationSink.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRTimer;
class UXAnimation;
class UXUserNotification;

// One button of the column: type 0 close, 1 the action button. Invisible
// without a title.
class _UXVKUNCButton
{
public:
    static constexpr double kMinWidth = 80;
    static constexpr double kMaxWidth = 160;

    _UXVKUNCButton(int type, std::optional<QString> title);

    int type() const { return m_Type; }
    const std::optional<QString> &title() const { return m_Title; }
    bool isVisible() const { return m_Title.has_value(); }
    bool isPressed() const { return m_Pressed; }
    void setPressed(bool pressed) { m_Pressed = pressed; }
    static QFont font(); // bold system font of 12 points

    // max(80, min(160, title width + 16)).
    double preferredWidth() const;
    // The button's frame in a column of the width at the right edge of the
    // view (mirrored in right to left): full height alone, else the action
    // button above and the close button below.
    QRectF frameForView(const UXView &view, double width, const _UXVKUNCButton &other) const;
    void drawInView(QPainter &painter, const UXView &view, const QRectF &frame) const;

private:
    int m_Type;
    std::optional<QString> m_Title;
    bool m_Pressed = false;
};

// The column of buttons.
class UXVKUNCButtonView
{
public:
    // The close button always shows: its title, else the localized "Close".
    UXVKUNCButtonView(const std::optional<QString> &closeTitle, const std::optional<QString> &otherTitle);

    // The larger preferred width of the two (an invisible one counts 80).
    double preferredWidth() const;
    _UXVKUNCButton &closeButton() { return m_CloseButton; }
    _UXVKUNCButton &otherButton() { return m_OtherButton; }
    const _UXVKUNCButton &closeButton() const { return m_CloseButton; }
    const _UXVKUNCButton &otherButton() const { return m_OtherButton; }
    QRectF closeFrame(const UXView &view, double width) const;
    QRectF otherFrame(const UXView &view, double width) const;
    // The visible button under the point: close first, then the other one.
    _UXVKUNCButton *buttonAtPoint(const UXView &view, double width, const QPointF &point);
    void drawInView(QPainter &painter, const UXView &view, double width) const;

private:
    _UXVKUNCButton m_CloseButton;
    _UXVKUNCButton m_OtherButton;
};

// The icon and the two text blocks.
class UXVKUNCContentView
{
public:
    static constexpr double kIconSize = 48;

    UXVKUNCContentView(QString title, QString informativeText, std::optional<QString> imageName = std::nullopt);

    const QString &title() const { return m_Title; }
    const QString &informativeText() const { return m_InformativeText; }

    // (8, (h − 48) / 2, 48, 48) and (64, (h − 42) / 2, width − 72, 42),
    // mirrored in right to left.
    static QRectF _imageRectForView(const UXView &view, double width);
    static QRectF _contentRectForView(const UXView &view, double width);
    // Each text cut to the rectangle's width, two lines at most; a text of
    // several lines keeps the start of each line it has room for.
    QString _cutTitle(double width) const;
    QString _cutInformativeText(double width) const;
    // Where the two texts go in the rectangle: at its top and its bottom
    // when both fit, else centred together with a 2-point gap, raised by 1.
    static QRectF _titleRect(const QRectF &rect, double titleHeight, double textHeight);
    static QRectF _informativeTextRect(const QRectF &rect, double titleHeight, double textHeight);
    // The measured height of a cut text (0 when empty).
    static double _titleHeight(const QString &cutTitle);
    static double _informativeTextHeight(const QString &cutText);

    void drawInView(QPainter &painter, const UXView &view, double width) const;

    // The program's icon, 48 × 48, mirrored in right to left.
    static QImage applicationIcon();
    // The record's image when it names one that exists, else the program's icon.
    QImage image() const;

private:
    QString m_Title;
    QString m_InformativeText;
    std::optional<QString> m_ImageName;
};

class UXVKUNCWindowView : public UXView
{
public:
    static constexpr double kCornerRadius = 5;

    UXVKUNCWindowView(const QSizeF &size, const UXUserNotification &notification);

    // The view's activations (1 body, 0 close, 2 action).
    void setDidActivate(std::function<void(UXUserNotificationActivationType type)> block)
    {
        m_DidActivate = std::move(block);
    }

    const UXVKUNCContentView &contentView() const { return m_ContentView; }
    UXVKUNCButtonView &buttonView() { return m_ButtonView; }
    // The button column's width.
    double buttonColumnWidth() const { return m_ButtonView.preferredWidth(); }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;

private:
    void activate(UXUserNotificationActivationType type);

    UXVKUNCContentView m_ContentView;
    UXVKUNCButtonView m_ButtonView;
    std::function<void(UXUserNotificationActivationType)> m_DidActivate;
};

class UXVKUNCWindow : public UXBaseWindow
{
public:
    static constexpr double kWidth = 340;
    static constexpr double kHeight = 74;
    static constexpr double kFadeDuration = 0.25;
    static constexpr int kLevel = 24;

    explicit UXVKUNCWindow(std::shared_ptr<UXUserNotification> notification);
    ~UXVKUNCWindow() override;

    const std::shared_ptr<UXUserNotification> &notification() const { return m_Notification; }
    // How it ended (or is ending); 0 until then.
    UXUserNotificationActivationType activationType() const { return m_ActivationType; }
    UXVKUNCWindowView *windowView() const;
    // Called once the fade-out has ended and the window closed.
    void setWillClose(std::function<void(UXVKUNCWindow &window)> block) { m_WillClose = std::move(block); }

    // Shows it at alpha 0, fades in and starts the 10 s timer.
    void deliver();
    // Ends with activation 0.
    void discard();
    // Ends with the type: stops the timer, fades out, then closes.
    void windowViewDidActivate(UXUserNotificationActivationType type);

    double alpha() const { return windowOpacity(); }
    bool isEnding() const { return m_Ending; }
    bool isClosed() const { return m_Closed; }

protected:
    bool hasSystemFrame() const override { return false; }

private:
    void fade(bool in);
    void fadeOutDidEnd();

    std::shared_ptr<UXUserNotification> m_Notification;
    UXUserNotificationActivationType m_ActivationType = UXUserNotificationActivationTypeNone;
    std::shared_ptr<KRTimer> m_Timer;
    std::shared_ptr<UXAnimation> m_Animation;
    std::function<void(UXVKUNCWindow &)> m_WillClose;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    bool m_Ending = false;
    bool m_Closed = false;
};
