// The records of the popover's notification stack (UXPopoverNotificationsStackView):
// what a card says (content), its button (action), what a caller asks for
// (request) and what the stack shows (notification).
//
//   UXPopoverNotificationContent content;
//   content.setTitle(UX::localizedString("Threat Detected"));
//   content.setBody(UX::localizedString("Velka has detected new threats. ..."));
//   content.setImage(UX::imageNamed(QStringLiteral("notifications_error")));   // mirrored in right to left
//   auto request = UXPopoverNotificationRequest::requestWithIdentifier(
//       QStringLiteral("kThreatDetectedNotification"), content,
//       UXPopoverNotificationAction::actionWithTitle(UX::localizedString("Neutralize"), [] { ... }));
//   stack->addNotificationRequest(request);
//
// Requests and contents are values: copies are independent. The identifier
// is the caller's; the stack never requires it to be unique. A delivered
// notification is shared and keeps the request it was made from.
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UXPopoverNotificationContent
{
public:
    const QString &title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }
    // Wins over the plain title when set.
    const std::optional<UXAttributedString> &attributedTitle() const { return m_AttributedTitle; }
    void setAttributedTitle(std::optional<UXAttributedString> title) { m_AttributedTitle = std::move(title); }
    const QString &body() const { return m_Body; }
    void setBody(const QString &body) { m_Body = body; }
    // Wins over the plain body when set (a body with a link).
    const std::optional<UXAttributedString> &attributedBody() const { return m_AttributedBody; }
    void setAttributedBody(std::optional<UXAttributedString> body) { m_AttributedBody = std::move(body); }
    // Stored mirrored horizontally in a right-to-left layout.
    const QImage &image() const { return m_Image; }
    void setImage(const QImage &image);

private:
    QString m_Title;
    std::optional<UXAttributedString> m_AttributedTitle;
    QString m_Body;
    std::optional<UXAttributedString> m_AttributedBody;
    QImage m_Image;
};

class UXPopoverNotificationAction
{
public:
    using Block = std::function<void()>;

    static UXPopoverNotificationAction actionWithTitle(const QString &title, Block block);

    const QString &title() const { return m_Title; }
    void setTitle(const QString &title) { m_Title = title; }
    const Block &actionBlock() const { return m_Block; }
    void setActionBlock(Block block) { m_Block = std::move(block); }
    // A button that is not enabled shows greyed and takes no press (what it
    // asked for is under way).
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

private:
    QString m_Title;
    Block m_Block;
    bool m_Enabled = true;
};

class UXPopoverNotificationRequest
{
public:
    // No action: the card has no button.
    static UXPopoverNotificationRequest requestWithIdentifier(const QString &identifier,
                                                              const UXPopoverNotificationContent &content,
                                                              std::optional<UXPopoverNotificationAction> action = {});

    const QString &identifier() const { return m_Identifier; }
    void setIdentifier(const QString &identifier) { m_Identifier = identifier; }
    const UXPopoverNotificationContent &content() const { return m_Content; }
    void setContent(const UXPopoverNotificationContent &content) { m_Content = content; }
    const std::optional<UXPopoverNotificationAction> &action() const { return m_Action; }
    void setAction(std::optional<UXPopoverNotificationAction> action) { m_Action = std::move(action); }

private:
    QString m_Identifier;
    UXPopoverNotificationContent m_Content;
    std::optional<UXPopoverNotificationAction> m_Action;
};

// One delivered notice: the request and when it was delivered.
class UXPopoverNotification
{
public:
    using Ptr = std::shared_ptr<const UXPopoverNotification>;

    explicit UXPopoverNotification(UXPopoverNotificationRequest request);

    const UXPopoverNotificationRequest &request() const { return m_Request; }
    const QDateTime &date() const { return m_Date; }

private:
    UXPopoverNotificationRequest m_Request;
    QDateTime m_Date;
};
