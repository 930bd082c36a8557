// The drawn buttons: push buttons in their styles, little, flat (and the
// group), combo, padlock, disclosure and the drop view, in their states.
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/buttons/UXDropView.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXFlatButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXView.h"
#include "UX/text/UXLocalizedString.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>

namespace {

// These strings serve as state names, as parts of file names and as the values the make functions
// compare with, so changing one also renames its pictures.
const QString kNormal = QStringLiteral("normal");
const QString kFocused = QStringLiteral("focused");
const QString kHover = QStringLiteral("hover");
const QString kPressed = QStringLiteral("pressed");
const QString kDisabled = QStringLiteral("disabled");

// A light window background under the controls.
class Backdrop : public UXView
{
public:
    using UXView::UXView;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, UX::velkaWindowBackgroundColor(), bounds());
    }
};

// Sets all three properties on each call, so "normal", or a state this function does not know,
// gives an enabled button with neither highlight nor focus ring.
void applyState(UXButton &button, const QString &state)
{
    button.setHighlighted(state == kPressed);
    button.setEnabled(state != kDisabled);
    // The ring is switched on directly, so the picture does not depend on a window having keyboard
    // focus.
    UX::setFocusRingShown(button, state == kFocused);
}

// Shared by the four push button entries. The button sits centred in their 160 × 60 area: 20 free
// on the left and right, 15 above and below.
std::unique_ptr<QWidget> pushButtons(UXButtonStyle style, const QString &state, bool withImage)
{
    auto backdrop = std::make_unique<Backdrop>();
    auto *button = new UXPushButton(QRectF(20, 15, 120, 30));
    button->setStyle(style);
    // The red style gets a title that suits a destructive action; the others share one.
    button->setTitle(style == UXButtonStyleRed ? UX::localizedString("Delete") : UX::localizedString("Scan"));
    if (withImage)
        button->setImage(UX::imageNamed(QStringLiteral("lock_locked")));
    // With an image the title moves to the left, otherwise it is centred.
    button->setAlignment(withImage ? UXTextAlignmentLeft : UXTextAlignmentCenter);
    applyState(*button, state);
    backdrop->addSubview(button);
    return backdrop;
}

// A flat button whose hover the gallery can show.
class GalleryFlatButton : public UXFlatButton
{
public:
    using UXFlatButton::UXFlatButton;
    // Stands in for the pointer, which never enters an offscreen view. The event has to name a
    // tracking area, so the areas are refreshed first and the last one is used; with none, the
    // button stays as it was.
    void hover()
    {
        updateTrackingAreas();
        const auto areas = trackingAreas();
        if (!areas.isEmpty())
            mouseEntered(UXEvent().withTrackingArea(UXEventTypeMouseEntered, areas.last()));
    }
};

// Offers the same hover() as the flat button above, but passes a plain event that names no
// tracking area.
class GalleryPadlock : public UXRightsButon
{
public:
    using UXRightsButon::UXRightsButon;
    void hover() { mouseEntered(UXEvent()); }
};

} // namespace

UX_GALLERY_AREA(buttons)
{
    // Shared by the push button entries, the plain button and the combo. Adding a state here adds
    // four pictures to each of them.
    const QStringList pushStates{kNormal, kPressed, kDisabled, kFocused};
    gallery.add({QStringLiteral("push-default"), QStringLiteral("UXPushButton, style 0"), QSizeF(160, 60), pushStates,
                 [](UXGalleryContext &context) { return pushButtons(UXButtonStyleDefault, context.state, false); }});
    gallery.add({QStringLiteral("push-green"), QStringLiteral("UXPushButton, style 1"), QSizeF(160, 60), pushStates,
                 [](UXGalleryContext &context) { return pushButtons(UXButtonStyleGreen, context.state, false); }});
    gallery.add({QStringLiteral("push-red"), QStringLiteral("UXPushButton, style 2"), QSizeF(160, 60), pushStates,
                 [](UXGalleryContext &context) { return pushButtons(UXButtonStyleRed, context.state, false); }});
    gallery.add({QStringLiteral("push-image"), QStringLiteral("UXPushButton with an image"), QSizeF(160, 60),
                 pushStates,
                 [](UXGalleryContext &context) { return pushButtons(UXButtonStyleDefault, context.state, true); }});

    gallery.add({QStringLiteral("button"), QStringLiteral("UXButton (bezel of the base look)"), QSizeF(300, 50),
                 pushStates, [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     const UXButtonStyle styles[] = {UXButtonStyleDefault, UXButtonStyleGreen, UXButtonStyleRed};
                     // Three buttons 90 wide with gaps of 5 start at 10, 105 and 200; the last
                     // ends at 290, which leaves the same margin of 10 on the right of the 300
                     // wide entry.
                     double x = 10;
                     for (UXButtonStyle style : styles) {
                         auto *button = new UXButton(QRectF(x, 10, 90, 30));
                         button->setStyle(style);
                         button->setTitle(UX::localizedString("Update"));
                         applyState(*button, context.state);
                         backdrop->addSubview(button);
                         x += 95;
                     }
                     return backdrop;
                 }});

    // Only two states, unlike the push buttons: the entry is about the pair of images, collapsed
    // and expanded, set below.
    gallery.add({QStringLiteral("little"), QStringLiteral("UXLittleButton"), QSizeF(60, 40), {kNormal, kPressed},
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *button = new UXLittleButton(QRectF(15, 10, 30, 20));
                     button->setImage(UX::imageNamed(QStringLiteral("firewall_dropdown_button_collapsed")));
                     button->setAlternateImage(UX::imageNamed(QStringLiteral("firewall_dropdown_button_expanded")));
                     applyState(*button, context.state);
                     backdrop->addSubview(button);
                     return backdrop;
                 }});

    gallery.add({QStringLiteral("flat-group"), QStringLiteral("UXFlatButtonGroup"), QSizeF(320, 50),
                 {QStringLiteral("first"), QStringLiteral("second"), kHover, kPressed, kDisabled},
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *group = new UXFlatButtonGroup(QRectF(0, 0, 320, 50));
                     backdrop->addSubview(group);
                     auto *dashboard = new GalleryFlatButton(QRectF(0, 0, 104, 22));
                     auto *notifications = new GalleryFlatButton(QRectF(0, 0, 104, 22));
                     group->addButton(dashboard, QStringLiteral("Dashboard"), 0);
                     group->addButton(notifications, QStringLiteral("Notifications"), 1);
                     // The tags are those given to addButton() above. Only "second" selects tag 1;
                     // in all the other states the first button is the selected one.
                     group->selectItemWithTag(context.state == QStringLiteral("second") ? 1 : 0);
                     // Hover, pressed and disabled are applied to the second button, which is not
                     // selected in those states, so the look is not mixed with that of the
                     // selection.
                     if (context.state == kHover)
                         notifications->hover();
                     if (context.state == kPressed)
                         notifications->setHighlighted(true);
                     if (context.state == kDisabled)
                         notifications->setEnabled(false);
                     return backdrop;
                 }});

    gallery.add({QStringLiteral("combo"), QStringLiteral("UXComboButton"), QSizeF(180, 44), pushStates,
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *combo = new UXComboButton(QRectF(20, 10, 140, 24));
                     combo->button()->setTitle(UX::localizedString("Neutralize"));
                     // Pressed and focused reach the main part only; the menu part follows just
                     // the disabled state, on the next line.
                     applyState(*combo->button(), context.state);
                     combo->menuButton()->setEnabled(context.state != kDisabled);
                     backdrop->addSubview(combo);
                     return backdrop;
                 }});

    // As wide as the longer of its two titles, as the pages make it.
    double padlockWidth = 0;
    {
        // Measured while the area registers, not for each picture, so the titles must already be
        // in the language wanted. This is why useLanguage() comes before the gallery is made.
        UXRightsButon probe;
        // Both titles are tried because either may be the longer one, depending on the language.
        // If they needed 90 and 110, the width would be 110 for all the states and the entry 130
        // wide.
        for (int state : {0, 1}) {
            probe.setState(state);
            padlockWidth = std::max(padlockWidth, probe.intrinsicContentSize().width());
        }
    }
    // The extra 20 is a margin of 10 on each side of the padlock, which is placed at x = 10. The
    // width is captured by value because make() runs long after this function has returned.
    gallery.add({QStringLiteral("padlock"), QStringLiteral("UXRightsButon"), QSizeF(padlockWidth + 20, 34),
                 {QStringLiteral("locked"), QStringLiteral("unlocked"), kHover, kFocused},
                 [padlockWidth](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *lock = new GalleryPadlock(QRectF(10, 5, padlockWidth, 24));
                     // Hover and focused show the locked padlock; only "unlocked" sets the other
                     // state.
                     lock->setState(context.state == QStringLiteral("unlocked") ? 1 : 0);
                     UX::setFocusRingShown(*lock, context.state == kFocused);
                     if (context.state == kHover)
                         lock->hover();
                     backdrop->addSubview(lock);
                     return backdrop;
                 }});

    // The 12 × 12 triangle button is centred: 14 + 12 + 14 gives the width of 40 and 6 + 12 + 6
    // the height of 24. The focused picture shows it collapsed.
    gallery.add({QStringLiteral("disclose"), QStringLiteral("UXFRDiscloseButton"), QSizeF(40, 24),
                 {QStringLiteral("collapsed"), QStringLiteral("expanded"), kFocused}, [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *disclose = new UXFRDiscloseButton(QRectF(14, 6, 12, 12));
                     disclose->setState(context.state == QStringLiteral("expanded") ? 1 : 0);
                     UX::setFocusRingShown(*disclose, context.state == kFocused);
                     backdrop->addSubview(disclose);
                     return backdrop;
                 }});

    gallery.add({QStringLiteral("drop-view"), QStringLiteral("UXDropView"), QSizeF(240, 150),
                 {kNormal, QStringLiteral("dragging"), kDisabled, QStringLiteral("long-title")},
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *drop = new UXDropView(QRectF(20, 15, 200, 120));
                     // Fitted within 64 × 64 with its proportions kept, so an image that is not
                     // square comes out smaller on one side.
                     drop->setImage(UX::imageNamed(QStringLiteral("av_alert")).scaled(64, 64, Qt::KeepAspectRatio,
                                                                                     Qt::SmoothTransformation));
                     // The long title holds a line break, so this state shows how the view copes
                     // with more than one line. The other states share the short title.
                     drop->setTitle(context.state == QStringLiteral("long-title")
                                        ? UX::localizedString("Drag files, folders, or disks here\nor click to select them")
                                        : UX::localizedString("Select files"));
                     // A drag is shown by the highlight alone; no drag event is sent.
                     drop->setHighlighted(context.state == QStringLiteral("dragging"));
                     drop->setEnabled(context.state != kDisabled);
                     backdrop->addSubview(drop);
                     return backdrop;
                 }});

    gallery.add({QStringLiteral("check-box"), QStringLiteral("UXCheckBox"), QSizeF(240, 30),
                 {QStringLiteral("off"), QStringLiteral("on"), kFocused, QStringLiteral("focused-on"), kDisabled},
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *box = new UXCheckBox(QRectF(12, 6, 216, 18));
                     // A literal rather than a localised string, so this title reads the same in
                     // each language, unlike most titles above.
                     box->setTitle(QStringLiteral("Scan archives"));
                     // Two of the five states are ticked. "focused" alone shows the ring around an
                     // empty box, and "disabled" is unticked too.
                     box->setBoolValue(context.state == QStringLiteral("on") || context.state == QStringLiteral("focused-on"));
                     box->setEnabled(context.state != kDisabled);
                     // The prefix test covers both "focused" and "focused-on", so a new state
                     // whose name begins with "focused" would get the ring as well.
                     UX::setFocusRingShown(*box, context.state.startsWith(kFocused));
                     backdrop->addSubview(box);
                     return backdrop;
                 }});

    gallery.add({QStringLiteral("pop-up"), QStringLiteral("UXPopUpButton"), QSizeF(200, 40), {kNormal, kFocused, kDisabled},
                 [](UXGalleryContext &context) {
                     auto backdrop = std::make_unique<Backdrop>();
                     auto *popUp = new UXPopUpButton(QRectF(12, 8, 176, 24));
                     popUp->addItemWithTitle(QStringLiteral("Allways"), 0);
                     popUp->addItemWithTitle(QStringLiteral("Once"), 1);
                     // Picks the first item explicitly, so that the title shown does not hang on
                     // what the control does by default. The items have to be added before this.
                     popUp->selectItemAtIndex(0);
                     // Set one by one here and for the check box, because applyState() accepts
                     // only a UXButton and would also set the highlight, which these entries have
                     // no state for.
                     popUp->setEnabled(context.state != kDisabled);
                     UX::setFocusRingShown(*popUp, context.state == kFocused);
                     backdrop->addSubview(popUp);
                     return backdrop;
                 }});
}
