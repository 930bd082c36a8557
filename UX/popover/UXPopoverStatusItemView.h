// UXPopoverStatusItemView: a status-item button drawn by the program: an
// image centred (1 point up) with an additional image at its right edge,
// 2 points higher, a popover toggled by any mouse button, and dragged
// files handed to its delegate. It follows the same popover rules as the
// icon controller (transient closing, workspace changes, modal sessions).
// The program's status item is the icon controller's panel item; no screen
// puts this view in the panel.
//
//   auto *view = new UXPopoverStatusItemView(QRectF(0, 0, 22, 22), statusBar);
//   view->setPopover(popover);
//   view->setImage(UX::imageNamed("black_on"));
//   view->setDelegate(weak_from_this());       // popoverStatusItemView(view, paths)
//   m_Subscriptions += view->subscribe([](bool highlighted) { ... });
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/popover/UXPopover.h"
#include "UX/toolkit/UXView.h"

#include <QImage>
#include <QSet>

#include <memory>

class UXPopoverStatusItemView;
class UXStatusBar;
class UXStatusItem;

class UXPopoverStatusItemViewDelegate
{
public:
    virtual ~UXPopoverStatusItemViewDelegate();
    virtual void popoverStatusItemView(UXPopoverStatusItemView &view, const QSet<QString> &paths) = 0;
};

class UXPopoverStatusItemView : public UXView
{
public:
    using HighlightSignal = KRSignal<bool>;

    // The panel gives the desktop's events (may be null: none followed).
    explicit UXPopoverStatusItemView(const QRectF &frame = QRectF(), std::shared_ptr<UXStatusBar> statusBar = nullptr,
                                     QWidget *parent = nullptr);
    ~UXPopoverStatusItemView() override;

    std::weak_ptr<UXStatusItem> statusItem() const { return m_StatusItem; }
    void setStatusItem(std::weak_ptr<UXStatusItem> item) { m_StatusItem = std::move(item); }

    // Setting it closes the previous one.
    const std::shared_ptr<UXPopover> &popover() const { return m_Popover; }
    void setPopover(std::shared_ptr<UXPopover> popover);

    // Stored mirrored in a right-to-left layout.
    QImage image() const { return m_Image; }
    void setImage(const QImage &image);
    QImage additionalImage() const { return m_AdditionalImage; }
    void setAdditionalImage(const QImage &image);
    QString accessibilityLabel() const { return m_AccessibilityLabel; }
    void setAccessibilityLabel(const QString &label);

    // Set while the popover is open.
    bool isHighlighted() const { return m_Highlighted; }
    void setHighlighted(bool highlighted);
    // Told of every change on a later turn, and once on a later turn now.
    [[nodiscard]] HighlightSignal::SlotPtr subscribe(std::function<void(bool highlighted)> block);

    bool isTransient() const { return m_Transient; }
    void setTransient(bool transient);
    bool isDropFilesDisabled() const { return m_DropFilesDisabled; }
    void setDropFilesDisabled(bool disabled) { m_DropFilesDisabled = disabled; }
    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    void setDisabledByModalPanel(bool disabled) { m_DisabledByModalPanel = disabled; }
    bool showPopoverOnModalSessionDidStop() const { return m_ShowPopoverOnModalSessionDidStop; }
    void setShowPopoverOnModalSessionDidStop(bool show) { m_ShowPopoverOnModalSessionDidStop = show; }

    std::weak_ptr<UXPopoverStatusItemViewDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXPopoverStatusItemViewDelegate> delegate) { m_Delegate = std::move(delegate); }

    bool isPopoverShown() const;
    void setPopoverShown(bool shown);
    void togglePopover();
    // The press of assistive technologies.
    void accessibilityPerformPress() { togglePopover(); }

    // Whether dragged files are taken now.
    bool acceptsDrops() const { return !m_DropFilesDisabled && !m_DisabledByModalPanel; }
    // Hands the paths to the delegate when drops are taken; false otherwise.
    bool dropPaths(const QSet<QString> &paths);

    // Where the images are drawn (view coordinates).
    QRectF imageRect() const;
    QRectF additionalImageRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void rightMouseDown(const UXEvent &event) override;
    void otherMouseDown(const UXEvent &event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class PopoverWatch;
    void popoverWillShow();
    void popoverDidClose();
    void addEventMonitor();
    void removeEventMonitor();
    void modalSessionWillRun(QObject *panel);
    void modalSessionDidStop();

    std::shared_ptr<UXStatusBar> m_StatusBar;
    std::weak_ptr<UXStatusItem> m_StatusItem;
    std::shared_ptr<UXPopover> m_Popover;
    std::shared_ptr<PopoverWatch> m_PopoverWatch;
    QImage m_Image;
    QImage m_AdditionalImage;
    QString m_AccessibilityLabel;
    bool m_Highlighted = false;
    bool m_Transient = true;
    bool m_DropFilesDisabled = true;
    bool m_DisabledByModalPanel = false;
    bool m_ShowPopoverOnModalSessionDidStop = false;
    std::weak_ptr<UXPopoverStatusItemViewDelegate> m_Delegate;
    HighlightSignal m_HighlightSignal;
    KRSubscriptions m_EventMonitor;
    KRSubscriptions m_Observers;
};
