// Pieces the gallery's window pictures share.
//
//   return std::make_unique<GalleryHeld::Held<std::unique_ptr<Controller>>>(std::move(controller), window);
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "platform/KRFakeAuthority.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace GalleryHeld {

// A window that its owner deletes, shown inside this widget while the owner
// lives.
template <class Owner>
class Held : public QWidget
{
public:
    Held(Owner owner, QWidget *window) : m_Owner(std::move(owner)), m_Window(window)
    {
        window->setParent(this);
        window->move(0, 0);
        window->show();
        resize(window->size());
    }
    ~Held() override
    {
        if (m_Window)
            m_Window->setParent(nullptr);
        m_Owner = Owner();
    }

private:
    Owner m_Owner;
    QPointer<QWidget> m_Window;
};

// The configuration right over an authority that grants without asking.
struct Rights
{
    KRFakeAuthority authority{false};
    std::shared_ptr<KRAdminRights> rights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
};

} // namespace GalleryHeld
