/*
 * Builds the view on the first view() call and keeps it in a QPointer, so a view destroyed by its
 * parent reads as null and the next call loads a new one.
 */
#include "UX/toolkit/UXViewController.h"

#include "KR/core/KRBundle.h"
#include "UX/toolkit/UXView.h"

UXViewController::UXViewController(QString nibName, QString nibBundleName)
    : m_NibName(std::move(nibName)), m_NibBundleName(std::move(nibBundleName))
{
    if (m_NibBundleName.isEmpty())
        m_NibBundleName = KRBundle::mainBundle().objectForInfoDictionaryKey(KRBundleNameKey).toString();
}

UXViewController::~UXViewController()
{
    if (m_View && !m_View->parentWidget())
        delete m_View.data();
}

UXView *UXViewController::view()
{
    if (!m_View) {
        m_View = loadView();
        // m_View is already set, so viewDidLoad() may call view() without loading again.
        viewDidLoad();
    }
    return m_View;
}

void UXViewController::setView(UXView *view)
{
    if (view == m_View)
        return;
    // A view with a parent stays alive; its parent owns it.
    if (m_View && !m_View->parentWidget())
        delete m_View.data();
    m_View = view;
}

QString UXViewController::uid()
{
    if (m_UID.isEmpty())
        m_UID = QStringLiteral("%1.%2").arg(m_NibBundleName, m_NibName);
    return m_UID;
}

UXView *UXViewController::loadView()
{
    return new UXView();
}
