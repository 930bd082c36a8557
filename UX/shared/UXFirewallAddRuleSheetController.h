// UXFirewallAddRuleSheetController: the sheet that makes firewall rules:
// for which application (dropped, browsed, or "All applications"), which
// destination (any, host names or IP addresses, several at once), which
// port (or any) and which action.
//
//   m_Sheet->beginSheetForWindow(window, ruleset->applicationName(), ruleset->applicationPath(),
//                                nullptr,                 // a rule to edit, or none
//                                [weak](const QString &executablePath, const std::vector<UXFirewallRulePtr> &rules) {
//                                    ...                  // called only when the user confirms
//                                });
//
// One rule comes out per destination address (addresses are split on
// commas, blanks, semicolons and line feeds), or one without a host. The
// input is checked after every change (validate()): invalid addresses are
// underlined in red, missing input gets a red border and a tool tip, and
// Create (Save when editing) stays disabled until the input is valid.
// While a rule is edited the application cannot change. Each opening resets
// every field. The sheet ends with 1 for Create/Save and 0 for Cancel; any
// other code (the rights lost: -1001) counts as a cancel.
//
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXDropView.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFRScrollView.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXFirewallRule.h"
#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXSheetSession.h"
#include "UX/toolkit/UXTextField.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPlainTextEdit;

// Destination types (the tags of the destination pop-up).
enum UXFirewallDestinationType : int {
    UXFirewallDestinationAny = 0,
    UXFirewallDestinationHostNames = 1,
    UXFirewallDestinationAddresses = 2,
};

// One address of the destination text and the range of text it came from.
struct UXFirewallExtractedAddress
{
    QString address;
    UXRange range;
};

// The addresses of the text, in order of first appearance; a repeated
// address keeps the range of its last occurrence. Nothing for an empty text.
std::optional<QList<UXFirewallExtractedAddress>> extractAddresses(const QString &text);

class UXFirewallAddRuleSheetController : public QObject, public UXDropViewDelegate, public UXTextFieldDelegate
{
public:
    using ProcessingBlock =
        std::function<void(const QString &executablePath, const std::vector<UXFirewallRulePtr> &rules)>;

    UXFirewallAddRuleSheetController();
    ~UXFirewallAddRuleSheetController() override;

    // Fills the sheet and shows it on the window. name and path: the
    // application (empty: the user chooses); rule: the rule to edit, or null.
    void beginSheetForWindow(UXBaseWindow *window, const QString &applicationName, const QString &applicationPath,
                             const UXFirewallRulePtr &rule, ProcessingBlock block);

    // Actions.
    void cancelButtonPressed();
    void addButtonPressed();
    void disclosureButtonPressed();
    void destinationTypeSelected();
    void _allApplicationsMenuItemSelected();
    void _browseMenuItemSelected();
    void menuDidClose();
    void dropView(UXDropView &dropView, const QString &path) override;
    void textFieldDidChanged(UXTextField &textField) override;
    void textFieldDidEndEditing(UXTextField &textField) override;

    // What the input allows, and what to mark.
    struct Validation
    {
        bool addEnabled = false;
        bool showErrors = false;
        QList<UXRange> invalidRanges;
        bool noAddresses = false;
    };
    static Validation validate(qint64 port, int destinationType, bool specificApplication, const QString &text);
    struct ErrorMarks
    {
        QList<UXRange> underlines;
        bool addressErrorBorder = false;
        QString addressToolTip;
        bool portErrorBorder = false;
        QString portToolTip;
    };
    static ErrorMarks errorMarks(const Validation &validation, qint64 port, int destinationType,
                                 bool specificApplication, const QString &text);
    // The rules the input stands for (addresses no rule can be made of are
    // skipped).
    static std::vector<UXFirewallRulePtr> rulesForInput(qint64 port, int destinationType, unsigned action,
                                                       const QString &text);

    // The port field's integer value (0 when empty or not a number).
    qint64 port() const;
    int destinationType() const;
    unsigned action() const;
    QString addressText() const;
    // A chosen application that is not "All Applications".
    bool hasSpecificApplication() const;
    const UXFRApplicationPathPtr &applicationPath() const { return m_ApplicationPath; }
    // The current marks (what _showErrorForInvalidValues set).
    const ErrorMarks &currentErrorMarks() const { return m_Marks; }

    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    UXLabel *ruleTitle() const { return m_RuleTitle; }
    UXFRDropView *applicationDropView() const { return m_ApplicationDropView; }
    UXFRDiscloseButton *disclosureButton() const { return m_DisclosureButton; }
    UXPopUpButton *actionModePopUp() const { return m_ActionModePopUp; }
    UXPopUpButton *destinationTypePopUp() const { return m_DestinationType; }
    UXTextField *portField() const { return m_PortField; }
    QPlainTextEdit *addressesField() const;
    UXFRScrollView *addressFieldScrollView() const { return m_AddressFieldScrollView; }
    UXPushButton *cancelButton() const { return m_CancelButton; }
    UXPushButton *addButton() const { return m_AddButton; }
    UXView *portErrorRing() const { return m_PortErrorRing; }
    QMenu *disclosureButtonMenu() const { return m_DisclosureButtonMenu; }
    bool isAddressAreaShown() const { return m_AddressAreaShown; }

private:
    void buildSheet();
    void _valuesChanged();
    void _resetErrors();
    void _showErrorForInvalidValues(const QList<UXRange> &ranges, bool noAddresses);
    void _drawErrorTooltip(const QString &text, QWidget *view);
    void _updateWindow();
    // The drop view and the title as they are with no application.
    void showNoApplication();
    void _prepareRulesAndExecute(const ProcessingBlock &block);
    void showAddressArea(bool shown);
    void place(UXView *view, const QRectF &leftToRight, double contentWidth);
    void endSheet(long returnCode);
    void sheetDidEnd();

    // Owned; a QPointer, since a window that holds it may delete it first.
    QPointer<UXBaseWindow> m_SheetWindow;
    QPointer<UXView> m_Content;
    QPointer<UXLabel> m_RuleTitle;
    QPointer<UXFRDropView> m_ApplicationDropView;
    QPointer<UXFRDiscloseButton> m_DisclosureButton;
    QPointer<UXPopUpButton> m_ActionModePopUp;
    QPointer<UXPopUpButton> m_DestinationType;
    QPointer<UXTextField> m_PortField;
    QPointer<UXFRScrollView> m_AddressFieldScrollView;
    QPointer<UXPushButton> m_CancelButton;
    QPointer<UXPushButton> m_AddButton;
    QPointer<UXView> m_PortErrorRing;
    QList<QPointer<UXLabel>> m_Labels;
    QPointer<QMenu> m_DisclosureButtonMenu;
    QPointer<UXFRTooltip> m_PortFieldTooltip;
    QPointer<UXFRTooltip> m_AddressFieldTooltip;
    QSizeF m_AddressesFieldSize;
    bool m_AddressAreaShown = false;
    bool m_Editing = false;

    UXFRApplicationPathPtr m_ApplicationPath;
    // The executable path the sheet was opened for: the rules go back under
    // it as it stands, whatever it resolves to now.
    QString m_GivenExecutablePath;
    ErrorMarks m_Marks;
    UXSheetSession m_Session{[this] { sheetDidEnd(); }};
};
