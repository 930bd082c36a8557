// UXWebAddressListDelegate: the exclusion-model delegate of a table of web
// addresses that has an opposite list: the sites the web monitor allows
// (the exclusions page's site tab, opposite the black list) and those it
// blocks (the web-monitor page, opposite the white list). A row is its
// address as text; a typed or dropped address is checked and lower-cased
// (UX::webAddressForText, UX::webAddressForURL) and refused when it is none.
//
// An address that is on the opposite list asks first (the warning sheet,
// while the table is in a window): meanwhile the edited row stays as it was;
// a new row that was being typed goes either way; confirming takes that
// address, by value, off the opposite list as it is then and adds it to this
// one. Without a window the address is taken as it is.
//
// The class mixes into the controller (Self) over one of its bases (Base, a
// UXExclusionsModelDelegate), and asks Self for what differs:
//
//   class UXMySites : public UXWebAddressListDelegate<UXMySites, UXExclusionsModelDelegate>
//   {
//       friend UXWebAddressListDelegate;
//       // The opposite list, and the question before an address leaves it.
//       static constexpr auto kOpposingList = &UXConfigPro::blackList;
//       static constexpr auto kSetOpposingList = &UXConfigPro::setBlackList;
//       static constexpr auto kBeginSheet = &UXSentraGatePreferencesWarningSheetController::beginAllowSheetForWindow;
//       const std::shared_ptr<UXConfigPro> &config() const;   // null: no settings
//       UXExclusionsModel &addressModel();                     // this list's rows
//       UXBaseWindow *addressSheetWindow() const;              // null: no question
//   };
//
// and, where Self follows the user's actions, the hooks below. Main thread.
#pragma once

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/preferences/pages/UXSentraGatePreferencesWarningSheetController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/text/NSString+UX.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

template <class Self, class Base>
class UXWebAddressListDelegate : public Base
{
public:
    using Base::Base;

    QVariant model(UXExclusionsModel &, const QVariant &object, const QString &) override { return object; }
    std::optional<QString> model(UXExclusionsModel &, const QVariant &object) override { return object.toString(); }
    std::optional<QVariant> model(UXExclusionsModel &, const QVariant &value, const QVariant &object,
                                  const QString &) override
    {
        const std::optional<QString> address = UX::webAddressForText(value.toString());
        if (!address)
            return std::nullopt;
        return acceptAddress(*address, object);
    }
    std::optional<QVariant> model(UXExclusionsModel &, const QUrl &url) override
    {
        if (!self().takesDroppedAddresses())
            return std::nullopt;
        const std::optional<QString> address = UX::webAddressForURL(url);
        if (!address)
            return std::nullopt;
        return acceptAddress(*address, std::nullopt);
    }

    UXSentraGatePreferencesWarningSheetController &sheetController() { return m_SheetController; }

protected:
    // The rows as the list to store: the addresses, empty rows left out.
    QStringList storedAddressList()
    {
        QStringList addresses;
        for (const QVariant &row : self().addressModel().content()) {
            const QString address = row.toString();
            if (!address.isEmpty())
                addresses << address;
        }
        return addresses;
    }

    // Hooks; Self hides the ones it needs.
    // Before a chosen or dropped URL is read; false refuses it.
    bool takesDroppedAddresses() { return true; }
    // An address was taken at once.
    void addressTaken() {}
    // The sheet asks about an address.
    void addressAsked() {}
    // A confirmed address moved over from the opposite list.
    void addressMoved() {}

    UXSentraGatePreferencesWarningSheetController m_SheetController;

private:
    Self &self() { return static_cast<Self &>(*this); }

    // The opposite list as stored now; none without settings.
    std::optional<QStringList> opposingAddresses()
    {
        const std::shared_ptr<UXConfigPro> &config = self().config();
        if (!config)
            return std::nullopt;
        return ((*config).*Self::kOpposingList)().value_or(QStringList());
    }

    // edited: the row being edited (none for a chosen or dropped URL).
    std::optional<QVariant> acceptAddress(const QString &address, const std::optional<QVariant> &edited)
    {
        const QStringList opposing = opposingAddresses().value_or(QStringList());
        UXBaseWindow *window = self().addressSheetWindow();
        if (!opposing.contains(address) || !window) {
            self().addressTaken();
            return QVariant(address);
        }
        self().addressAsked();
        (m_SheetController.*Self::kBeginSheet)(window, address, KR::whileAlive(&self(), [address, edited](
                const auto &self, long code) {
            performAfterDelay(0, KR::whileAlive(self, [address, edited, code](const auto &self) {
                std::optional<QStringList> current = self->opposingAddresses();
                if (!current)
                    return;
                UXExclusionsModel &list = self->addressModel();
                // A new row that was being typed goes either way.
                if (edited && edited->toString().isEmpty())
                    list.removeObject(*edited);
                if (code != 1)
                    return; // both lists stay as they are, the edited row too
                // The opposite list as it is now, less this address by value.
                if (current->removeAll(address) > 0)
                    ((*self->config()).*Self::kSetOpposingList)(*current);
                self->addressMoved();
                list.addObject(address);
            }));
        }));
        // While the sheet asks, the edited row stays as it was.
        return edited;
    }
};
